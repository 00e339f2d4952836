/*
 * Builds the overview page from its designer form and wires three tabs: settings fields that write
 * into AppSettings, a create form that turns a trimmed name into a chat unit, and a grid of
 * QGroupBox tiles, one per row of a pinned-first proxy of the topic model. Inserts, removes and
 * data changes update the tile list in place, while moves, layout changes, resets and a new column
 * count rebuild it whole; each of these that touches tiles ends in placeTiles. Each tile holds its
 * topic's GUID as a property, and the event filter turns clicks into the selection and double
 * clicks into topicOpened.
 */
#include "ui/overview/OverviewWidget.h"
#include "ui/common/GridColumns.h"

#include "ui_OverviewWidget.h"

#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/TopicListModel.h"
#include "chat/TopicOrder.h"
#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "services/AppSettings.h"
#include "toolkitui/ChoiceViewContract.h"
#include "toolkitui/ThemeManager.h"
#include "ui/common/ElidedLabel.h"
#include "ui/overview/FontSizeChoice.h"
#include "ui/overview/TopicNameDialog.h"
#include "ui/overview/TopicPins.h"
#include "webview/ViewFactory.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QMessageBox>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

namespace {

// The dynamic property that holds a tile's topic GUID; the event filter and markSelectedTiles read
// it back.
const char *const kTopicGuidProperty = "topicGuid";
// Every tile gets this object name so that markSelectedTiles can find all of them with
// findChildren.
const QString kTileName = QStringLiteral("topicCard");
// Data of the fallback effort item, chosen when the stored default matches no item.
const QString kNormalEffort = QStringLiteral("normal");
// Columns past the widest grid keep their stretch cleared.
constexpr int kLastStretchColumn = 7;
// In pixels.
constexpr int kCreateFormWidth = 520;

// A polished widget does not restyle when a dynamic property such as role or selected changes;
// unpolishing and polishing again makes the style sheet read it anew.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

OverviewWidget::OverviewWidget(Logger *logger, AppSettings *settings, ChatManager *chatManager, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::OverviewWidget>())
    , m_logger(logger)
    , m_settings(settings)
    , m_chatManager(chatManager)
{
    m_ui->setupUi(this);
    // Must run before the roles list below, which styles m_effortChoice; until this call that
    // pointer is null.
    setUpEffortChoice();
    // Plain text, so an account name with markup in it shows as typed.
    m_ui->m_stAccountLabel->setTextFormat(Qt::PlainText);

    // The form already polished some of these while it was built, so each one is polished again.
    const std::pair<QWidget *, const char *> roles[] = {
        {this, "page"},
        {m_ui->m_stAccountLabel, "metaSecondary"},
        {m_ui->m_stLogoutBtn, "dangerOutline"},
        {m_ui->m_stEffortContainer, "bare"},
        {m_effortChoice, "bare"},
    };
    for (const auto &[widget, role] : roles) {
        widget->setProperty("role", QString::fromLatin1(role));
        repolish(widget);
    }

    // Filled before connectControls, so loading the stored values does not trigger the textChanged
    // writes and saves.
    m_ui->m_stServerEdit->setText(m_settings->serverAddress());
    m_ui->m_stAuthEdit->setText(m_settings->authName());
    m_ui->m_stThemeCheck->setChecked(m_settings->isDarkTheme());
    // The name field keeps one readable width in the middle of the page, however wide the window.
    m_ui->m_ctFormContainer->setFixedWidth(kCreateFormWidth);
    m_ui->createTopicLayout->setAlignment(m_ui->m_ctFormContainer, Qt::AlignHCenter);

    m_ui->m_stServerEdit->setMinimumHeight(40);
    m_ui->m_stAuthEdit->setMinimumHeight(40);
    m_ui->m_stThemeCheck->setMinimumHeight(36);
    // The text size row goes below the fields the form already has.
    auto *fontSize = new FontSizeChoice(m_ui->m_settingsTab);
    auto *fontSizeLabel = new QLabel(tr("字体大小:"), m_ui->m_settingsTab);
    fontSizeLabel->setBuddy(fontSize);
    // rowCount() is the next free row for the label; once the label is in, rowCount() - 1 is that
    // same row. With rows 0 to 3 in use, both land on row 4.
    m_ui->stFieldsLayout->addWidget(fontSizeLabel, m_ui->stFieldsLayout->rowCount(), 0);
    m_ui->stFieldsLayout->addWidget(fontSize, m_ui->stFieldsLayout->rowCount() - 1, 1);

    connectControls();
    followTopics();
}

OverviewWidget::~OverviewWidget() = default;

void OverviewWidget::setUpEffortChoice()
{
    // The choice view is parented to the container and then put into its own zero-margin layout
    // below.
    m_effortChoice = createChoiceView(m_logger, m_ui->m_stEffortContainer);
    m_effortChoice->setObjectName(QStringLiteral("globalEffortChoice"));
    m_effortChoice->setTitle(tr("选择全局思考等级"));

    auto *box = new QVBoxLayout(m_ui->m_stEffortContainer);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_effortChoice);
    m_ui->m_stEffortContainer->setMinimumWidth(180);
    m_effortChoice->setMinimumHeight(40);
    // The combo box inside expands; the row keeps its height when the page grows.
    m_ui->m_stEffortContainer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_effortChoice->addItem(tr("关闭思考(close)"), QStringLiteral("close"));
    m_effortChoice->addItem(tr("轻量(low)"), QStringLiteral("low"));
    m_effortChoice->addItem(tr("正常(normal)"), kNormalEffort);
    m_effortChoice->addItem(tr("最强(max)"), QStringLiteral("max"));

