#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Streams JSON in exactly the bytes QJsonDocument::toJson(QJsonDocument::Indented) gives for the
// same document, without building the document first. The caller writes object members in the
// order QJsonObject keeps them (sorted by key).
class IndentedJsonWriter
{
public:
    explicit IndentedJsonWriter(qsizetype reserve = 0);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(QLatin1String name);
    void key(const QString &name);

    void value(const QString &text);
    void value(bool flag);
    void value(int number);

    // The document; ends with the line break that QJsonDocument puts after the top level.
    QByteArray take();

private:
    void beforeValue();
    void appendIndent(qsizetype depth);
    void appendString(const QString &text);
    void close(char bracket);

    QByteArray m_out;
    QVector<int> m_counts; // members written so far, per open container
    bool m_afterKey = false;
};
