/*
 * Converts RecordData to and from two JSON layouts: the data file (toJson, fromJson) and the
 * export file (toExportJson, fromExportJson). Both layouts share readSharedTexts for the keys they
 * hold alike and writeOptionalKeys for keys written only when set. The readers also accept older
 * shapes: parts under an "Items" object, and usage under ExchangeInfo or as top-level keys. The
 * file also maps AnswerEnding to its stored text and back, reads usage counts with "0" as the
 * default, and tells unchanged copies apart by comparing data pointers.
 */
#include "chat/RecordData.h"

#include "chat/ChatDataKeys.h"
#include "chat/PictureStore.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QVariant>

namespace {

// answerEndingText writes these and answerEndingFromText compares against the same strings, so the
// two stay inverse.
const QString kStopped = QStringLiteral("Stopped");
const QString kInterrupted = QStringLiteral("Interrupted");

QString infoOrZero(const QMap<QString, QString> &info, const JsonKey &key)
{
    const auto it = info.constFind(key.toString());
    // Only a missing key gives "0"; a key stored with an empty value comes back empty.
    return it == info.constEnd() ? QStringLiteral("0") : it.value();
}

QString valueAsText(const QJsonValue &value)
{
    // Goes through QVariant, so usage stored as a JSON number still reads as text.
    return value.toVariant().toString();
}

// Older files keep the parts as {"Items": [{"Type", "Content"}]}.
QList<ContentPart> partsFromItems(const QJsonArray &items)
{
    QList<ContentPart> parts;
    parts.reserve(items.size());
    for (const QJsonValue &item : items) {
        const QJsonObject object = item.toObject();
        // A missing type or content reads as an empty string.
        parts.append({object.value(RecordKey::ItemType).toString(), object.value(RecordKey::ItemContent).toString()});
    }
    return parts;
}

// The same characters in the same place: equal now, and the copy keeps them alive.
bool same(const QString &copy, const QString &live)
{
    // Equal texts in separate buffers count as not the same. A false result means "may have
    // changed", not "has changed".
    return copy.constData() == live.constData() && copy.size() == live.size();
}

} // namespace

QString answerEndingText(AnswerEnding ending)
{
    switch (ending) {
    case AnswerEnding::Stopped:
        return kStopped;
    case AnswerEnding::Interrupted:
        return kInterrupted;
    case AnswerEnding::Whole:
        break;
    }
    return QString();
}

AnswerEnding answerEndingFromText(QStringView text)
{
    if (text == kStopped)
        return AnswerEnding::Stopped;
    if (text == kInterrupted)
        return AnswerEnding::Interrupted;
    // Empty or unknown text reads as Whole, which is also what a missing key gives.
    return AnswerEnding::Whole;
}

QString RecordData::promptConsume() const
{
    return infoOrZero(Info, UsageKey::Prompt);
}

QString RecordData::completionConsume() const
{
    return infoOrZero(Info, UsageKey::Completion);
}

QString RecordData::totalConsume() const
{
    return infoOrZero(Info, UsageKey::Total);
}

bool RecordData::sharesTextsWith(const RecordData &other) const
{
    // Strings are compared by buffer, the two containers by sharing, and the enum and flags by
    // value.
    return same(Answer, other.Answer) && same(Ask, other.Ask) && same(Reason, other.Reason) && same(GUID, other.GUID) &&
           same(ModelInfo, other.ModelInfo) && same(PostImageUrl, other.PostImageUrl) &&
           same(DownloadImageUrl, other.DownloadImageUrl) && same(LocalImageFile, other.LocalImageFile) &&
           same(Role, other.Role) && AskContents.isSharedWith(other.AskContents) && Info.isSharedWith(other.Info) &&
           AnswerEnd == other.AnswerEnd && IsImage == other.IsImage && IsModelAnswer == other.IsModelAnswer &&
           IsSelected == other.IsSelected;
}

