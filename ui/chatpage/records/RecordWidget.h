#pragma once

#include "platform/WholeFile.h"
#include "ui/chatpage/records/RecordImport.h"
#include "ui/chatpage/records/RemoteThumbnails.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class ChatManager;
class Logger;
class MChatUnit;
class MessageRecord;
class QLabel;
class QModelIndex;
class RecordGridView;
class RecordListModel;
class TopicHtmlExportDialog;

namespace Ui {
class RecordWidget;
}

// The record tab of the chat page: the records of one topic as cards in a grid (a painting with
// its picture, small), their participation in the question context, selection and deletion,
// export and import. The grid is one view over a model of the topic's records; a delegate paints
// the cards.
// An import runs while the tab stays in use (see RecordImport), its progress shown in the tab with
// a button to cancel it. It belongs to the topic it was started on: shown another topic, or that
// topic deleted, it stops and imports nothing.
// The delete selection holds records by GUID and belongs to the topic shown: it is emptied when
// another topic is shown, so only records the person marked on this topic can be deleted.
class RecordWidget : public QWidget
{
    Q_OBJECT
public:
    // Asks for a file name (parent, caption, filter); an empty answer cancels.
    using FileChooser = std::function<QString(QWidget *parent, const QString &caption, const QString &filter)>;

    struct Options
    {
        // Default: the platform's save and open dialogs.
        FileChooser chooseSaveFile;
        FileChooser chooseOpenFile;
        qint64 importLimitBytes;
        // Records taken from one import file; the person is told of any left out.
        qsizetype importMaxRecords;
        // The pictures of paintings on the cards.
        RemoteThumbnails::Limits thumbnailLimits;
    };
    static Options defaultOptions();

    RecordWidget(Logger *logger, ChatManager *chatManager, QWidget *parent = nullptr,
                 Options options = defaultOptions());
    ~RecordWidget() override;

    void setChatUnit(MChatUnit *unit);
    MChatUnit *chatUnit() const { return m_topic.data(); }

    // Empties the delete selection and, when true, marks every record of the topic.
    void setAllSelectedForDelete(bool selected);
    // Sets every record's participation in the context.
    void setAllParticipating(bool participating);

    // Columns of the card grid for a width of the tab.
    static int columnCountForWidth(int width);

    bool isImporting() const { return m_import != nullptr; }

signals:
    void recordsChanged();
    // Records were ticked or unticked as context; the page saves shortly after.
    void participationEdited();
    void recordActivated(MessageRecord *record);
    // An import ended, whichever way, and its message box was closed.
    void importFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onSelectAllClicked();
    void onSelectAllForDeleteClicked();
    void onDeleteSelectedClicked();
    void onImportClicked();
    void onExportClicked();
    void onExportTextClicked();
    void onExportMarkdownClicked();
    void onExportHtmlClicked();

private:
    void refresh();
    void placeEmptyNotice();
    void onCardClicked(const QModelIndex &index);
    void onCardActivated(const QModelIndex &index);
    // The card's record when it is still one of the topic's, else null.
    MessageRecord *belongingRecord(const QModelIndex &index) const;
    QList<MessageRecord *> recordsMarkedForDelete() const;
    void startImport(const QString &path);
    void showImportProgress(const RecordImport::Progress &progress);
    void onCancelImportClicked();
    void finishImport(const RecordImport::Result &result);
    int deleteSelectedRecords();
    void exportTo(const QString &caption, const QString &filter, const QByteArray &bytes, bool text);
    QString askSavePath(const QString &caption, const QString &filter);
    // Where the kept pictures of paintings are; empty without the store.
    QString pictureFolder() const;
    // The checked save of every export; logLine is logged once the file is written.
    void writeExport(const QString &path, const QByteArray &bytes, const QString &logLine);
    void reportExport(const Platform::Result<void> &saved, const QString &path, const QString &logLine);

    std::unique_ptr<Ui::RecordWidget> m_ui;
    QPointer<Logger> m_logger;
    QPointer<ChatManager> m_chatManager;
    QPointer<MChatUnit> m_topic;
    QSet<QString> m_deleteSelection;
    int m_columns = 3;
    Options m_options;
    // One loader and picture cache for all cards of the tab.
    RemoteThumbnails *m_thumbnails;
    RecordListModel *m_model;
    RecordGridView *m_view;
    // Over the grid while the topic has no records.
    QLabel *m_emptyLabel;
    // The running import, a child of the tab.
    RecordImport *m_import = nullptr;
    QString m_importPath;
    // The running HTML export, a child of the tab.
    QPointer<TopicHtmlExportDialog> m_htmlExport;
};