    // Chosen before the connection exists: an unknown stored value shows "normal" but stays stored.
    int index = m_effortChoice->findData(m_settings->defaultEffort());
    if (index < 0)
        index = m_effortChoice->findData(kNormalEffort);
    m_effortChoice->setCurrentIndex(index);
}

void OverviewWidget::connectControls()
{
    // Stores the item's data ("close", "low", "normal" or "max"), not its translated label.
    connect(m_effortChoice, &ToolkitUI::ChoiceViewContract::currentIndexChanged, this,
            [this](int) { m_settings->setDefaultEffort(m_effortChoice->currentData().toString()); });
    connect(m_ui->m_stThemeCheck, &QCheckBox::toggled, this, &OverviewWidget::applyTheme);
    // Each keystroke updates the settings in memory; writing them to disk waits for
    // editingFinished.
    connect(m_ui->m_stServerEdit, &QLineEdit::textChanged, m_settings, &AppSettings::setServerAddress);
    connect(m_ui->m_stAuthEdit, &QLineEdit::textChanged, m_settings, &AppSettings::setAuthName);
    const auto save = [this] { m_settings->save(); };
    connect(m_ui->m_stServerEdit, &QLineEdit::editingFinished, this, save);
    connect(m_ui->m_stAuthEdit, &QLineEdit::editingFinished, this, save);
    // The confirm button is enabled only while the trimmed name is non-empty.
    disableWhileBlank(m_ui->m_ctNameEdit, m_ui->m_ctConfirmBtn);
    connect(m_ui->m_ctConfirmBtn, &QPushButton::clicked, this, &OverviewWidget::createTopic);
    connect(m_ui->m_ctNameEdit, &QLineEdit::returnPressed, this, &OverviewWidget::createTopic);
    connect(m_ui->m_mtRenameBtn, &QPushButton::clicked, this, &OverviewWidget::renameSelectedTopic);
    connect(m_ui->m_mtDeleteBtn, &QPushButton::clicked, this, &OverviewWidget::deleteSelectedTopic);
    m_pinButton = new TopicPinButton(m_chatManager, m_ui->m_manageTab);
    // The pin button goes right after the delete button in the button row.
    m_ui->mtBtnLayout->insertWidget(m_ui->mtBtnLayout->indexOf(m_ui->m_mtDeleteBtn) + 1, m_pinButton);
    connect(m_ui->m_mtRefreshBtn, &QPushButton::clicked, this, &OverviewWidget::refreshTopics);
    connect(m_ui->m_stLogoutBtn, &QPushButton::clicked, this, &OverviewWidget::logoutRequested);
}

