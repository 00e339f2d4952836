#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// One piece of a question: a line of text, an image, a table row or a line break.
struct ContentPart
{
    QString type;
    QString content;

    bool operator==(const ContentPart &other) const { return type == other.type && content == other.content; }
    bool operator!=(const ContentPart &other) const { return !(*this == other); }
};

namespace ContentPartType {
inline const QString Text = QStringLiteral("Text");
inline const QString Image = QStringLiteral("Image");
inline const QString TableRow = QStringLiteral("TableRow");
inline const QString EmptyLine = QStringLiteral("EmptyLine");
} // namespace ContentPartType

QList<ContentPart> partsFromHtml(const QString &html);
QList<ContentPart> partsFromText(const QString &text);

// Storage form {"PartType", "PartContent"}.
QList<ContentPart> partsFromJson(const QJsonArray &array);
ContentPart partFromJson(const QJsonObject &object);
QJsonArray partsToJson(const QList<ContentPart> &parts);
QJsonObject partToJson(const ContentPart &part);

// The parts as a chat request carries them: images stay, every other part that is not blank
// becomes "Text".
QList<ContentPart> requestParts(const QList<ContentPart> &parts);

// Drops "Text" parts that are blank; everything else stays as it is.
QList<ContentPart> normaliseParts(const QList<ContentPart> &parts);

// An HTML fragment for the ask editor; every text, including an image's address, is escaped.
QString partsToHtml(const QList<ContentPart> &parts);
// One line per part, each ended by CR LF.
QString partsToPlainText(const QList<ContentPart> &parts);

// Every line end (CR LF, CR or LF) as LF.
QString toLfLineEndings(QString text);
// The same, with trailing blanks and line ends cut.
QString normaliseLineEndings(const QString &text);
QString toCrlfLineEndings(const QString &text);
