#include "chat/MessageRecord.h"

#include "chat/PictureStore.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QVariant>

namespace {

const QString kPrompt = QStringLiteral("Prompt");
const QString kCompletion = QStringLiteral("Completion");
const QString kTotal = QStringLiteral("Total");
const QString kPoints = QStringLiteral("Points");
const QString kPointsPrompt = QStringLiteral("PointsPrompt");
const QString kPointsCompletion = QStringLiteral("PointsCompletion");

QString infoOrZero(const QMap<QString, QString> &info, const QString &key)
{
    const auto it = info.constFind(key);
    return it == info.constEnd() ? QStringLiteral("0") : it.value();
}

QString valueAsText(const QJsonValue &value)
{
    return value.toVariant().toString();
}

// Older files keep the parts as {"Items": [{"Type", "Content"}]}.
QList<ContentPart> partsFromItems(const QJsonArray &items)
{
    QList<ContentPart> parts;
    parts.reserve(items.size());
    for (const QJsonValue &item : items) {
        const QJsonObject object = item.toObject();
        parts.append(
            {object.value(QLatin1String("Type")).toString(), object.value(QLatin1String("Content")).toString()});
    }
    return parts;
}

} // namespace

MessageRecord::MessageRecord(QObject *parent)
    : QObject(parent)
{}

MessageRecord::MessageRecord(const QString &guid, const QString &ask, const QString &answer, const QString &reason,
                             const QMap<QString, QString> &info, const QList<ContentPart> &parts, QObject *parent)
    : QObject(parent)
    , GUID(guid)
    , Answer(answer)
    , Reason(reason)
    , Info(info)
{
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
    if (AskContents.isEmpty() && !ask.isEmpty())
        AskContents = partsFromHtml(ask);
    emit askChanged();
}

void MessageRecord::setAskContents(const QList<ContentPart> &parts)
{
    AskContents = normaliseParts(parts);
    Ask = partsToPlainText(AskContents);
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
    auto *copy = new MessageRecord(parent);
    copy->GUID = GUID;
    copy->Ask = Ask;
    copy->Answer = Answer;
    copy->Reason = Reason;
    copy->PostImageUrl = PostImageUrl;
    copy->DownloadImageUrl = DownloadImageUrl;
    copy->LocalImageFile = LocalImageFile;
    copy->Role = Role;
    copy->IsSelected = IsSelected;
    copy->IsImage = IsImage;
    copy->IsModelAnswer = IsModelAnswer;
    copy->ModelInfo = ModelInfo;
    copy->AnswerEnd = AnswerEnd;
    copy->AskContents = AskContents;
    copy->Info = Info;
    return copy;
}

QString MessageRecord::promptConsume() const
{
    return infoOrZero(Info, kPrompt);
}

QString MessageRecord::completionConsume() const
{
    return infoOrZero(Info, kCompletion);
}

QString MessageRecord::totalConsume() const
{
    return infoOrZero(Info, kTotal);
}

QJsonObject MessageRecord::toJson() const
{
    QJsonObject info;
    for (auto it = Info.constBegin(); it != Info.constEnd(); ++it)
        info.insert(it.key(), it.value());

    QJsonObject object;
    object.insert(QLatin1String("GUID"), GUID);
    object.insert(QLatin1String("Ask"), Ask);
    object.insert(QLatin1String("Answer"), Answer);
    object.insert(QLatin1String("Reason"), Reason);
    object.insert(QLatin1String("PostImageUrl"), PostImageUrl);
    object.insert(QLatin1String("DownloadImageUrl"), DownloadImageUrl);
    object.insert(QLatin1String("IsImage"), IsImage);
    object.insert(QLatin1String("Role"), Role);
    object.insert(QLatin1String("IsSelected"), IsSelected);
    object.insert(QLatin1String("ModelInfo"), ModelInfo);
    object.insert(QLatin1String("IsModelAnswer"), IsModelAnswer);
    if (!AnswerEnd.isEmpty())
        object.insert(QLatin1String("AnswerEnd"), AnswerEnd);
    if (!LocalImageFile.isEmpty())
        object.insert(QLatin1String("LocalImageFile"), LocalImageFile);
    object.insert(QLatin1String("AskContents"), partsToJson(AskContents));
    object.insert(QLatin1String("Info"), info);
    return object;
}

// Kept in step with readRecord() of the fast reader (ChatDataFastRead.cpp).
void MessageRecord::fromJson(const QJsonObject &object)
{
    GUID = object.value(QLatin1String("GUID")).toString();
    Answer = object.value(QLatin1String("Answer")).toString();
    Reason = object.value(QLatin1String("Reason")).toString();
    PostImageUrl = object.value(QLatin1String("PostImageUrl")).toString();
    DownloadImageUrl = object.value(QLatin1String("DownloadImageUrl")).toString();
    LocalImageFile = PictureStore::plainNameOrEmpty(object.value(QLatin1String("LocalImageFile")).toString());
    Role = object.value(QLatin1String("Role")).toString();
    ModelInfo = object.value(QLatin1String("ModelInfo")).toString();
    IsImage = object.value(QLatin1String("IsImage")).toBool(false);
    IsSelected = object.value(QLatin1String("IsSelected")).toBool(false);
    IsModelAnswer = object.value(QLatin1String("IsModelAnswer")).toBool(false);
    AnswerEnd = object.value(QLatin1String("AnswerEnd")).toString();
    Info.clear();
    AskContents.clear();

    const QJsonValue contents = object.value(QLatin1String("AskContents"));
    if (contents.isArray())
        AskContents = normaliseParts(partsFromJson(contents.toArray()));
    else if (contents.isObject())
        AskContents = normaliseParts(partsFromItems(contents.toObject().value(QLatin1String("Items")).toArray()));

    // The question as written wins over the text of the parts: a record first read from the older
    // layout keeps the editor's HTML there, which its parts cannot give back, and reading it again
    // must give the same record.
    Ask = object.value(QLatin1String("Ask")).toString();
    if (Ask.isEmpty())
        Ask = partsToPlainText(AskContents);
    else if (AskContents.isEmpty())
        AskContents = partsFromHtml(Ask);

    const QJsonObject usage = object.contains(QLatin1String("Info")) ? object.value(QLatin1String("Info")).toObject()
                                                                     : object.value(QLatin1String("info")).toObject();
    for (auto it = usage.constBegin(); it != usage.constEnd(); ++it)
        Info.insert(it.key(), valueAsText(it.value()));

    static const QString topLevelKeys[] = {kPrompt,
                                           kCompletion,
                                           kTotal,
                                           QStringLiteral("PromptConsume"),
                                           QStringLiteral("CompletionConsume"),
                                           QStringLiteral("TotalConsume")};
    for (const QString &key : topLevelKeys) {
        if (!Info.contains(key) && object.contains(key))
            Info.insert(key, valueAsText(object.value(key)));
    }
}

