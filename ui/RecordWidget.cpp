#include "ui/RecordWidget.h"

#include "ui_RecordWidget.h"

#include "app/logging/LogStream.h"
#include "app/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "ui/RecordCard.h"
#include "ui/RecordExchange.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QJsonObject>
#include <QLayoutItem>
#include <QMessageBox>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace {

// Columns past the widest grid keep their stretch cleared.
constexpr int kLastStretchColumn = 7;
// Rows added at a time while the grid scrolls.
constexpr int kBatchRows = 4;

} // namespace

RecordWidget::Options RecordWidget::defaultOptions()
{
    Options options;
    options.chooseSaveFile = [](QWidget *parent, const QString &caption, const QString &filter) {
        return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
    };
    options.chooseOpenFile = [](QWidget *parent, const QString &caption, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
    };
    options.importLimitBytes = RecordExchange::kImportLimitBytes;
    return options;
}

RecordWidget::RecordWidget(Logger *logger, ChatManager *chatManager, QWidget *parent, Options options)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::RecordWidget>())
    , m_logger(logger)
    , m_chatManager(chatManager)
    , m_options(std::move(options))
{
    m_ui->setupUi(this);

    connect(m_ui->m_selectAllBtn, &QPushButton::clicked, this, &RecordWidget::onSelectAllClicked);
    connect(m_ui->m_selectAllForDeleteBtn, &QPushButton::clicked, this, &RecordWidget::onSelectAllForDeleteClicked);
    connect(m_ui->m_deleteSelectedBtn, &QPushButton::clicked, this, &RecordWidget::onDeleteSelectedClicked);
    connect(m_ui->m_importBtn, &QPushButton::clicked, this, &RecordWidget::onImportClicked);
    connect(m_ui->m_exportBtn, &QPushButton::clicked, this, &RecordWidget::onExportClicked);
    connect(m_ui->m_exportTextBtn, &QPushButton::clicked, this, &RecordWidget::onExportTextClicked);

    connect(m_ui->m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &RecordWidget::fillToView);
    m_ui->m_scrollArea->viewport()->installEventFilter(this);
}

RecordWidget::~RecordWidget() = default;

int RecordWidget::columnCountForWidth(int width)
{
    if (width >= 1200)
        return 4;
    if (width >= 900)
        return 3;
    if (width >= 600)
        return 2;
    return 1;
}

void RecordWidget::setChatUnit(MChatUnit *unit)
{
    if (unit != m_topic)
        m_deleteSelection.clear();
    m_topic = unit;
    m_ui->m_titleLabel->setText(unit ? unit->chatTitle() + tr(" - 对话记录") : tr("对话记录"));
    refresh();
}

void RecordWidget::refresh()
{
    QList<RecordCard *> pool;
    QGridLayout *grid = m_ui->m_cardLayout;
    while (QLayoutItem *item = grid->takeAt(0)) {
        if (auto *card = qobject_cast<RecordCard *>(item->widget()))
            pool.append(card);
        delete item;
    }
    m_cards.clear();

    m_columns = columnCountForWidth(width());
    for (int column = 0; column <= kLastStretchColumn; ++column)
        grid->setColumnStretch(column, column < m_columns ? 1 : 0);
    // Setting a stretch adds rows to the grid, so only rows in use are cleared: the grid keeps its
    // size across refreshes instead of growing with each one.
    for (int row = 0; row < grid->rowCount(); ++row)
        grid->setRowStretch(row, 0);

    const int count = m_topic ? m_topic->recordCount() : 0;
    if (count == 0) {
        m_ui->m_emptyLabel->show();
        grid->addWidget(m_ui->m_emptyLabel, 0, 0, 1, m_columns);
    } else {
        m_ui->m_emptyLabel->hide();
        // The first cards reuse the old ones; the rest follow as the grid scrolls.
        const int first = qMin(count, m_columns * kBatchRows);
        const QList<MessageRecord *> records = m_topic->records();
        for (int i = 0; i < first; ++i) {
            RecordCard *card = takeCard(pool);
            card->setRecord(records.at(i), i + 1);
            markCardSelected(card, records.at(i));
            grid->addWidget(card, i / m_columns, i % m_columns);
            card->show();
            m_cards.append(card);
        }
        grid->setRowStretch((first + m_columns - 1) / m_columns, 1);
    }

    for (RecordCard *card : std::as_const(pool)) {
        // Hidden at once so that no stale card shows until the deferred deletion runs.
        card->hide();
        card->deleteLater();
    }
    fillToView();
}