int OverviewWidget::columnCountForWidth(int width)
{
    return gridColumnsForWidth(width);
}

// Whichever page changed the store, the tiles show it: a pin (also one from the drawer) reorders
// them, a rename or a pin makes its tile anew.
void OverviewWidget::followTopics()
{
    m_topics = new PinnedFirstTopics(m_chatManager ? m_chatManager->topicModel() : nullptr, this);
    // Inserts, removals and data changes report rows first..last, which match the same positions
    // in m_tiles, so they are handled in place; moves, layout changes and resets can reorder
    // anything, so those rebuild all tiles.
    connect(m_topics, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { addTiles(first, last); });
    connect(m_topics, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { removeTiles(first, last); });
    connect(m_topics, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                remakeTiles(topLeft.row(), bottomRight.row(), roles);
            });
    connect(m_topics, &QAbstractItemModel::rowsMoved, this, &OverviewWidget::refreshTopics);
    connect(m_topics, &QAbstractItemModel::layoutChanged, this, &OverviewWidget::refreshTopics);
    connect(m_topics, &QAbstractItemModel::modelReset, this, &OverviewWidget::refreshTopics);
    // Builds the first set of tiles.
    refreshTopics();
}

void OverviewWidget::refreshTopics()
{
    // Nothing to show before followTopics has made the proxy.
    if (!m_topics)
        return;
    // std::exchange empties m_tiles first, so the old tiles are dropped while the list is rebuilt
    // from nothing.
    for (QGroupBox *tile : std::exchange(m_tiles, {}))
        dropTile(tile);
    // Stored so resizeEvent can tell when the width crosses into another column count.
    m_columns = columnCountForWidth(width());
    for (int row = 0; row < m_topics->rowCount(); ++row)
        m_tiles.append(createTile(m_topics->index(row, 0)));
    placeTiles();
}

void OverviewWidget::addTiles(int first, int last)
{
    // Ascending inserts at each row's own index keep the list in model order: inserting rows 2 to
    // 3 among 5 tiles moves the old tiles 2 to 4 to positions 4 to 6.
    for (int row = first; row <= last; ++row)
        m_tiles.insert(row, createTile(m_topics->index(row, 0)));
    placeTiles();
}

void OverviewWidget::removeTiles(int first, int last)
{
    // Removing from the last row down keeps the lower indices valid: for rows 1 to 2, takeAt(2)
    // runs before takeAt(1).
    for (int row = last; row >= first; --row)
        dropTile(m_tiles.takeAt(row));
    placeTiles();
}

// Only what a tile shows makes it anew.
void OverviewWidget::remakeTiles(int first, int last, const QList<int> &roles)
{
    // An empty roles list means that every role may have changed, so the tile is made anew.
    const bool shown = roles.isEmpty() || roles.contains(Qt::DisplayRole) ||
                       roles.contains(TopicListModel::TitleRole) || roles.contains(TopicListModel::PinnedRole);
    if (!shown)
        return;
    // Bounded by the tile count, so a change reported for rows without tiles does not index past
    // the list.
    for (int row = first; row <= last && row < m_tiles.size(); ++row) {
        dropTile(m_tiles.at(row));
        m_tiles[row] = createTile(m_topics->index(row, 0));
    }
    placeTiles();
}

void OverviewWidget::dropTile(QGroupBox *tile)
{
    // Taken out of the grid before deletion, so the layout holds no item for it.
    m_ui->m_mtGridLayout->removeWidget(tile);
    // Hidden at once so that no stale tile shows until the deferred deletion runs.
    tile->hide();
    tile->deleteLater();
}