namespace {

// The texts the data file and the export file both hold under the same keys.
void readSharedTexts(RecordData &record, const QJsonObject &object)
{
    record.GUID = object.value(RecordKey::Guid).toString();
    record.Answer = object.value(RecordKey::Answer).toString();
    record.Reason = object.value(RecordKey::Reason).toString();
    record.PostImageUrl = object.value(RecordKey::PostImageUrl).toString();
    record.DownloadImageUrl = object.value(RecordKey::DownloadImageUrl).toString();
    // A stored name that is not plain reads as empty, so a record never names a path outside the
    // picture folder.
    record.LocalImageFile = PictureStore::plainNameOrEmpty(object.value(RecordKey::LocalImageFile).toString());
}

// Keys written only when set, so that a file without them keeps its bytes: the same in both files.
void writeOptionalKeys(const RecordData &record, QJsonObject &object)
{
    // A missing key reads back as Whole or as an empty name, so leaving these keys out loses
    // nothing on a round trip.
    if (record.AnswerEnd != AnswerEnding::Whole)
        object.insert(RecordKey::AnswerEnd, answerEndingText(record.AnswerEnd));
    if (!record.LocalImageFile.isEmpty())
        object.insert(RecordKey::LocalImageFile, record.LocalImageFile);
}

} // namespace

QJsonObject RecordData::toJson() const
{
    QJsonObject info;
    for (auto it = Info.constBegin(); it != Info.constEnd(); ++it)
        info.insert(it.key(), it.value());

    QJsonObject object;
    object.insert(RecordKey::Guid, GUID);
    object.insert(RecordKey::Ask, Ask);
    object.insert(RecordKey::Answer, Answer);
    object.insert(RecordKey::Reason, Reason);
    object.insert(RecordKey::PostImageUrl, PostImageUrl);
    object.insert(RecordKey::DownloadImageUrl, DownloadImageUrl);
    object.insert(RecordKey::IsImage, IsImage);
    object.insert(RecordKey::Role, Role);
    object.insert(RecordKey::IsSelected, IsSelected);
    object.insert(RecordKey::ModelInfo, ModelInfo);
    object.insert(RecordKey::IsModelAnswer, IsModelAnswer);
    writeOptionalKeys(*this, object);
    object.insert(RecordKey::AskContents, partsToJson(AskContents));
    object.insert(RecordKey::Info, info);
    return object;
}

// Kept in step with readRecord() of the fast reader (ChatDataFastRead.cpp).
void RecordData::fromJson(const QJsonObject &object)
{
    // Every field is set or cleared here, so a record that was used before can be read into again
    // without leftovers.
    readSharedTexts(*this, object);
    Role = object.value(RecordKey::Role).toString();
    ModelInfo = object.value(RecordKey::ModelInfo).toString();
    IsImage = object.value(RecordKey::IsImage).toBool(false);
    IsSelected = object.value(RecordKey::IsSelected).toBool(false);
    IsModelAnswer = object.value(RecordKey::IsModelAnswer).toBool(false);
    AnswerEnd = answerEndingFromText(object.value(RecordKey::AnswerEnd).toString());
    Info.clear();
    AskContents.clear();

    const QJsonValue contents = object.value(RecordKey::AskContents);
    // An array is the current layout and an object with "Items" is the older one. Any other value
    // leaves the parts empty.
    if (contents.isArray())
        AskContents = normaliseParts(partsFromJson(contents.toArray()));
    else if (contents.isObject())
        AskContents = normaliseParts(partsFromItems(contents.toObject().value(RecordKey::Items).toArray()));

    // The question as written wins over the text of the parts: a record first read from the older
    // layout keeps the editor's HTML there, which its parts cannot give back, and reading it again
    // must give the same record.
    Ask = object.value(RecordKey::Ask).toString();
    // Whichever side is empty is rebuilt from the other: the plain text from the parts, or the
    // parts from Ask's HTML.
    if (Ask.isEmpty())
        Ask = partsToPlainText(AskContents);
    else if (AskContents.isEmpty())
        AskContents = partsFromHtml(Ask);

    // The choice rests on whether the Info key is present at all. If it is there but is not an
    // object, usage is empty and ExchangeInfo is ignored.
    const QJsonObject usage = object.contains(RecordKey::Info) ? object.value(RecordKey::Info).toObject()
                                                               : object.value(RecordKey::ExchangeInfo).toObject();
    for (auto it = usage.constBegin(); it != usage.constEnd(); ++it)
        Info.insert(it.key(), valueAsText(it.value()));

    // Top-level usage keys, current and older names alike, only fill in names Info lacks, each
    // under its own name.
    for (const JsonKey &key : {UsageKey::Prompt, UsageKey::Completion, UsageKey::Total, UsageKey::OlderPrompt,
                               UsageKey::OlderCompletion, UsageKey::OlderTotal}) {
        if (!object.contains(key))
            continue;
        const QString name = key.toString();
        if (!Info.contains(name))
            Info.insert(name, valueAsText(object.value(key)));
    }
}

