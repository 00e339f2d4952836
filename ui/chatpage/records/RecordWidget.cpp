/*
 * Shows the records of the current topic as cards in a grid and handles delete marking,
 * participation, export and a background import. Several members are shared across the methods.
 * m_topic is a QPointer, so it can turn null while a dialog is open, which is why slots check it
 * again afterwards. m_deleteSelection holds GUIDs that the model's mark test reads live. m_import
 * is set only while an import runs. Most whole-topic changes end in refresh(), which reapplies the
 * column count and hands the topic's current records to the model. Exports pass through
 * askSavePath and reportExport, and imports through startImport, showImportProgress and
 * finishImport.
 */
#include "ui/chatpage/records/RecordWidget.h"
#include "ui/common/GridColumns.h"

#include "ui_RecordWidget.h"

#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/exchange/RecordExchange.h"
#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "platform/WholeFile.h"
#include "ui/chatpage/records/RecordCardDelegate.h"
#include "ui/chatpage/records/RecordGridView.h"
#include "ui/chatpage/records/RecordImportNotice.h"
#include "ui/chatpage/records/RecordListModel.h"
#include "ui/chatpage/records/TopicHtmlExportDialog.h"
#include "ui/chatpage/records/TopicMarkdownExport.h"
#include "ui/common/FileDialogs.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QResizeEvent>
#include <QStringList>

#include <algorithm>
#include <utility>

// By default the file choosers open FileDialogs, and the import limits come from RecordExchange.
// thumbnailLimits is not set here, so it keeps the value of a default-built Options.
RecordWidget::Options RecordWidget::defaultOptions()
{
    Options options;
    options.chooseSaveFile = [](QWidget *parent, const QString &caption, const QString &filter) {
        return FileDialogs::chooseSaveFile(parent, caption, filter);
    };
    options.chooseOpenFile = [](QWidget *parent, const QString &caption, const QString &filter) {
        return FileDialogs::chooseOpenFile(parent, caption, filter);
    };
    options.importLimitBytes = RecordExchange::kImportLimitBytes;
    options.importMaxRecords = RecordExchange::kImportMaxRecords;
    return options;
}

// The order of the initialisers matters: m_options is moved in before m_thumbnails reads its
// thumbnailLimits. The mark test captures this and reads m_deleteSelection on every call, so
// changing the set only needs a repaint, not a new setRecords. The empty label is a child of the
// viewport, so it floats over the grid.
RecordWidget::RecordWidget(Logger *logger, ChatManager *chatManager, QWidget *parent, Options options)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::RecordWidget>())
    , m_logger(logger)
    , m_chatManager(chatManager)
    , m_options(std::move(options))
    , m_thumbnails(new RemoteThumbnails(this, m_options.thumbnailLimits))
    , m_model(new RecordListModel(
          [this](const MessageRecord &record) { return m_deleteSelection.contains(record.GUID); }, this))
    , m_view(new RecordGridView(this))
    , m_emptyLabel(new QLabel(tr("暂无对话记录"), m_view->viewport()))
{
    // setupUi must come first, because the lines below use mainLayout and the buttons it creates.
    m_ui->setupUi(this);
    m_view->setObjectName(QStringLiteral("m_cardView"));
    m_view->setCardDelegate(new RecordCardDelegate(m_thumbnails, m_view));
    m_model->setPictureFolder(pictureFolder());
    m_thumbnails->setLocalFolder(pictureFolder());
    m_view->setModel(m_model);
    // Puts the grid after the first item of the layout, with stretch 1 so it takes the spare
    // height.
    m_ui->mainLayout->insertWidget(1, m_view, 1);
    m_emptyLabel->setObjectName(QStringLiteral("m_emptyLabel"));
    m_emptyLabel->setProperty("role", QStringLiteral("emptyNotice")); // scales with the text size, themed
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->hide();
    // When a picture finishes loading or fails, the model lets the cards that show it take their
    // new size.
    connect(m_thumbnails, &RemoteThumbnails::finished, m_model, &RecordListModel::pictureSettled);
    connect(m_model, &RecordListModel::participationEdited, this, &RecordWidget::participationEdited);
    connect(m_view, &RecordGridView::cardClicked, this, &RecordWidget::onCardClicked);
    connect(m_view, &RecordGridView::cardActivated, this, &RecordWidget::onCardActivated);

    connect(m_ui->m_selectAllBtn, &QPushButton::clicked, this, &RecordWidget::onSelectAllClicked);
    connect(m_ui->m_selectAllForDeleteBtn, &QPushButton::clicked, this, &RecordWidget::onSelectAllForDeleteClicked);
    connect(m_ui->m_deleteSelectedBtn, &QPushButton::clicked, this, &RecordWidget::onDeleteSelectedClicked);
    connect(m_ui->m_importBtn, &QPushButton::clicked, this, &RecordWidget::onImportClicked);
    connect(m_ui->m_exportBtn, &QPushButton::clicked, this, &RecordWidget::onExportClicked);
    connect(m_ui->m_exportTextBtn, &QPushButton::clicked, this, &RecordWidget::onExportTextClicked);
    connect(m_ui->m_exportMarkdownBtn, &QPushButton::clicked, this, &RecordWidget::onExportMarkdownClicked);
    connect(m_ui->m_exportHtmlBtn, &QPushButton::clicked, this, &RecordWidget::onExportHtmlClicked);
    connect(m_ui->m_cancelImportBtn, &QPushButton::clicked, this, &RecordWidget::onCancelImportClicked);

    // Viewport resizes that do not resize the tab must also reposition the empty notice, which
    // eventFilter does.
    m_view->viewport()->installEventFilter(this);
}