// Puts the tiles into the grid in their order, left to right and top to bottom.
void OverviewWidget::placeTiles()
{
    // Deleting a layout item deletes only its wrapper, not the widget; the tiles stay alive in
    // m_tiles and are added back below.
    while (QLayoutItem *item = m_ui->m_mtGridLayout->takeAt(0))
        delete item;

    // Column 0 always stretches; of columns 1 to 7, only those below m_columns do. With 3 columns,
    // 0 to 2 share the width and 3 to 7 get none.
    m_ui->m_mtGridLayout->setColumnStretch(0, 1);
    for (int column = 1; column <= kLastStretchColumn; ++column)
        m_ui->m_mtGridLayout->setColumnStretch(column, column < m_columns ? 1 : 0);

    const int count = int(m_tiles.size());
    // The first row below the tiles, that is count divided by columns, rounded up: 7 tiles in 3
    // columns fill rows 0 to 2, so stretchRow is 3; with no tiles it is 0.
    const int stretchRow = (count + m_columns - 1) / m_columns;

    // Clears the stretch an earlier layout gave to its last row. Setting a stretch adds rows to the
    // grid, so only the rows that exist or are about to be used are touched: the grid keeps its size
    // across layouts instead of growing with each one.
    const int rowsInUse = qMax(m_ui->m_mtGridLayout->rowCount(), stretchRow + 1);
    for (int row = 0; row < rowsInUse; ++row)
        m_ui->m_mtGridLayout->setRowStretch(row, 0);

    for (int i = 0; i < count; ++i)
        m_ui->m_mtGridLayout->addWidget(m_tiles.at(i), i / m_columns, i % m_columns);

    // This empty row takes the spare height, so the tiles stay packed at the top.
    m_ui->m_mtGridLayout->setRowStretch(stretchRow, 1);
    // The selected topic may have just lost its tile, so the buttons are checked again.
    updateTopicButtons();
}

QGroupBox *OverviewWidget::createTile(const QModelIndex &index)
{
    const QString guid = index.data(TopicListModel::GuidRole).toString();
    const QString text = index.data(TopicListModel::TitleRole).toString();
    auto *tile = new QGroupBox;
    tile->setObjectName(kTileName);
    tile->setProperty("role", QStringLiteral("tile"));
    tile->setProperty(kTopicGuidProperty, guid);
    // Set at creation, so a tile that is made anew keeps its highlight; an empty selection matches
    // no tile.
    tile->setProperty("selected", !m_selectedGuid.isEmpty() && guid == m_selectedGuid);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setFixedHeight(44);
    // Clicks on the tile reach eventFilter, which reads the GUID from the tile itself.
    tile->installEventFilter(this);

    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 0, 12, 0);
    // Titles are the person's own text (or come from imports): never read as markup.
    auto *title = new ElidedLabel(tile);
    title->setText(text);
    title->setToolTip(text);
    title->setObjectName(QStringLiteral("topicCardTitle"));
    title->setProperty("role", QStringLiteral("tileTitle"));
    row->addWidget(title, 1);
    if (index.data(TopicListModel::PinnedRole).toBool())
        row->addWidget(TopicPins::createMark(tile));
    return tile;
}