RecordCard *RecordWidget::takeCard(QList<RecordCard *> &pool)
{
    if (!pool.isEmpty())
        return pool.takeFirst();
    auto *card = new RecordCard(m_ui->m_cardContainer);
    card->installEventFilter(this);
    connect(card->participateCheck(), &QCheckBox::toggled, this, [this, card](bool checked) {
        if (MessageRecord *record = belongingRecord(card->recordKey()))
            record->setIsSelected(checked);
    });
    return card;
}

void RecordWidget::appendCards(int count)
{
    if (!m_topic)
        return;
    QGridLayout *grid = m_ui->m_cardLayout;
    const QList<MessageRecord *> records = m_topic->records();
    const int from = int(m_cards.size());
    const int to = qMin(int(records.size()), from + count);
    if (to <= from)
        return;
    grid->setRowStretch((from + m_columns - 1) / m_columns, 0);
    QList<RecordCard *> none;
    for (int i = from; i < to; ++i) {
        RecordCard *card = takeCard(none);
        card->setRecord(records.at(i), i + 1);
        markCardSelected(card, records.at(i));
        grid->addWidget(card, i / m_columns, i % m_columns);
        card->show();
        m_cards.append(card);
    }
    grid->setRowStretch((to + m_columns - 1) / m_columns, 1);
}

// Builds cards until the grid reaches one screen below what is in view.
void RecordWidget::fillToView()
{
    if (!m_topic)
        return;
    const QWidget *viewport = m_ui->m_scrollArea->viewport();
    const int wanted = m_ui->m_scrollArea->verticalScrollBar()->value() + 2 * viewport->height();
    QGridLayout *grid = m_ui->m_cardLayout;
    while (m_cards.size() < m_topic->recordCount()) {
        const int height =
            grid->hasHeightForWidth() ? grid->heightForWidth(viewport->width()) : grid->sizeHint().height();
        if (height >= wanted)
            break;
        appendCards(m_columns * kBatchRows);
    }
}

void RecordWidget::markCardSelected(RecordCard *card, const MessageRecord *record)
{
    card->setMarked(m_deleteSelection.contains(record->GUID));
}

QList<RecordCard *> RecordWidget::collectCards() const
{
    QList<RecordCard *> cards;
    const QGridLayout *grid = m_ui->m_cardLayout;
    for (int i = 0; i < grid->count(); ++i) {
        if (auto *card = qobject_cast<RecordCard *>(grid->itemAt(i)->widget()))
            cards.append(card);
    }
    return cards;
}

MessageRecord *RecordWidget::belongingRecord(quint64 key) const
{
    if (!m_topic || key == 0)
        return nullptr;
    const QList<MessageRecord *> records = m_topic->records();
    for (MessageRecord *record : records) {
        if (quint64(quintptr(record)) == key)
            return record;
    }
    return nullptr;
}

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

void RecordWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (columnCountForWidth(width()) != m_columns)
        refresh();
}

