/*
 * Turns a scenario name into a ScriptedReply that plays an event stream, a JSON error or a hostile
 * reply, and builds the event-stream lines those replies are made of. The Events functions shape
 * single lines: answer and reasoning deltas, a revoke notice, the final usage object and a failure
 * object, each wrapped by dataLine. build tests the name against each scenario in turn and falls
 * through to the normal stream of pieces, final line and [DONE]. Most stream scenarios reuse three
 * lines precomputed from the given script, while long-100k builds its own from longScript.
 * scriptOf picks between fixedScript and longScript by name, giving tests the answer to compare
 * against.
 */
#include "tools/standin/StreamScenarios.h"

#include "tools/standin/HostileReplies.h"

#include <QJsonDocument>

namespace StandIn {

namespace Events {

// Joins prefix, compact JSON and line end, so with the defaults an object becomes one event, data:
// {...} followed by a blank line; scenarios pass other prefixes or ends to build malformed lines.
QByteArray dataLine(const QJsonObject &object, const QByteArray &prefix, const QByteArray &lineEnd)
{
    return prefix + QJsonDocument(object).toJson(QJsonDocument::Compact) + lineEnd;
}

// Only non-empty fields are written, so each piece built here carries either reasoning or content,
// and with both empty Data is an empty object.
QByteArray delta(const QString &content, const QString &think)
{
    QJsonObject data;
    if (!think.isEmpty())
        data.insert(QStringLiteral("ReasonContent"), think);
    if (!content.isEmpty())
        data.insert(QStringLiteral("Content"), content);
    return dataLine(QJsonObject{{QStringLiteral("Data"), data}});
}

QByteArray revoke(const QString &reason)
{
    return dataLine(QJsonObject{
        {QStringLiteral("Data"), QJsonObject{{QStringLiteral("Revoke"), true}, {QStringLiteral("Reason"), reason}}}});
}

// Splits the script's points between prompt and completion by token share: with the fixed script's
// 12 and 34 tokens and 0.5 points, total is 46, the prompt gets 0.5 × 12 / 46 ≈ 0.130435 and the
// completion 0.369565. With no tokens at all the prompt share is 0 and every point goes to
// completion instead of dividing by zero.
QJsonObject finalObject(const AnswerScript &script)
{
    const int total = script.promptTokens + script.completionTokens;
    const double promptPoints = script.points * (total ? double(script.promptTokens) / total : 0);
    // Counts and split points are written as strings while Points stays a JSON number;
    // PointsPrompt and PointsCompletion keep six significant digits.
    QJsonObject other{
        {QStringLiteral("Prompt"), QString::number(script.promptTokens)},
        {QStringLiteral("Completion"), QString::number(script.completionTokens)},
        {QStringLiteral("Total"), QString::number(total)},
        {QStringLiteral("Points"), script.points},
        {QStringLiteral("PointsPrompt"), QString::number(promptPoints, 'g', 6)},
        {QStringLiteral("PointsCompletion"), QString::number(script.points - promptPoints, 'g', 6)},
    };
    // state 0 marks success, against the 1 of failure.
    return QJsonObject{{QStringLiteral("state"), 0},
                       {QStringLiteral("message"), QString()},
                       {QStringLiteral("data"), QJsonObject{{QStringLiteral("Message"), QString()},
                                                            {QStringLiteral("Think"), QString()},
                                                            {QStringLiteral("OtherInfo"), other}}}};
}

// Same outer shape as the final object, but with state 1, the message at top level and the error
// code under data.OtherInfo.ErrorCode.
QJsonObject failure(const QString &message, const QString &errorCode)
{
    return QJsonObject{{QStringLiteral("state"), 1},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("data"), QJsonObject{{QStringLiteral("Message"), QString()},
                                                            {QStringLiteral("OtherInfo"),
                                                             QJsonObject{{QStringLiteral("ErrorCode"), errorCode}}}}}};
}

} // namespace Events

