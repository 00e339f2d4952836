#pragma once

#include "chat/ContentPart.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// One question with its answer inside a topic. The fields are public because the conversation
// writes some of them directly (IsModelAnswer); the setters below are the ones that signal.
class MessageRecord : public QObject
{
    Q_OBJECT
public:
    explicit MessageRecord(QObject *parent = nullptr);
    MessageRecord(const QString &guid, const QString &ask, const QString &answer, const QString &reason,
                  const QMap<QString, QString> &info, const QList<ContentPart> &parts, QObject *parent = nullptr);

    QString GUID;
    QString Ask;
    QString Answer;
    QString Reason;
    QString PostImageUrl;
    QString DownloadImageUrl;
    // The kept copy of the painting's picture: a file name in the picture folder (see PictureStore).
    QString LocalImageFile;
    QString Role;
    bool IsSelected = false;
    bool IsImage = false;
    bool IsModelAnswer = false;
    QString ModelInfo;
    // How an answer that did not finish ended: "Stopped" or "Interrupted"; empty for a whole one.
    QString AnswerEnd;
    QList<ContentPart> AskContents;
    QMap<QString, QString> Info;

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
    QString answerEnd() const { return AnswerEnd; }
    bool isPartialAnswer() const { return !AnswerEnd.isEmpty(); }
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
    void setAnswerEnd(const QString &end) { AnswerEnd = end; }
    void setIsImage(bool isImage) { IsImage = isImage; }
    void setInfo(const QMap<QString, QString> &info) { Info = info; }

    MessageRecord *clone(QObject *parent) const;

    QString promptConsume() const;
    QString completionConsume() const;
    QString totalConsume() const;

    // Storage object of the data file; the reader also takes the older layout.
    QJsonObject toJson() const;
    void fromJson(const QJsonObject &object);
    // Exchange object of record export files.
    QJsonObject toExportJson() const;
    void fromExportJson(const QJsonObject &object);

    static inline const QString kStopped = QStringLiteral("Stopped");
    static inline const QString kInterrupted = QStringLiteral("Interrupted");

signals:
    void guidChanged();
    void askChanged();
    void answerChanged();
    void reasonChanged();
    void isSelectedChanged();
};
