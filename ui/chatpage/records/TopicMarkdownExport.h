#pragma once

#include "platform/WholeFile.h"

#include <QList>
#include <QString>

#include <functional>

class MessageRecord;

// A whole topic as one Markdown document, lines ended by LF: the title as the heading, then per
// record "第 n 轮" with the question as plain text from its parts (markup characters escaped,
// one line per part, pictures as image links, table rows as tables), the reasoning as a block
// quote and the answer as its own markdown (a code fence it leaves open is closed).
// A painting's picture is linked at its address, or at what pictureLink gives for its record when
// that is not empty.
QString topicToMarkdown(const QString &title, const QList<MessageRecord *> &records,
                        const std::function<QString(const MessageRecord &)> &pictureLink = {});

// Writes the topic as Markdown to path, and the kept pictures of its paintings (in pictureFolder)
// beside it, in a folder named after the file ("<name>_pictures"), linked relatively.
Platform::Result<void> writeTopicMarkdown(const QString &path, const QString &title,
                                          const QList<MessageRecord *> &records, const QString &pictureFolder);

// Text that Markdown shows as it is: characters that would start markup are escaped.
QString markdownPlainText(const QString &text);
