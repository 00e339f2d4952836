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
#include <QLayoutItem>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

// Columns past the widest grid keep their stretch cleared.
constexpr int kLastStretchColumn = 7;
// Rows of cards built at once when a topic is shown; more follow as the grid scrolls.
constexpr int kFirstRows = 3;
// Spare cards kept for reuse after a refresh.
constexpr int kSpareCards = 120;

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
    options.importMaxRecords = RecordExchange::kImportMaxRecords;
    return options;
}

RecordWidget::RecordWidget(Logger *logger, ChatManager *chatManager, QWidget *parent, Options options)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::RecordWidget>())
    , m_logger(logger)
    , m_chatManager(chatManager)
    , m_options(std::move(options))
    , m_thumbnails(new RemoteThumbnails(this, m_options.thumbnailLimits))
{
    m_ui->setupUi(this);

    connect(m_ui->m_selectAllBtn, &QPushButton::clicked, this, &RecordWidget::onSelectAllClicked);
    connect(m_ui->m_selectAllForDeleteBtn, &QPushButton::clicked, this, &RecordWidget::onSelectAllForDeleteClicked);
    connect(m_ui->m_deleteSelectedBtn, &QPushButton::clicked, this, &RecordWidget::onDeleteSelectedClicked);
    connect(m_ui->m_importBtn, &QPushButton::clicked, this, &RecordWidget::onImportClicked);
    connect(m_ui->m_exportBtn, &QPushButton::clicked, this, &RecordWidget::onExportClicked);
    connect(m_ui->m_exportTextBtn, &QPushButton::clicked, this, &RecordWidget::onExportTextClicked);
    connect(m_ui->m_cancelImportBtn, &QPushButton::clicked, this, &RecordWidget::onCancelImportClicked);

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
    if (m_import && unit != m_import->topic()) {
        m_import->leave();
        m_ui->m_importStatusLabel->setText(tr("正在取消导入…"));
        m_ui->m_cancelImportBtn->setEnabled(false);
    }
    m_ui->m_titleLabel->setText(unit ? unit->chatTitle() + tr(" - 对话记录") : tr("对话记录"));
    refresh();
}

void RecordWidget::refresh()
{
    QGridLayout *grid = m_ui->m_cardLayout;
    const QList<MessageRecord *> records = m_topic ? m_topic->records() : QList<MessageRecord *>();
    const int count = int(records.size());
    const int columns = columnCountForWidth(width());
    // Cards keep their cells when the column count stays: the grid then keeps what it measured.
    const bool replaceAll = columns != m_columns;
    m_columns = columns;

    // Built cards are filled again for the records in their places; cards beyond the records go
    // to the spare list.
    const int keep = qMin(int(m_cards.size()), count);
    const QSet<QWidget *> extras(m_cards.cbegin() + keep, m_cards.cend());
    QWidget *container = m_ui->m_cardContainer;
    // Many cards hidden one by one would each repaint their place.
    const bool quiet = extras.size() > 1;
    if (quiet)
        container->setUpdatesEnabled(false);
    for (int i = grid->count() - 1; i >= 0; --i) {
        QWidget *widget = grid->itemAt(i)->widget();
        if (replaceAll || widget == m_ui->m_emptyLabel || extras.contains(widget))
            delete grid->takeAt(i);
    }
    for (int i = keep; i < m_cards.size(); ++i) {
        m_cards.at(i)->hide();
        m_spareCards.append(m_cards.at(i));
    }
    m_cards.resize(keep);

    for (int column = 0; column <= kLastStretchColumn; ++column)
        grid->setColumnStretch(column, column < m_columns ? 1 : 0);
    // Setting a stretch adds rows to the grid, so only rows in use are cleared: the grid keeps its
    // size across refreshes instead of growing with each one.
    for (int row = 0; row < grid->rowCount(); ++row)
        grid->setRowStretch(row, 0);

    if (count == 0) {
        m_ui->m_emptyLabel->show();
        grid->addWidget(m_ui->m_emptyLabel, 0, 0, 1, m_columns);
    } else {
        m_ui->m_emptyLabel->hide();
        for (int i = 0; i < keep; ++i) {
            RecordCard *card = m_cards.at(i);
            card->setRecord(records.at(i), i + 1);
            markCardSelected(card, records.at(i));
            if (replaceAll)
                grid->addWidget(card, i / m_columns, i % m_columns);
        }
        // The cards stay at the top.
        grid->setRowStretch((keep + m_columns - 1) / m_columns, 1);
        appendCards(m_columns * kFirstRows - keep);
        fillToView();
    }

    // A long topic seen earlier leaves many spare cards: beyond a screenful or two they go.
    while (m_spareCards.size() > kSpareCards)
        m_spareCards.takeLast()->deleteLater();
    if (quiet)
        container->setUpdatesEnabled(true);
}

