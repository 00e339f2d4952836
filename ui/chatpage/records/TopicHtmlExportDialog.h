#pragma once

#include <QByteArray>
#include <QList>
#include <QProgressDialog>

class MessageRecord;
class TopicHtmlExport;

// The progress of a topic's HTML export, window-modal, with a button to cancel it. It runs the
// export (see TopicHtmlExport) and deletes itself once the export ends, whichever way.
class TopicHtmlExportDialog : public QProgressDialog
{
    Q_OBJECT
public:
    TopicHtmlExportDialog(const QString &title, const QList<MessageRecord *> &records, const QString &pictureFolder,
                          QWidget *parent);

    void start();

signals:
    // The whole file; not emitted when the export was cancelled.
    void exported(const QByteArray &html);

private:
    TopicHtmlExport *m_export;
};
