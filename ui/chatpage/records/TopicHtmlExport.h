#pragma once

#include "chat/ContentPart.h"
#include "chat/RecordData.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class ExportTypesetter;
class MessageRecord;

// A whole topic as one HTML file that needs no network and runs no script: each record's question,
// reasoning and answer, the answer rendered, highlighted and typeset as the answer viewer shows it
// (in a page that is never shown, see ExportTypesetter), then cleaned (see cleanExportMarkup), with
// the light theme's style sheet inlined and a policy that forbids scripts and fetches.
// The records are copied when the export is made; one answer is typeset at a time, each in its own
// turn of the event loop, so a topic of thousands of records leaves the window usable. An answer
// the page cannot typeset is written rendered but plain.
class TopicHtmlExport : public QObject
{
    Q_OBJECT
public:
    // Kept pictures of paintings, in pictureFolder, are embedded as data addresses.
    TopicHtmlExport(const QString &title, const QList<MessageRecord *> &records,
                    const QString &pictureFolder = QString(), QObject *parent = nullptr);
    ~TopicHtmlExport() override;

    void start();
    // Stops at once: finished(false, {}) comes before this returns, and nothing after it.
    void cancel();

    int total() const { return int(m_entries.size()); }
    // Answers written without highlighting and typesetting.
    int untypesetCount() const { return m_untypeset; }

signals:
    void progressed(int done, int total);
    // completed false: cancelled, html empty.
    void finished(bool completed, const QByteArray &html);

private:
    struct Entry
    {
        QList<ContentPart> question;
        QString askText;
        QString answer;
        QString reason;
        AnswerEnding answerEnd = AnswerEnding::Whole;
        QString picture;
        QString pictureFile; // the kept copy, read when its section is written
    };

    void next();
    void addSection(const QString &answerMarkup);
    QByteArray document() const;
    static QString questionHtml(const Entry &entry);

    QString m_title;
    QString m_pictureFolder;
    QList<Entry> m_entries;
    ExportTypesetter *m_typesetter = nullptr;
    QStringList m_sections;
    int m_done = 0;
    int m_untypeset = 0;
    bool m_started = false;
    bool m_over = false;
    bool m_anyFormula = false;
};
