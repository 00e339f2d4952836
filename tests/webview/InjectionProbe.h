#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWebEnginePage;

// Injection vectors and the probes that show, in a real page, that none of them ran.
namespace WebTest {

// What the round trip asks the page to open; any other opened address came from a vector.
extern const QUrl sentinel;

// Adds the columns "vector" (markup or markdown) and "live" (the markup, put into a page as it is,
// holds a handler the browser would run) and one row per vector.
void addInjectionVectorRows();

// The tags the sanitiser keeps.
QStringList allowedHtmlTags();

// To run before any content arrives: counts the events after which an inline handler would have
// run, and the page's policy violations (window.violations).
QString watchScript();

// Markup under the root (a script expression) that could run or fetch something; empty when none.
QString dangerIn(QWebEnginePage *page, const QString &rootExpression);

// The marker and title a vector would set: "undefined " while untouched.
QString pwnedState(QWebEnginePage *page);

// Waits until every image and open details element has had its event, clicks, hovers and focuses
// everything, then lets the page itself call bridge.openLink(sentinel) after every pending event
// has had its turn: once that call arrived (the last of openedSoFar() is the sentinel), any call
// a vector made has arrived too.
bool pokeAndRoundTrip(QWebEnginePage *page, const std::function<QList<QUrl>()> &openedSoFar);

// The same poke for the question editor, which opens nothing: the page's own request to open the
// sentinel waits for every pending event, and its answer comes back once the host has handled it
// and every call before it.
bool pokeAndHearBack(QWebEnginePage *page);

} // namespace WebTest
