#pragma once

#include "chat/RecordData.h"

#include <QList>
#include <QObject>
#include <QVector>

// One question with its answer inside a topic: the record's data, observed by the pages. The
// fields are public because the conversation writes some of them directly (IsModelAnswer); the
// setters below are the ones that signal.
class MessageRecord
    : public QObject
    , public RecordData
{
    Q_OBJECT
public:
    explicit MessageRecord(QObject *parent = nullptr);
    explicit MessageRecord(RecordData data, QObject *parent = nullptr);
    MessageRecord(const QString &guid, const QString &ask, const QString &answer, const QString &reason,
                  const QMap<QString, QString> &info, const QList<ContentPart> &parts, QObject *parent = nullptr);

    const RecordData &data() const { return *this; }

    QString guid() const { return GUID; }
    QString ask() const { return Ask; }
    QString answer() const { return Answer; }
    QString reason() const { return Reason; }
    QString postImageUrl() const { return PostImageUrl; }
    QString downloadImageUrl() const { return DownloadImageUrl; }
    QString localImageFile() const { return LocalImageFile; }
    QString role() const { return Role; }
    bool isSelected() const { return IsSelected; }
    bool isImage() const { return IsImage; }
    bool isModelAnswer() const { return IsModelAnswer; }
    QString modelInfo() const { return ModelInfo; }
    AnswerEnding answerEnd() const { return AnswerEnd; }
    QList<ContentPart> askContents() const { return AskContents; }
    QMap<QString, QString> info() const { return Info; }

    void setGuid(const QString &guid);
    void setAsk(const QString &ask);
    void setAskContents(const QList<ContentPart> &parts);
    void setAnswer(const QString &answer);
    void setReason(const QString &reason);
    void setIsSelected(bool selected);
    void setPostImageUrl(const QString &url) { PostImageUrl = url; }
    void setDownloadImageUrl(const QString &url) { DownloadImageUrl = url; }
    void setLocalImageFile(const QString &name) { LocalImageFile = name; }
    void setRole(const QString &role) { Role = role; }
    void setModelInfo(const QString &modelInfo) { ModelInfo = modelInfo; }
    void setAnswerEnd(AnswerEnding end) { AnswerEnd = end; }
    void setIsImage(bool isImage) { IsImage = isImage; }
    void setInfo(const QMap<QString, QString> &info) { Info = info; }

    MessageRecord *clone(QObject *parent) const;

signals:
    void guidChanged();
    void askChanged();
    void answerChanged();
    void reasonChanged();
    void isSelectedChanged();
};

// Whether copies taken earlier still share every text with these records, one for one: then they
// hold what the records hold, and a snapshot can reuse them.
bool sharesTexts(const QVector<RecordData> &copies, const QList<MessageRecord *> &records);