namespace StreamScenarios {
namespace {

// Cuts all reasoning into deltas first, then the answer, each of at most step UTF-16 units; a
// pieceChars of zero or less counts as 1 so the loops still advance. With the fixed script's step
// of 4, the 5-character reasoning gives pieces of 4 and 1 and the 19-character answer five pieces,
// seven deltas in all.
QList<QByteArray> pieces(const AnswerScript &script)
{
    QList<QByteArray> writes;
    const int step = qMax(1, script.pieceChars);
    for (qsizetype i = 0; i < script.think.size(); i += step)
        writes.append(Events::delta(QString(), script.think.mid(i, step)));
    for (qsizetype i = 0; i < script.answer.size(); i += step)
        writes.append(Events::delta(script.answer.mid(i, step), QString()));
    return writes;
}

// The sentinel event that ends a normal stream; several scenarios below end without it.
QByteArray done()
{
    return "data: [DONE]\n\n";
}

} // namespace

// One concrete name per scenario; the prefixed families appear through examples such as
// fail-RateLimited, http-429, http-500 and redirect-302.
QStringList names()
{
    return {QStringLiteral("normal"),
            QStringLiteral("revoke"),
            QStringLiteral("fail-RateLimited"),
            QStringLiteral("data-noblank"),
            QStringLiteral("crlf"),
            QStringLiteral("comments"),
            QStringLiteral("bare-final"),
            QStringLiteral("two-finals"),
            QStringLiteral("split-line"),
            QStringLiteral("split-utf8"),
            QStringLiteral("no-final-newline"),
            QStringLiteral("caps-prefix"),
            QStringLiteral("empty"),
            QStringLiteral("http-429"),
            QStringLiteral("http-500"),
            QStringLiteral("reset"),
            QStringLiteral("silent"),
            QStringLiteral("stall-after-headers"),
            QStringLiteral("trickle"),
            QStringLiteral("long-100k"),
            QStringLiteral("partial-then-fail"),
            QStringLiteral("partial-then-error"),
            QStringLiteral("redirect-302"),
            QStringLiteral("crlf-token"),
            QStringLiteral("huge-line"),
            QStringLiteral("flood"),
            QStringLiteral("flood-think"),
            QStringLiteral("byte-drip"),
            QStringLiteral("huge-body"),
            QStringLiteral("huge-catalogue")};
}

// pieceChars 4 makes even this short answer stream in several deltas, and split-utf8 relies on the
// answer having a multi-byte character after some ASCII.
AnswerScript fixedScript()
{
    AnswerScript script;
    script.think = QStringLiteral("先想一想。");
    script.answer = QStringLiteral("**你好**，世界！\n\n- 一\n- 二");
    script.promptTokens = 12;
    script.completionTokens = 34;
    script.points = 0.5;
    script.pieceChars = 4;
    return script;
}

// Cycles through the four blocks until the UTF-8 byte count reaches bytes, then appends
// kLongAnswerEnd, so the result is slightly longer than asked. Only the first block of each round
// has a %1, filled with the round number: i = 0 gives section 1, i = 4 section 2. A bytes of 0 or
// less yields just the end marker.
QString longAnswer(int bytes)
{
    const QStringList blocks{
        QStringLiteral("## 第 %1 节\n\n快速排序是一种**分治**算法，平均时间复杂度为 `O(n log n)`。\n\n"),
        QStringLiteral("- 选一个基准元素；\n- 把小的放左边，大的放右边；\n- 对两边递归排序。\n\n"),
        QStringLiteral(
            "| 算法 | 平均 | 最坏 |\n|---|---|---|\n| 快速排序 | O(n log n) | O(n²) |\n| 归并排序 | O(n log n) | "
            "O(n log n) |\n\n"),
        QStringLiteral("```cpp\nint partition(std::vector<int> &v, int lo, int hi)\n{\n    int pivot = v[hi];\n"
                       "    return lo + pivot % 7;\n}\n```\n\n"),
    };
    QString text;
    qsizetype size = 0;
    for (int i = 0; size < bytes; ++i) {
        QString block = blocks.at(i % blocks.size());
        if (i % blocks.size() == 0)
            block = block.arg(i / int(blocks.size()) + 1);
        text += block;
        size += block.toUtf8().size();
    }
    return text + QString::fromUtf8(kLongAnswerEnd);
}

// pieceChars is the character count divided by 2,000 and rounded up, so the answer streams in at
// most 2,000 pieces whatever its exact length; 60,000 characters would give 30 per piece.
// completionTokens is set to the character count.
AnswerScript longScript()
{
    AnswerScript script;
    script.answer = longAnswer(100 * 1024);
    script.pieceChars = int((script.answer.size() + 1999) / 2000);
    script.delayMs = 5;
    script.promptTokens = 10;
    script.completionTokens = int(script.answer.size());
    script.points = 12.5;
    return script;
}

// Any name other than long-100k, unknown ones included, gets the fixed answer.
AnswerScript scriptOf(const QString &name)
{
    return name == QLatin1String("long-100k") ? longScript() : fixedScript();
}

QStringList partialPieces()
{
    return {QStringLiteral("部分"), QStringLiteral("回"), QStringLiteral("答")};
}

// Checked in order, so the first match wins and a prefix test such as fail- or http- catches every
// name with that start. Unmatched names, normal included, fall to the plain stream at the end.
// long-100k ignores the passed script and uses longScript, and the hostile branches do not use it.
ScriptedReply build(const QString &name, const AnswerScript &script)
{
    using Ending = ScriptedReply::Ending;
    // Stream delays come from the script; several scenarios raise it with qMax to a floor so their
    // separate writes keep a minimum gap.
    const int delay = script.delayMs;
    // Built once and shared by the stream scenarios; crlf and caps-prefix rewrite copies of them.
    const QByteArray finalLine = Events::dataLine(Events::finalObject(script));
    const QByteArray firstThink = Events::delta(QString(), script.think);
    const QByteArray fullAnswer = Events::delta(script.answer, QString());

    if (name == QLatin1String("revoke"))
        return ScriptedReply::eventStream({Events::delta(QStringLiteral("这段"), QString()),
                                           Events::revoke(QStringLiteral("内容涉及敏感信息")), finalLine, done()},
                                          delay);
    // The error code is the rest of the name after fail-: RateLimited gets its own message, any
    // other code the generic one. The stream ends with the failure line and no [DONE].
    if (name.startsWith(QLatin1String("fail-"))) {
        const QString code = name.mid(5);
        const QString message = code == QLatin1String("RateLimited") ? QStringLiteral("请求过于频繁，请稍后再试")
                                                                     : QStringLiteral("服务暂时不可用");
        return ScriptedReply::eventStream(
            {Events::delta(QStringLiteral("部分"), QString()), Events::dataLine(Events::failure(message, code))},
            delay);
    }
    // Reasoning and final lines use data: with no space after the colon, the answer line the usual
    // form.
    if (name == QLatin1String("data-noblank")) {
        QList<QByteArray> writes;
        writes << Events::dataLine(QJsonObject{{QStringLiteral("Data"),
                                                QJsonObject{{QStringLiteral("ReasonContent"), script.think}}}},
                                   "data:")
               << Events::dataLine(
                      QJsonObject{{QStringLiteral("Data"), QJsonObject{{QStringLiteral("Content"), script.answer}}}},
                      "data: ")
               << Events::dataLine(Events::finalObject(script), "data:");
        return ScriptedReply::eventStream(writes, delay);
    }
    if (name == QLatin1String("crlf")) {
        QList<QByteArray> writes;
        // line is a copy, so replace turns each \n into \r\n without touching the shared lines;
        // the done event becomes data: [DONE]\r\n\r\n.
        for (QByteArray line : {firstThink, fullAnswer, finalLine, done()})
            writes << line.replace("\n", "\r\n");
        return ScriptedReply::eventStream(writes, delay);
    }
    // Puts a comment line and event, id and retry fields around the data lines, which a reader has
    // to skip.
    if (name == QLatin1String("comments"))
        return ScriptedReply::eventStream({": keep-alive\n", "event: message\nid: 1\n" + firstThink,
                                           "retry: 3000\nevent: message\n" + fullAnswer, finalLine, done()},
                                          delay);
    // The final object goes out with no data: prefix and a single newline, and no [DONE] follows.
    if (name == QLatin1String("bare-final"))
        return ScriptedReply::eventStream(
            {firstThink, fullAnswer, QJsonDocument(Events::finalObject(script)).toJson(QJsonDocument::Compact) + "\n"},
            delay);
    // After the first final come an extra delta and a second final reporting 99 points, so a
    // client shows which final it keeps.
    if (name == QLatin1String("two-finals")) {
        AnswerScript other = script;
        other.points = 99;
        return ScriptedReply::eventStream({firstThink, fullAnswer, finalLine,
                                           Events::delta(QStringLiteral("多余"), QString()),
                                           Events::dataLine(Events::finalObject(other)), done()},
                                          delay);
    }
    // Cuts the answer event at half its bytes, so its JSON arrives in two writes at least 40 ms
    // apart.
    if (name == QLatin1String("split-line")) {
        const qsizetype half = fullAnswer.size() / 2;
        return ScriptedReply::eventStream({firstThink, fullAnswer.left(half), fullAnswer.mid(half), finalLine, done()},
                                          qMax(delay, 40));
    }
    if (name == QLatin1String("split-utf8")) {
        // Cut inside the first multi-byte character of the answer.
        qsizetype cut = 0;
        // Stops at the first byte of 0x80 or above, the lead byte of a multi-byte UTF-8 character;
        // left(cut + 1) ends right after it, so the rest of the character comes in the next write.
        // With no such byte cut reaches the end and the second part is empty. No [DONE] follows.
        while (cut < fullAnswer.size() && static_cast<unsigned char>(fullAnswer.at(cut)) < 0x80)
            ++cut;
        return ScriptedReply::eventStream({firstThink, fullAnswer.left(cut + 1), fullAnswer.mid(cut + 1), finalLine},
                                          qMax(delay, 40));
    }
    // trimmed drops the final line's trailing blank line and no [DONE] follows, so the stream ends
    // mid-event.
    if (name == QLatin1String("no-final-newline"))
        return ScriptedReply::eventStream({firstThink, fullAnswer, finalLine.trimmed()}, delay);
    // mid(6) strips the six bytes of data: , giving a DATA: and a Data: form, then the answer is
    // sent again in the usual form.
    if (name == QLatin1String("caps-prefix"))
        return ScriptedReply::eventStream(
            {"DATA: " + firstThink.mid(6), "Data:" + fullAnswer.mid(6), fullAnswer, finalLine}, delay);
    // Headers only, no events.
    if (name == QLatin1String("empty"))
        return ScriptedReply::eventStream({}, delay);
    // The status is the number after http-: http-429 gives 429, while a value under 400 or text
    // that does not parse (0) gives 500.
    if (name.startsWith(QLatin1String("http-"))) {
        const int status = name.mid(5).toInt();
        return ScriptedReply::json(
            Events::failure(QStringLiteral("HTTP %1").arg(status), QStringLiteral("ServerError")),
            status >= 400 ? status : 500);
    }
    // Half of the answer event is sent, then the reply ends with Ending::Reset.
    if (name == QLatin1String("reset"))
        return ScriptedReply::eventStream({firstThink, fullAnswer.left(fullAnswer.size() / 2)}, qMax(delay, 20),
                                          Ending::Reset);
    // One delta per UTF-16 unit of kTrickleText, a second apart, ending with Ending::Repeat.
    if (name == QLatin1String("trickle")) {
        QList<QByteArray> writes;
        for (const QChar c : QString::fromUtf8(kTrickleText))
            writes << Events::delta(QString(c), QString());
        return ScriptedReply::eventStream(writes, 1000, Ending::Repeat);
    }
    // Built from longScript whatever script is passed, with its 5 ms delay.
    if (name == QLatin1String("long-100k")) {
        const AnswerScript answer = longScript();
        QList<QByteArray> writes = pieces(answer);
        writes << Events::dataLine(Events::finalObject(answer)) << done();
        return ScriptedReply::eventStream(writes, answer.delayMs);
    }
    // Both send the partial pieces at least 40 ms apart; fail then ends with Ending::Reset, error
    // with a failure line, neither with [DONE].
    if (name == QLatin1String("partial-then-fail") || name == QLatin1String("partial-then-error")) {
        QList<QByteArray> writes;
        for (const QString &piece : partialPieces())
            writes << Events::delta(piece, QString());
        if (name == QLatin1String("partial-then-fail"))
            return ScriptedReply::eventStream(writes, qMax(delay, 40), Ending::Reset);
        writes << Events::dataLine(Events::failure(QStringLiteral("服务暂时不可用"), QStringLiteral("ServerError")));
        return ScriptedReply::eventStream(writes, qMax(delay, 40));
    }
    // The status is parsed from the name, redirect-302 giving 302.
    if (name.startsWith(QLatin1String("redirect-")))
        return Hostile::redirect(name.mid(9).toInt(), kRedirectTarget);
    if (name == QLatin1String("crlf-token"))
        return Hostile::loginWithToken(Hostile::injectingToken());
    // Sizes are shifted into MiB: 100 << 20 is 104,857,600 bytes here, 200 << 20 for huge-body and
    // 10 << 20 for huge-catalogue.
    if (name == QLatin1String("huge-line"))
        return Hostile::hugeLine(qint64(100) << 20);
    if (name == QLatin1String("flood") || name == QLatin1String("flood-think"))
        return Hostile::flood(16 * 1024, name == QLatin1String("flood-think"));
    if (name == QLatin1String("byte-drip"))
        return Hostile::byteDrip(1000);
    if (name == QLatin1String("huge-body"))
        return Hostile::hugeBody(qint64(200) << 20, false);
    if (name == QLatin1String("huge-catalogue"))
        return Hostile::hugeCatalogue(100001, qint64(10) << 20);
    if (name == QLatin1String("silent"))
        return ScriptedReply::silent();
    // No events, ending with Ending::Stall.
    if (name == QLatin1String("stall-after-headers"))
        return ScriptedReply::eventStream({}, delay, Ending::Stall);

    // The plain stream for normal and any unmatched name: the script's pieces, the final line and
    // [DONE].
    QList<QByteArray> writes = pieces(script);
    writes << finalLine << done();
    return ScriptedReply::eventStream(writes, delay);
}

} // namespace StreamScenarios
} // namespace StandIn
