/*
 * Merges one script-engine flag into the last --js-flags switch of a space-separated flag string,
 * or appends a new switch when there is none. The result is written back to the environment
 * variable.
 */
#include "webview/ScriptEngineFlags.h"

#include <QList>

namespace {

const QByteArray switchPrefix = QByteArrayLiteral("--js-flags=");

} // namespace

QByteArray withScriptEngineFlag(const QByteArray &chromiumFlags, const QByteArray &scriptFlag)
{
    // simplified() collapses runs of white space, so the string is rebuilt with single spaces. An
    // empty input splits into one empty word, which the next line removes.
    QList<QByteArray> words = chromiumFlags.simplified().split(' ');
    words.removeAll(QByteArray());
    qsizetype last = -1;
    for (qsizetype i = 0; i < words.size(); ++i)
        if (words.at(i).startsWith(switchPrefix))
            last = i;
    if (last < 0) {
        words.append(switchPrefix + scriptFlag);
        return words.join(' ');
    }
    // The script engine takes its flags separated by commas.
    const QByteArray present = words.at(last).mid(switchPrefix.size());
    if (!present.split(',').contains(scriptFlag))
        words[last] = switchPrefix + (present.isEmpty() ? scriptFlag : present + ',' + scriptFlag);
    return words.join(' ');
}

void addScriptEngineFlag(const QByteArray &scriptFlag)
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withScriptEngineFlag(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), scriptFlag));
}
