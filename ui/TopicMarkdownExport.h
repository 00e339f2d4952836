#pragma once

#include <QList>
#include <QString>

class MessageRecord;

// A whole topic as one Markdown document, lines ended by LF: the title as the heading, then per
// record "第 n 轮" with the question as plain text from its parts (markup characters escaped,
// one line per part, pictures as image links, table rows as tables), the reasoning as a block
// quote and the answer as its own markdown (a code fence it leaves open is closed).
QString topicToMarkdown(const QString &title, const QList<MessageRecord *> &records);

// Text that Markdown shows as it is: characters that would start markup are escaped.
QString markdownPlainText(const QString &text);