RecordWidget::~RecordWidget() = default;

int RecordWidget::columnCountForWidth(int width)
{
    return gridColumnsForWidth(width);
}

// The delete marks are dropped only when the topic really changes. Setting the same topic again
// keeps them.
void RecordWidget::setChatUnit(MChatUnit *unit)
{
    if (unit != m_topic)
        m_deleteSelection.clear();
    m_topic = unit;
    // An import belongs to the topic it started on. It is asked to leave, and the panel stays up
    // until its finished signal arrives. Disabling cancel stops a second stop request.
    if (m_import && unit != m_import->topic()) {
        m_import->leave();
        m_ui->m_importStatusLabel->setText(tr("正在取消导入…"));
        m_ui->m_cancelImportBtn->setEnabled(false);
    }
    m_ui->m_titleLabel->setText(unit ? unit->chatTitle() + tr(" - 对话记录") : tr("对话记录"));
    refresh();
}

// Sets the column count from the current width before reloading, so the first layout uses the
// right grid.
void RecordWidget::refresh()
{
    m_columns = columnCountForWidth(width());
    m_view->setColumnCount(m_columns);
    const QList<MessageRecord *> records = m_topic ? m_topic->records() : QList<MessageRecord *>();
    m_model->setRecords(records);
    // The cards in view are measured, and their pictures asked for, at once.
    m_view->doItemsLayout();
    // The notice shows exactly when the topic has no records, and also when no topic is set.
    m_emptyLabel->setVisible(records.isEmpty());
    placeEmptyNotice();
}

// At the top of the grid, across it.
void RecordWidget::placeEmptyNotice()
{
    const QMargins margins = m_view->gridMargins();
    const QRect area = m_view->viewport()->rect().marginsRemoved(margins);
    m_emptyLabel->setGeometry(area.left(), area.top(), area.width(), m_emptyLabel->sizeHint().height());
}

// The model holds QPointers, so recordAt gives null for a deleted record. A record that still
// exists but is no longer in the topic is also rejected by the contains check, so a stale card
// never acts.
MessageRecord *RecordWidget::belongingRecord(const QModelIndex &index) const
{
    MessageRecord *shown = m_model->recordAt(index.row());
    if (!m_topic || !shown)
        return nullptr;
    const QList<MessageRecord *> records = m_topic->records();
    return records.contains(shown) ? shown : nullptr;
}

// Keeps the topic's order and includes every record whose GUID is marked. Two records that share
// one GUID both count.
QList<MessageRecord *> RecordWidget::recordsMarkedForDelete() const
{
    QList<MessageRecord *> marked;
    if (!m_topic)
        return marked;
    const QList<MessageRecord *> records = m_topic->records();
    for (MessageRecord *record : records) {
        if (m_deleteSelection.contains(record->GUID))
            marked.append(record);
    }
    return marked;
}

// Refreshes only when the column count changes, so a resize that keeps the same count does not
// reload the model.
void RecordWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (columnCountForWidth(width()) != m_columns)
        refresh();
}

// Passes the base result on, so the resize event still reaches the viewport.
bool RecordWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        placeEmptyNotice();
    return QWidget::eventFilter(watched, event);
}

void RecordWidget::onCardActivated(const QModelIndex &index)
{
    if (MessageRecord *record = belongingRecord(index))
        emit recordActivated(record);
}

