#pragma once

#include <QPoint>
#include <QString>
#include <QVariant>

class QSignalSpy;
class QWebEnginePage;
class QWebEngineView;
class QWidget;

namespace WebTest {

// A script literal holding the text.
QString jsString(const QString &text);

// Runs a script in the page's main world and waits, in a real event loop, for its result. An
// invalid QVariant when the page gave no answer in time.
QVariant runJs(QWebEnginePage *page, const QString &script, int timeoutMs = 10000);

// Polls a script in the page until it yields true.
bool waitForJs(QWebEnginePage *page, const QString &condition, int timeoutMs = 10000);

// Waits (real event loop) until the spy holds at least count signals.
bool waitForCount(QSignalSpy &spy, int count, int timeoutMs = 10000);

QWebEngineView *webViewOf(QWidget *view);
QWebEnginePage *pageOf(QWidget *view);
// The widget that takes the web view's keyboard and mouse input.
QWidget *inputWidgetOf(QWidget *view);

// Centre of the first element matching the selector, in the input widget's coordinates.
QPoint centreOf(QWebEnginePage *page, const QString &selector);

// A real click of the left button on the first element matching the selector.
void clickElement(QWidget *view, const QString &selector, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Loads a blank page of its own to the end: whatever the engine had started before (a load of
// another page, say) has been reported by then.
bool roundTripThroughEngine();

// Kills the page's render process; returns false when it has none.
bool killRenderer(QWebEnginePage *page);

// Lets pages made after this call collect their garbage on request and report their script heap
// exactly (the engine otherwise rounds it and refreshes it rarely).
void enableScriptHeapProbe();

// The page's script heap in use after a full garbage collection, in bytes.
double scriptHeapBytes(QWebEnginePage *page);

} // namespace WebTest