QJsonObject RecordData::toExportJson() const
{
    QJsonObject info;
    // The three counts are always written, "0" when absent. The points group is written only when
    // Points has a value, and its two parts then default to "0".
    info.insert(UsageKey::Prompt, infoOrZero(Info, UsageKey::Prompt));
    info.insert(UsageKey::Completion, infoOrZero(Info, UsageKey::Completion));
    info.insert(UsageKey::Total, infoOrZero(Info, UsageKey::Total));
    if (!Info.value(UsageKey::Points.toString()).isEmpty()) {
        info.insert(UsageKey::Points, Info.value(UsageKey::Points.toString()));
        info.insert(UsageKey::PointsPrompt, infoOrZero(Info, UsageKey::PointsPrompt));
        info.insert(UsageKey::PointsCompletion, infoOrZero(Info, UsageKey::PointsCompletion));
    }

    QJsonArray items;
    for (int i = 0; i < AskContents.size(); ++i) {
        QJsonObject item;
        // Each item carries its position explicitly, alongside its type and content.
        item.insert(RecordKey::ItemOrder, i);
        item.insert(RecordKey::ItemType, AskContents.at(i).type);
        item.insert(RecordKey::ItemContent, AskContents.at(i).content);
        items.append(item);
    }
    QJsonObject contents;
    contents.insert(RecordKey::Items, items);

    // Exported as the plain text of the parts when there are any, otherwise as Ask, with CRLF line
    // endings.
    const QString askText = AskContents.isEmpty() ? Ask : partsToPlainText(AskContents);

    QJsonObject object;
    object.insert(RecordKey::Guid, GUID);
    object.insert(RecordKey::Ask, toCrlfLineEndings(askText));
    object.insert(RecordKey::Answer, Answer);
    object.insert(RecordKey::Role, Role);
    object.insert(RecordKey::Reason, Reason);
    object.insert(RecordKey::IsSelected, IsSelected);
    object.insert(RecordKey::ExchangeInfo, info);
    object.insert(RecordKey::AskContents, contents);
    object.insert(RecordKey::IsImage, IsImage);
    object.insert(RecordKey::PostImageUrl, PostImageUrl);
    object.insert(RecordKey::DownloadImageUrl, DownloadImageUrl);
    object.insert(RecordKey::ModelInfo, ModelInfo);
    writeOptionalKeys(*this, object);
    return object;
}

void RecordData::fromExportJson(const QJsonObject &object)
{
    readSharedTexts(*this, object);
    IsImage = object.value(RecordKey::IsImage).toBool(false);
    IsSelected = object.value(RecordKey::IsSelected).toBool(false);

    const QJsonValue role = object.value(RecordKey::Role);
    // A missing or null role reads as the fixed default text; any other value goes through
    // toString.
    Role = (role.isNull() || role.isUndefined()) ? QStringLiteral("助手") : role.toString();

    // Undoes the CRLF endings the export writes.
    const QString question = normaliseLineEndings(object.value(RecordKey::Ask).toString());

    AskContents.clear();
    const QJsonArray items = object.value(RecordKey::AskContents).toObject().value(RecordKey::Items).toArray();
    // With no items, the parts are rebuilt from the question's text.
    if (items.isEmpty()) {
        AskContents = partsFromText(question);
        Ask = question;
    } else {
        QList<ContentPart> parts;
        parts.reserve(items.size());
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            const QJsonValue type = item.value(RecordKey::ItemType);
            // An item whose type is not a string becomes a text part.
            parts.append({type.isString() ? type.toString() : ContentPartType::Text,
                          item.value(RecordKey::ItemContent).toString()});
        }
        AskContents = normaliseParts(parts);
        // A question that is present wins over the text of the parts.
        Ask = question.isEmpty() ? partsToPlainText(AskContents) : question;
    }

    Info.clear();
    const QJsonObject info = object.value(RecordKey::ExchangeInfo).toObject();
    // Strings are kept as they are. Numbers are written with six significant digits, so 12.5 gives
    // "12.5" and 1234567 gives "1.23457e+06". Booleans, null, objects and arrays are skipped.
    for (auto it = info.constBegin(); it != info.constEnd(); ++it) {
        if (it.value().isString())
            Info.insert(it.key(), it.value().toString());
        else if (it.value().isDouble())
            Info.insert(it.key(), QString::number(it.value().toDouble(), 'g', 6));
    }

    ModelInfo = object.value(RecordKey::ModelInfo).toString();
    AnswerEnd = answerEndingFromText(object.value(RecordKey::AnswerEnd).toString());
    // Not read from the file: every imported record is marked as a model answer.
    IsModelAnswer = true;
}