bool RecordWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->m_scrollArea->viewport()) {
        if (event->type() == QEvent::Resize)
            fillToView();
        return QWidget::eventFilter(watched, event);
    }
    auto *card = qobject_cast<RecordCard *>(watched);
    if (!card)
        return QWidget::eventFilter(watched, event);

    if (event->type() == QEvent::MouseButtonDblClick) {
        if (MessageRecord *record = belongingRecord(card->recordKey())) {
            emit recordActivated(record);
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (MessageRecord *record = belongingRecord(card->recordKey())) {
            if (!m_deleteSelection.remove(record->GUID))
                m_deleteSelection.insert(record->GUID);
            // Records sharing a GUID are marked, counted and deleted together.
            for (RecordCard *each : collectCards()) {
                if (const MessageRecord *shown = belongingRecord(each->recordKey());
                    shown && shown->GUID == record->GUID)
                    markCardSelected(each, shown);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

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
}

void RecordWidget::onSelectAllClicked()
{
    if (!m_topic)
        return;
    const QList<MessageRecord *> records = m_topic->records();
    const bool anyOff =
        std::any_of(records.cbegin(), records.cend(), [](const MessageRecord *record) { return !record->IsSelected; });
    setAllParticipating(anyOff);
}

void RecordWidget::onSelectAllForDeleteClicked()
{
    if (!m_topic)
        return;
    const int count = m_topic->recordCount();
    const bool allSelected = count > 0 && recordsMarkedForDelete().size() == count;
    setAllSelectedForDelete(!allSelected);
}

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

int RecordWidget::deleteSelectedRecords()
{
    // The box may have been open for a while: the topic is looked at again.
    if (!m_topic)
        return 0;
    const QList<MessageRecord *> doomed = recordsMarkedForDelete();
    if (doomed.isEmpty())
        return 0;
    // By GUID the topic removes the first record that has it; records sharing a GUID were marked
    // together, so each removal takes one of the marked ones.
    QStringList guids;
    for (const MessageRecord *record : doomed)
        guids.append(record->GUID);
    for (const QString &guid : std::as_const(guids))
        m_topic->removeRecord(guid);
    m_deleteSelection.clear();
    if (m_chatManager)
        m_chatManager->updateChatUnit(m_topic);
    refresh();
    emit recordsChanged();
    return int(doomed.size());
}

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

void RecordWidget::exportTo(const QString &caption, const QString &filter, const QByteArray &bytes, bool text)
{
    const int count = m_topic->recordCount();
    const QString path = m_options.chooseSaveFile ? m_options.chooseSaveFile(this, caption, filter) : QString();
    if (path.isEmpty())
        return;
    const RecordExchange::FileResult saved =
        RecordExchange::saveFile(path, bytes, text ? QIODevice::Text : QIODevice::OpenMode());
    if (!saved.ok) {
        LogStream(m_logger, Logger::Warning, QStringLiteral("导出失败: %1 (%2)")).arg(path).arg(saved.error);
        QMessageBox::warning(this, tr("错误"), tr("无法写入文件"));
        return;
    }
    if (text)
        LogStream(m_logger, Logger::Info, QStringLiteral("导出文本到 %1")).arg(path);
    else
        LogStream(m_logger, Logger::Info, QStringLiteral("导出了 %1 条记录到 %2")).arg(count).arg(path);
    QMessageBox::information(this, tr("完成"), tr("导出成功"));
}

void RecordWidget::onImportClicked()
{
    if (!m_topic)
        return;
    const QString path =
        m_options.chooseOpenFile ? m_options.chooseOpenFile(this, tr("导入记录"), tr("JSON 文件 (*.json)")) : QString();
    // The topic may have gone while the dialog was open.
    if (path.isEmpty() || !m_topic)
        return;

    const RecordExchange::ReadResult read = RecordExchange::readFile(path, m_options.importLimitBytes);
    switch (read.status) {
    case RecordExchange::ReadResult::Ok:
        break;
    case RecordExchange::ReadResult::TooLarge:
        QMessageBox::warning(this, tr("错误"),
                             tr("文件过大（超过 %1 MB），未导入").arg(m_options.importLimitBytes / (1024 * 1024)));
        return;
    case RecordExchange::ReadResult::CannotOpen:
    case RecordExchange::ReadResult::CannotRead:
        LogStream(m_logger, Logger::Warning, QStringLiteral("无法读取导入文件: %1 (%2)")).arg(path).arg(read.error);
        QMessageBox::warning(this, tr("错误"), tr("无法打开文件"));
        return;
    }

    const int result = importRecordsJson(read.bytes);
    if (result == -1)
        QMessageBox::warning(this, tr("错误"), tr("文件内容不是记录数组"));
    else if (result == -2)
        QMessageBox::warning(this, tr("错误"), tr("未找到可导入的记录"));
    else
        QMessageBox::information(this, tr("完成"), tr("已导入 %1 条记录").arg(result));
}

int RecordWidget::importRecordsJson(const QByteArray &bytes)
{
    if (!m_topic)
        return -1;
    const RecordExchange::Parsed parsed = RecordExchange::parseImport(bytes);
    if (!parsed.ok)
        return -1;

    QSet<QString> guids;
    const QList<MessageRecord *> existing = m_topic->records();
    for (const MessageRecord *record : existing)
        guids.insert(record->GUID);

    int imported = 0;
    for (const QJsonValue &value : parsed.records) {
        if (!value.isObject())
            continue;
        auto *record = new MessageRecord(m_topic);
        record->fromExportJson(value.toObject());
        if (record->GUID.isEmpty() || guids.contains(record->GUID))
            record->setGuid(QUuid::createUuid().toString(QUuid::WithoutBraces));
        guids.insert(record->GUID);
        m_topic->addRecord(record);
        ++imported;
    }
    if (imported == 0)
        return -2;
    if (m_chatManager)
        m_chatManager->updateChatUnit(m_topic);
    refresh();
    LogStream(m_logger, Logger::Info, QStringLiteral("导入了 %1 条记录")).arg(imported);
    return imported;
}