QJsonObject MessageRecord::toExportJson() const
{
    QJsonObject info;
    info.insert(kPrompt, infoOrZero(Info, kPrompt));
    info.insert(kCompletion, infoOrZero(Info, kCompletion));
    info.insert(kTotal, infoOrZero(Info, kTotal));
    if (!Info.value(kPoints).isEmpty()) {
        info.insert(kPoints, Info.value(kPoints));
        info.insert(kPointsPrompt, infoOrZero(Info, kPointsPrompt));
        info.insert(kPointsCompletion, infoOrZero(Info, kPointsCompletion));
    }

    QJsonArray items;
    for (int i = 0; i < AskContents.size(); ++i) {
        QJsonObject item;
        item.insert(QLatin1String("Order"), i);
        item.insert(QLatin1String("Type"), AskContents.at(i).type);
        item.insert(QLatin1String("Content"), AskContents.at(i).content);
        items.append(item);
    }
    QJsonObject contents;
    contents.insert(QLatin1String("Items"), items);

    const QString askText = AskContents.isEmpty() ? Ask : partsToPlainText(AskContents);

    QJsonObject object;
    object.insert(QLatin1String("GUID"), GUID);
    object.insert(QLatin1String("Ask"), toCrlfLineEndings(askText));
    object.insert(QLatin1String("Answer"), Answer);
    object.insert(QLatin1String("Role"), Role);
    object.insert(QLatin1String("Reason"), Reason);
    object.insert(QLatin1String("IsSelected"), IsSelected);
    object.insert(QLatin1String("info"), info);
    object.insert(QLatin1String("AskContents"), contents);
    object.insert(QLatin1String("IsImage"), IsImage);
    object.insert(QLatin1String("PostImageUrl"), PostImageUrl);
    object.insert(QLatin1String("DownloadImageUrl"), DownloadImageUrl);
    object.insert(QLatin1String("ModelInfo"), ModelInfo);
    if (!AnswerEnd.isEmpty())
        object.insert(QLatin1String("AnswerEnd"), AnswerEnd);
    if (!LocalImageFile.isEmpty())
        object.insert(QLatin1String("LocalImageFile"), LocalImageFile);
    return object;
}

void MessageRecord::fromExportJson(const QJsonObject &object)
{
    GUID = object.value(QLatin1String("GUID")).toString();
    Answer = object.value(QLatin1String("Answer")).toString();
    Reason = object.value(QLatin1String("Reason")).toString();
    PostImageUrl = object.value(QLatin1String("PostImageUrl")).toString();
    DownloadImageUrl = object.value(QLatin1String("DownloadImageUrl")).toString();
    LocalImageFile = PictureStore::plainNameOrEmpty(object.value(QLatin1String("LocalImageFile")).toString());
    IsImage = object.value(QLatin1String("IsImage")).toBool(false);
    IsSelected = object.value(QLatin1String("IsSelected")).toBool(false);

    const QJsonValue role = object.value(QLatin1String("Role"));
    Role = (role.isNull() || role.isUndefined()) ? QStringLiteral("助手") : role.toString();

    const QString question = normaliseLineEndings(object.value(QLatin1String("Ask")).toString());

    AskContents.clear();
    const QJsonArray items =
        object.value(QLatin1String("AskContents")).toObject().value(QLatin1String("Items")).toArray();
    if (items.isEmpty()) {
        AskContents = partsFromText(question);
        Ask = question;
    } else {
        QList<ContentPart> parts;
        parts.reserve(items.size());
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            const QJsonValue type = item.value(QLatin1String("Type"));
            parts.append({type.isString() ? type.toString() : ContentPartType::Text,
                          item.value(QLatin1String("Content")).toString()});
        }
        AskContents = normaliseParts(parts);
        Ask = question.isEmpty() ? partsToPlainText(AskContents) : question;
    }

    Info.clear();
    const QJsonObject info = object.value(QLatin1String("info")).toObject();
    for (auto it = info.constBegin(); it != info.constEnd(); ++it) {
        if (it.value().isString())
            Info.insert(it.key(), it.value().toString());
        else if (it.value().isDouble())
            Info.insert(it.key(), QString::number(it.value().toDouble(), 'g', 6));
    }

    ModelInfo = object.value(QLatin1String("ModelInfo")).toString();
    AnswerEnd = object.value(QLatin1String("AnswerEnd")).toString();
    IsModelAnswer = true;
}