// Clicking toggles the mark. remove() returns false when the GUID was absent, and only then is it
// inserted. So a first click marks and a second click unmarks.
void RecordWidget::onCardClicked(const QModelIndex &index)
{
    const MessageRecord *record = belongingRecord(index);
    if (!record)
        return;
    const QString guid = record->GUID;
    if (!m_deleteSelection.remove(guid))
        m_deleteSelection.insert(guid);
    // Records sharing a GUID are marked, counted and deleted together.
    m_model->marksChanged(guid);
}

// Uses a full refresh instead of marksChanged, because every card may change at once.
void RecordWidget::setAllSelectedForDelete(bool selected)
{
    if (!m_topic)
        return;
    m_deleteSelection.clear();
    if (selected) {
        const QList<MessageRecord *> records = m_topic->records();
        for (const MessageRecord *record : records)
            m_deleteSelection.insert(record->GUID);
    }
    // The model rereads every record, and the cards are repainted with their new marks.
    refresh();
}

void RecordWidget::setAllParticipating(bool participating)
{
    if (!m_topic)
        return;
    const QList<MessageRecord *> records = m_topic->records();
    for (MessageRecord *record : records)
        record->setIsSelected(participating);
    refresh();
    emit participationEdited();
}

// Ticks every record if any one is off, and unticks them all only when all are on. For an empty
// topic, any_of is false and nothing changes.
void RecordWidget::onSelectAllClicked()
{
    if (!m_topic)
        return;
    const QList<MessageRecord *> records = m_topic->records();
    const bool anyOff =
        std::any_of(records.cbegin(), records.cend(), [](const MessageRecord *record) { return !record->IsSelected; });
    setAllParticipating(anyOff);
}

// Compares the marked count with the topic's record count. With 5 records and 5 marked, all are
// unmarked; with 4 marked, all 5 get marked. The count > 0 guard makes an empty topic mark
// nothing.
void RecordWidget::onSelectAllForDeleteClicked()
{
    if (!m_topic)
        return;
    const int count = m_topic->recordCount();
    const bool allSelected = count > 0 && recordsMarkedForDelete().size() == count;
    setAllSelectedForDelete(!allSelected);
}