bool OverviewWidget::eventFilter(QObject *watched, QEvent *event)
{
    // A left double click is consumed even when its topic is no longer found.
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto *tile = qobject_cast<QGroupBox *>(watched);
        if (tile && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // Looked up by GUID, so a tile whose topic is gone opens nothing.
            if (MChatUnit *unit = m_chatManager->findChatUnit(tile->property(kTopicGuidProperty).toString()))
                emit topicOpened(unit);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *tile = qobject_cast<QGroupBox *>(watched);
        if (tile && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // The selection is kept as a GUID, so it survives when the tile is remade.
            m_selectedGuid = tile->property(kTopicGuidProperty).toString();
            markSelectedTiles();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OverviewWidget::markSelectedTiles()
{
    // Finds tiles by their shared object name, not through m_tiles.
    const QList<QGroupBox *> tiles = m_ui->m_mtCardContainer->findChildren<QGroupBox *>(kTileName);
    for (QGroupBox *tile : tiles) {
        tile->setProperty("selected", tile->property(kTopicGuidProperty).toString() == m_selectedGuid);
        repolish(tile);
    }
    updateTopicButtons();
    // The pin button gets the new selection, an empty GUID included.
    m_pinButton->setTopicGuid(m_selectedGuid);
}

void OverviewWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only a change in column count rebuilds; widths within the same band keep the tiles as they
    // are.
    if (columnCountForWidth(event->size().width()) != m_columns)
        refreshTopics();
}

void OverviewWidget::showCreateTab()
{
    m_ui->m_tabWidget->setCurrentWidget(m_ui->m_createTopicTab);
    m_ui->m_ctNameEdit->clear();
    m_ui->m_ctNameEdit->setFocus(Qt::OtherFocusReason);
}

void OverviewWidget::setAccountName(const QString &name)
{
    // An empty name shows a dash instead.
    m_ui->m_stAccountLabel->setText(tr("当前账号：%1").arg(name.isEmpty() ? QStringLiteral("—") : name));
}

MChatUnit *OverviewWidget::selectedTopic() const
{
    // No selection gives null without a lookup.
    if (m_selectedGuid.isEmpty())
        return nullptr;
    return m_chatManager->findChatUnit(m_selectedGuid);
}

void OverviewWidget::createTopic()
{
    // Checked again here, since returnPressed reaches this slot even while the confirm button is
    // disabled.
    const QString name = m_ui->m_ctNameEdit->text().trimmed();
    if (name.isEmpty())
        return;
    MChatUnit *unit = m_chatManager->createChatUnit(name);
    m_ui->m_ctNameEdit->clear();
    emit chatCreated(unit);
    LogStream(m_logger, Logger::Info, QStringLiteral("新话题已创建: %1")).arg(name);
}

void OverviewWidget::renameSelectedTopic()
{
    const MChatUnit *unit = selectedTopic();
    if (!unit)
        return;
    // Held by GUID across the dialog's own event loop.
    const QString guid = unit->chatGuid();
    const std::optional<QString> title = askTopicName(this, unit->chatTitle());
    // A cancelled dialog gives nullopt; empty text is ignored too.
    if (!title || title->isEmpty())
        return;
    m_chatManager->renameChatUnit(guid, *title); // the topic model makes its tile anew
}

void OverviewWidget::deleteSelectedTopic()
{
    const MChatUnit *unit = selectedTopic();
    if (!unit)
        return;
    // As in renaming, the GUID is kept across the message box's event loop.
    const QString guid = unit->chatGuid();
    // The question box of QMessageBox::question, with the title shown as plain text.
    QMessageBox box(QMessageBox::Question, tr("确认删除"), tr("确定删除话题「%1」吗？").arg(unit->chatTitle()),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    if (box.exec() != QMessageBox::Yes)
        return;
    m_chatManager->deleteChatUnit(guid); // the topic model takes its tile away
    // The deleted topic's tile goes away through the model's signals; the selection is cleared
    // here.
    m_selectedGuid.clear();
    updateTopicButtons();
}

void OverviewWidget::updateTopicButtons()
{
    // Enabled only while the selected GUID still finds a chat unit.
    const bool chosen = selectedTopic() != nullptr;
    m_ui->m_mtRenameBtn->setEnabled(chosen);
    m_ui->m_mtDeleteBtn->setEnabled(chosen);
}

void OverviewWidget::applyTheme(bool dark)
{
    // Saved at once, unlike the text fields, which save on editingFinished.
    m_settings->setDarkTheme(dark);
    m_settings->save();
    ToolkitUI::ThemeManager::instance()->setThemeMode(dark ? ToolkitUI::ThemeManager::Dark
                                                           : ToolkitUI::ThemeManager::Light);
}