RecordCard *RecordWidget::takeCard()
{
    if (!m_spareCards.isEmpty())
        return m_spareCards.takeLast();
    auto *card = new RecordCard(m_ui->m_cardContainer, m_thumbnails);
    card->installEventFilter(this);
    connect(card->participateCheck(), &QCheckBox::toggled, this, [this, card](bool checked) {
        if (MessageRecord *record = belongingRecord(card))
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
    // Showing a card lays out its visible parent at once; with the grid switched off, the whole
    // batch is laid out once afterwards instead of once per card.
    grid->setEnabled(false);
    for (int i = from; i < to; ++i) {
        RecordCard *card = takeCard();
        card->setRecord(records.at(i), i + 1);
        markCardSelected(card, records.at(i));
        grid->addWidget(card, i / m_columns, i % m_columns);
        card->show();
        m_cards.append(card);
    }
    grid->setEnabled(true);
    // The cards stay at the top.
    grid->setRowStretch((to + m_columns - 1) / m_columns, 1);
    grid->invalidate();
}

// Builds cards until the grid reaches well below what is in view.
void RecordWidget::fillToView()
{
    if (!m_topic || m_cards.size() >= m_topic->recordCount())
        return;
    const QWidget *viewport = m_ui->m_scrollArea->viewport();
    const QScrollBar *bar = m_ui->m_scrollArea->verticalScrollBar();
    // Cards are only ever added, so a scroll range that already reaches far enough is the answer;
    // otherwise the grid is measured at the width it will get. Once the person scrolls, several
    // screens are built at a time, so that the grid is laid out again less often.
    if (bar->maximum() + viewport->height() >= bar->value() + viewport->height() * 3 / 2)
        return;
    const int wanted = bar->value() + viewport->height() * (bar->value() > 0 ? 4 : 2);
    QGridLayout *grid = m_ui->m_cardLayout;
    const auto gridHeight = [grid, viewport] {
        const int height = grid->totalHeightForWidth(viewport->width());
        return height >= 0 ? height : grid->totalSizeHint().height();
    };
    bool appended = false;
    while (m_cards.size() < m_topic->recordCount()) {
        const int height = gridHeight();
        if (height >= wanted)
            break;
        const int rows = int(m_cards.size() + m_columns - 1) / m_columns;
        const int rowHeight = qMax(1, rows > 0 ? height / rows : 1);
        const int moreRows = qMax(1, (wanted - height + rowHeight - 1) / rowHeight);
        appendCards(moreRows * m_columns);
        appended = true;
    }
    // The container takes its new height before the grid lays out again. Laid out at the old
    // height first, every card would be squeezed and then stretched back: work for each card.
    if (appended)
        m_ui->m_cardContainer->resize(viewport->width(), qMax(viewport->height(), gridHeight()));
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

MessageRecord *RecordWidget::belongingRecord(const RecordCard *card) const
{
    const MessageRecord *shown = card->record();
    if (!m_topic || !shown)
        return nullptr;
    const QList<MessageRecord *> records = m_topic->records();
    const auto found = std::find(records.cbegin(), records.cend(), shown);
    return found != records.cend() ? *found : nullptr;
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
        if (MessageRecord *record = belongingRecord(card)) {
            emit recordActivated(record);
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (const MessageRecord *record = belongingRecord(card)) {
            const QString guid = record->GUID;
            if (!m_deleteSelection.remove(guid))
                m_deleteSelection.insert(guid);
            // Records sharing a GUID are marked, counted and deleted together.
            const QList<MessageRecord *> records = m_topic->records();
            const QSet<const MessageRecord *> belonging(records.cbegin(), records.cend());
            for (RecordCard *each : collectCards()) {
                if (const MessageRecord *shown = each->record(); belonging.contains(shown) && shown->GUID == guid)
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
    m_ui->m_importProgress->setRange(0, 0);
    m_ui->m_cancelImportBtn->setEnabled(true);
    m_ui->m_importPanel->show();
    m_ui->m_importBtn->setEnabled(false);
}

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
        bar->setValue(int(qMin<qint64>(1000, progress.done * 1000 / progress.total)));
        status->setText(tr("正在读取导入文件（%1 / %2 MB）").arg(megabytes(progress.done), megabytes(progress.total)));
    } else {
        bar->setRange(0, 0);
        status->setText(tr("正在读取导入文件（已读取 %1 MB）").arg(megabytes(progress.done)));
    }
}

void RecordWidget::onCancelImportClicked()
{
    if (!m_import)
        return;
    m_import->cancel();
    m_ui->m_importStatusLabel->setText(tr("正在取消导入…"));
    m_ui->m_cancelImportBtn->setEnabled(false);
}

void RecordWidget::finishImport(const RecordImport::Result &result)
{
    std::exchange(m_import, nullptr)->deleteLater();
    m_ui->m_importPanel->hide();
    m_ui->m_importBtn->setEnabled(true);

    // The boxes below wait for the person; the tab may be gone when they close.
    const QPointer<RecordWidget> self(this);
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
        tell(QMessageBox::Warning, tr("错误"),
             tr("文件过大（超过 %1 MB），未导入").arg(m_options.importLimitBytes / (1024 * 1024)));
        return;
    case RecordImport::Result::CannotOpen:
    case RecordImport::Result::CannotRead:
        LogStream(m_logger, Logger::Warning, QStringLiteral("无法读取导入文件: %1 (%2)"))
            .arg(m_importPath)
            .arg(result.error);
        tell(QMessageBox::Warning, tr("错误"), tr("无法打开文件"));
        return;
    }

    refresh();
    if (result.inFile > result.imported) {
        LogStream(m_logger, Logger::Warning, QStringLiteral("导入了 %1 条记录（文件中有 %2 条，超过上限 %3 条）"))
            .arg(result.imported)
            .arg(result.inFile)
            .arg(m_options.importMaxRecords);
        tell(QMessageBox::Warning, tr("提示"),
             tr("文件中有 %1 条记录，超过上限 %2 条，只导入前 %2 条")
                 .arg(result.inFile)
                 .arg(m_options.importMaxRecords));
        return;
    }
    LogStream(m_logger, Logger::Info, QStringLiteral("导入了 %1 条记录")).arg(result.imported);
    tell(QMessageBox::Information, tr("完成"), tr("已导入 %1 条记录").arg(result.imported));
}
