/*
 * Builds question-and-answer records and keeps the plain ask text in step with its content parts.
 * When parts are given, the text is derived from them; otherwise the parts are derived from the
 * HTML ask. The simple setters signal only on change.
 */
#include "chat/MessageRecord.h"

#include <utility>

MessageRecord::MessageRecord(QObject *parent)
    : QObject(parent)
{}

MessageRecord::MessageRecord(RecordData data, QObject *parent)
    : QObject(parent)
    , RecordData(std::move(data))
{}

MessageRecord::MessageRecord(const QString &guid, const QString &ask, const QString &answer, const QString &reason,
                             const QMap<QString, QString> &info, const QList<ContentPart> &parts, QObject *parent)
    : QObject(parent)
{
    GUID = guid;
    Answer = answer;
    Reason = reason;
    Info = info;
    // Parts win when given. With neither parts nor ask, the empty list is normalised and the text
    // is derived from it.
    if (!parts.isEmpty() || ask.isEmpty()) {
        AskContents = normaliseParts(parts);
        Ask = partsToPlainText(AskContents);
    } else {
        Ask = ask;
        AskContents = partsFromHtml(ask);
    }
}

void MessageRecord::setGuid(const QString &guid)
{
    if (GUID == guid)
        return;
    GUID = guid;
    emit guidChanged();
}

void MessageRecord::setAsk(const QString &ask)
{
    if (Ask == ask)
        return;
    Ask = ask;
    // Parts are derived only when none exist yet, so a record that already has parts keeps them
    // when its ask text is replaced.
    if (AskContents.isEmpty() && !ask.isEmpty())
        AskContents = partsFromHtml(ask);
    emit askChanged();
}

void MessageRecord::setAskContents(const QList<ContentPart> &parts)
{
    AskContents = normaliseParts(parts);
    Ask = partsToPlainText(AskContents);
    // Emits even when the parts are unchanged.
    emit askChanged();
}

void MessageRecord::setAnswer(const QString &answer)
{
    if (Answer == answer)
        return;
    Answer = answer;
    emit answerChanged();
}

void MessageRecord::setReason(const QString &reason)
{
    if (Reason == reason)
        return;
    Reason = reason;
    emit reasonChanged();
}

void MessageRecord::setIsSelected(bool selected)
{
    if (IsSelected == selected)
        return;
    IsSelected = selected;
    emit isSelectedChanged();
}

MessageRecord *MessageRecord::clone(QObject *parent) const
{
    return new MessageRecord(data(), parent);
}

bool sharesTexts(const QVector<RecordData> &copies, const QList<MessageRecord *> &records)
{
    // Lists of different lengths never match; otherwise each copy is compared with the record at
    // the same index.
    if (copies.size() != records.size())
        return false;
    for (qsizetype i = 0; i < copies.size(); ++i) {
        if (!copies.at(i).sharesTextsWith(*records.at(i)))
            return false;
    }
    return true;
}