// The count in the question counts records, so records that share a GUID are counted separately.
void RecordWidget::onDeleteSelectedClicked()
{
    if (!m_topic)
        return;
    const int count = int(recordsMarkedForDelete().size());
    if (count == 0) {
        QMessageBox::information(this, tr("提示"), tr("请先选择要删除的记录"));
        return;
    }
    const auto answer = QMessageBox::question(this, tr("确认删除"), tr("确定删除选中的 %1 条记录吗？").arg(count),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        deleteSelectedRecords();
}

// Returns how many records were removed, or 0 when there is no topic or nothing is marked.
int RecordWidget::deleteSelectedRecords()
{
    // The box may have been open for a while: the topic is looked at again.
    if (!m_topic)
        return 0;
    // The list is taken again here, so records removed while the box was open are not counted.
    const QList<MessageRecord *> doomed = recordsMarkedForDelete();
    if (doomed.isEmpty())
        return 0;
    // By GUID the topic removes the first record that has it; records sharing a GUID were marked
    // together, so each removal takes one of the marked ones.
    QStringList guids;
    QStringList pictures;
    // Only records with a local image file add a picture to release.
    for (const MessageRecord *record : doomed) {
        guids.append(record->GUID);
        if (!record->LocalImageFile.isEmpty())
            pictures.append(record->LocalImageFile);
    }
    // Removes one record per marked record, after the whole list has been read, so the loop never
    // walks records that are being removed.
    for (const QString &guid : std::as_const(guids))
        m_topic->removeRecord(guid);
    m_deleteSelection.clear();
    // Without a chat manager the records leave only the in-memory topic, and no pictures are
    // released.
    if (m_chatManager) {
        m_chatManager->updateChatUnit(m_topic);
        // Deleted once the save without the records is on disk, unless another record names them.
        m_chatManager->releasePictures(pictures);
    }
    refresh();
    emit recordsChanged();
    return int(doomed.size());
}

// The JSON bytes are built before the save dialog opens, from the records as they are at the
// click.
void RecordWidget::onExportClicked()
{
    if (!m_topic || m_topic->recordCount() == 0)
        return;
    exportTo(tr("导出记录"), tr("JSON 文件 (*.json)"), RecordExchange::recordsToJson(m_topic->records()), false);
}

void RecordWidget::onExportTextClicked()
{
    if (!m_topic || m_topic->recordCount() == 0)
        return;
    exportTo(tr("导出为文本"), tr("文本文件 (*.txt)"), RecordExchange::recordsToText(m_topic->records()).toUtf8(),
             true);
}

// Unlike the JSON and text exports, the Markdown is written after the dialog, so the topic is
// checked again first.
void RecordWidget::onExportMarkdownClicked()
{
    if (!m_topic || m_topic->recordCount() == 0)
        return;
    const QString path = askSavePath(tr("导出为 Markdown"), tr("Markdown 文件 (*.md)"));
    if (path.isEmpty() || !m_topic)
        return;
    const Platform::Result<void> saved =
        writeTopicMarkdown(path, m_topic->chatTitle(), m_topic->records(), pictureFolder());
    reportExport(saved, path, QStringLiteral("导出 Markdown 到 %1").arg(path));
}

// The QPointer m_htmlExport blocks a second HTML export while one is running.
void RecordWidget::onExportHtmlClicked()
{
    if (!m_topic || m_topic->recordCount() == 0 || m_htmlExport)
        return;
    const QString path = askSavePath(tr("导出为网页"), tr("网页文件 (*.html)"));
    // The topic may have gone while the dialog was open.
    if (path.isEmpty() || !m_topic)
        return;
    m_htmlExport = new TopicHtmlExportDialog(m_topic->chatTitle(), m_topic->records(), pictureFolder(), this);
    // The path is captured by value, so the file is written whenever the dialog delivers its HTML.
    connect(m_htmlExport, &TopicHtmlExportDialog::exported, this, [this, path](const QByteArray &html) {
        writeExport(path, html, QStringLiteral("导出网页到 %1").arg(path));
    });
    m_htmlExport->start();
}

// The count is read before the dialog, while m_topic is certainly set. After the dialog only the
// bytes and the count already taken are used.
void RecordWidget::exportTo(const QString &caption, const QString &filter, const QByteArray &bytes, bool text)
{
    const int count = m_topic->recordCount();
    const QString path = askSavePath(caption, filter);
    if (path.isEmpty())
        return;
    writeExport(path, bytes,
                text ? QStringLiteral("导出文本到 %1").arg(path)
                     : QStringLiteral("导出了 %1 条记录到 %2").arg(count).arg(path));
}

QString RecordWidget::pictureFolder() const
{
    return m_chatManager ? m_chatManager->pictureFolder() : QString();
}

// A missing chooser returns an empty path, which every caller treats as a cancel.
QString RecordWidget::askSavePath(const QString &caption, const QString &filter)
{
    return m_options.chooseSaveFile ? m_options.chooseSaveFile(this, caption, filter) : QString();
}

void RecordWidget::writeExport(const QString &path, const QByteArray &bytes, const QString &logLine)
{
    // Bytes as they are: text exports end their lines in LF on every system.
    reportExport(Platform::replaceFileWhole(path, bytes, Platform::FileKind::UserDocument), path, logLine);
}

void RecordWidget::reportExport(const Platform::Result<void> &saved, const QString &path, const QString &logLine)
{
    // A failure is logged with its path and detail, and the person sees only a general message.
    if (!saved) {
        LogStream(m_logger, Logger::Warning, QStringLiteral("导出失败: %1 (%2)")).arg(path).arg(saved.failure().detail);
        QMessageBox::warning(this, tr("错误"), tr("无法写入文件"));
        return;
    }
    LogStream line(m_logger, Logger::Info, logLine);
    QMessageBox::information(this, tr("完成"), tr("导出成功"));
}

// The m_import check, together with the disabled button, allows only one import at a time.
void RecordWidget::onImportClicked()
{
    if (!m_topic || m_import)
        return;
    const QString path =
        m_options.chooseOpenFile ? m_options.chooseOpenFile(this, tr("导入记录"), tr("JSON 文件 (*.json)")) : QString();
    // The topic may have gone while the dialog was open.
    if (path.isEmpty() || !m_topic)
        return;
    startImport(path);
}

void RecordWidget::startImport(const QString &path)
{
    m_import =
        new RecordImport(path, {m_options.importLimitBytes, m_options.importMaxRecords}, m_topic, m_chatManager, this);
    m_importPath = path;
    connect(m_import, &RecordImport::progressed, this, &RecordWidget::showImportProgress);
    connect(m_import, &RecordImport::finished, this, &RecordWidget::finishImport);

    m_ui->m_importStatusLabel->setText(tr("正在读取导入文件…"));
    // A 0..0 range shows a busy bar until the first progress report arrives.
    m_ui->m_importProgress->setRange(0, 0);
    m_ui->m_cancelImportBtn->setEnabled(true);
    m_ui->m_importPanel->show();
    m_ui->m_importBtn->setEnabled(false);
}

// In the Making stage the bar counts records. In the reading stage it counts bytes, scaled to
// 0..1000 so large sizes fit an int. For example, 3 MiB done of 12 MiB gives 3145728 * 1000 /
// 12582912 = 250.
void RecordWidget::showImportProgress(const RecordImport::Progress &progress)
{
    QProgressBar *bar = m_ui->m_importProgress;
    QLabel *status = m_ui->m_importStatusLabel;
    if (progress.stage == RecordImport::Progress::Making) {
        bar->setRange(0, int(progress.total));
        bar->setValue(int(progress.done));
        status->setText(tr("正在添加记录（%1 / %2）").arg(progress.done).arg(progress.total));
        return;
    }
    const auto megabytes = [](qint64 bytes) { return QString::number(bytes / (1024.0 * 1024.0), 'f', 1); };
    if (progress.total > 0) {
        bar->setRange(0, 1000);
        // The qMin cap keeps the bar at 1000 even if more bytes are read than the announced total.
        bar->setValue(int(qMin<qint64>(1000, progress.done * 1000 / progress.total)));
        status->setText(tr("正在读取导入文件（%1 / %2 MB）").arg(megabytes(progress.done), megabytes(progress.total)));
    } else {
        // When the total size is unknown, the bar stays busy and only the amount read is shown.
        bar->setRange(0, 0);
        status->setText(tr("正在读取导入文件（已读取 %1 MB）").arg(megabytes(progress.done)));
    }
}

void RecordWidget::onCancelImportClicked()
{
    if (!m_import)
        return;
    // The import still ends through finishImport, which hides the panel.
    m_import->cancel();
    m_ui->m_importStatusLabel->setText(tr("正在取消导入…"));
    m_ui->m_cancelImportBtn->setEnabled(false);
}

void RecordWidget::finishImport(const RecordImport::Result &result)
{
    // m_import is nulled first, so isImporting turns false and the import button works again. The
    // object is deleted later because this slot runs from its own signal.
    std::exchange(m_import, nullptr)->deleteLater();
    m_ui->m_importPanel->hide();
    m_ui->m_importBtn->setEnabled(true);

    // The boxes below wait for the person; the tab may be gone when they close.
    const QPointer<RecordWidget> self(this);
    // The message boxes run their own event loop, and the tab may be destroyed meanwhile.
    // importFinished is emitted only if self still points to it.
    const auto tell = [this, self](QMessageBox::Icon icon, const QString &title, const QString &text) {
        if (icon == QMessageBox::Information)
            QMessageBox::information(this, title, text);
        else
            QMessageBox::warning(this, title, text);
        if (self)
            emit importFinished();
    };

    switch (result.status) {
    case RecordImport::Result::Imported:
        break;
    // A cancel shows no box, so importFinished is emitted straight away.
    case RecordImport::Result::Cancelled:
        LogStream(m_logger, Logger::Info, QStringLiteral("已取消导入: %1")).arg(m_importPath);
        emit importFinished();
        return;
    case RecordImport::Result::TopicLeft:
        LogStream(m_logger, Logger::Warning, QStringLiteral("导入期间话题已删除或切换，未导入: %1")).arg(m_importPath);
        tell(QMessageBox::Warning, tr("提示"), tr("导入期间话题已删除或切换，未导入任何记录"));
        return;
    case RecordImport::Result::NoRecords:
        tell(QMessageBox::Warning, tr("错误"), tr("未找到可导入的记录"));
        return;
    case RecordImport::Result::NotRecords:
        tell(QMessageBox::Warning, tr("错误"), tr("文件内容不是记录数组"));
        return;
    case RecordImport::Result::TooLarge:
        // The limit is shown in whole MiB. For example, a limit of 67108864 bytes shows as 64.
        tell(QMessageBox::Warning, tr("错误"),
             tr("文件过大（超过 %1 MB），未导入").arg(m_options.importLimitBytes / (1024 * 1024)));
        return;
    case RecordImport::Result::CannotRead:
        LogStream(m_logger, Logger::Warning, QStringLiteral("无法读取导入文件: %1 (%2)"))
            .arg(m_importPath)
            .arg(result.error);
        tell(QMessageBox::Warning, tr("错误"), tr("无法打开文件"));
        return;
    }

    // Only a successful import reaches this point. The grid is reloaded before the summary box
    // opens, so the new cards are already visible behind it.
    refresh();
    const RecordImportNotice notice = RecordImportNotice::of(result, m_options.importMaxRecords);
    LogStream(m_logger, notice.warning ? Logger::Warning : Logger::Info, notice.logLine);
    tell(notice.warning ? QMessageBox::Warning : QMessageBox::Information, notice.title, notice.text);
}
