#pragma once

#include "chat/ContentPart.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

// How an answer ended: whole, or cut short by the person (stopped) or by a failure (interrupted).
enum class AnswerEnding { Whole, Stopped, Interrupted };

// The stored text of an ending ("Stopped", "Interrupted"; empty for a whole answer), and back. A
// text that names no ending reads as a whole answer.
QString answerEndingText(AnswerEnding ending);
AnswerEnding answerEndingFromText(QStringView text);

// One question with its answer, as plain data: what the data file and the exchange files hold of a
// record. Copies are cheap (every text is implicitly shared), so the store's worker, the import,
// search and the record list each take their own.
struct RecordData
{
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
    AnswerEnding AnswerEnd = AnswerEnding::Whole;
    QList<ContentPart> AskContents;
    QMap<QString, QString> Info;

    bool isPartialAnswer() const { return AnswerEnd != AnswerEnding::Whole; }

    QString promptConsume() const;
    QString completionConsume() const;
    QString totalConsume() const;

    // Storage object of the data file; the reader also takes the older layout.
    QJsonObject toJson() const;
    void fromJson(const QJsonObject &object);
    // Exchange object of record export files.
    QJsonObject toExportJson() const;
    void fromExportJson(const QJsonObject &object);

    // Whether this copy still holds every text of other itself, not only equal ones: a comparison
    // of pointers that tells a copy taken earlier from a record that has not changed since.
    bool sharesTextsWith(const RecordData &other) const;
};
