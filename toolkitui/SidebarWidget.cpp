/*
 * Runs a navigation list: fixed rows from addItem and addSeparator come first, and each is matched
 * by index to an entry in m_callbacks and m_menus. When a model is set, ModelListRows lists its
 * rows after the fixed ones, starting at the list row equal to the fixed-row count. Clicks go
 * through activateRow, which runs the fixed row's callback or the model's activated function and
 * then emits itemActivated. Right-clicks build a menu from the row's filler, or from the model's
 * menu function for a model row. markFromModel keeps the current-row highlight on the model row
 * whose mark role is true.
 */
#include "toolkitui/SidebarWidget.h"

#include "toolkitui/ModelListRows.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

namespace ToolkitUI {

SidebarWidget::SidebarWidget(QWidget *parent)
    : QWidget(parent)
{
    // A plain QWidget subclass paints a style-sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("toolkitui_sidebarList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(2);
    m_list->setFocusPolicy(Qt::NoFocus);

    m_titleContainer = new QWidget(this);
    m_titleContainer->setObjectName(QStringLiteral("toolkitui_sidebarTitle"));
    m_titleContainer->setAttribute(Qt::WA_StyledBackground, true);
    m_titleLabel = new QLabel(tr("导航"), m_titleContainer);
    m_titleLabel->setObjectName(QStringLiteral("toolkitui_sidebarTitleLabel"));
    m_titleLabel->setFixedHeight(50);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSize(16);
    titleFont.setWeight(QFont::Bold);
    m_titleLabel->setFont(titleFont);
    auto *titleBox = new QVBoxLayout(m_titleContainer);
    titleBox->setContentsMargins(0, 0, 0, 0);
    titleBox->addWidget(m_titleLabel);

    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_titleContainer, 0);
    // The title gets stretch 0 and the list stretch 1, so the list takes all the height the title
    // leaves.
    box->addWidget(m_list, 1);

    connect(m_list, &QListWidget::itemClicked, this, &SidebarWidget::onItemClicked);
    // With this policy the list emits customContextMenuRequested with a viewport position, which
    // is the position showRowMenu expects.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &SidebarWidget::showRowMenu);
}

SidebarWidget::~SidebarWidget() = default;

void SidebarWidget::addItem(const QString &text, std::function<void()> callback, MenuFiller menu)
{
    auto *item = new QListWidgetItem(text);
    // A width of 0 leaves the width to the list; the 40-pixel height matches the size hint given
    // to model rows.
    item->setSizeHint(QSize(0, 40));
    addFixedItem(item, std::move(callback), std::move(menu));
}

void SidebarWidget::addSeparator()
{
    auto *item = new QListWidgetItem;
    // The separator gets an empty callback and menu, so its slot in m_callbacks and m_menus keeps
    // every later index aligned with its list row.
    item->setFlags(Qt::NoItemFlags);
    item->setSizeHint(QSize(0, 1));
    addFixedItem(item, std::function<void()>(), MenuFiller());
}

void SidebarWidget::addFixedItem(QListWidgetItem *item, std::function<void()> callback, MenuFiller menu)
{
    // The fixed-row count is also the first model row, so a new fixed row goes below the other
    // fixed rows and above the model's. For example, with 3 fixed rows the item goes in at row 3,
    // and the model rows then start at 4.
    m_list->insertItem(int(m_callbacks.size()), item);
    m_callbacks.append(std::move(callback));
    m_menus.append(std::move(menu));
    // The model's rows have moved down by one, so ModelListRows is told its new first row.
    if (m_modelRows)
        m_modelRows->setFirstRow(int(m_callbacks.size()));
}

void SidebarWidget::setModel(QAbstractItemModel *model, ModelRows rows)
{
    // Deleting the ModelListRows also ends the dataChanged connection below, because it is that
    // connection's context object. QPointer makes the delete a no-op when no model was set.
    delete m_modelRows;
    m_modelRowOptions = std::move(rows);
    // With a null model no ModelListRows replaces the deleted one, but the options given are still
    // kept.
    if (!model)
        return;
    ModelListRows::Options options;
    options.textPrefix = m_modelRowOptions.textPrefix;
    options.sizeHint = QSize(0, 40);
    m_modelRows = new ModelListRows(m_list, int(m_callbacks.size()), model, options);
    connect(m_modelRows, &ModelListRows::rowsChanged, this, &SidebarWidget::markFromModel);
    // Only changes that include the mark role move the highlight; other data changes are left to
    // ModelListRows.
    connect(model, &QAbstractItemModel::dataChanged, m_modelRows,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (m_modelRowOptions.markRole >= 0 && roles.contains(m_modelRowOptions.markRole))
                    markFromModel();
            });
    // Marks the model's current row at once instead of waiting for the first change.
    markFromModel();
}

void SidebarWidget::clearItems()
{
    delete m_modelRows;
    // Resetting the options stops the old model's activated and menu functions from running, and
    // sets markRole back to -1.
    m_modelRowOptions = ModelRows();
    m_list->clear();
    m_callbacks.clear();
    m_menus.clear();
}

void SidebarWidget::setTitle(const QString &text)
{
    m_titleLabel->setText(text);
}

void SidebarWidget::setHeaderWidget(QWidget *widget)
{
    delete m_header;
    m_header = widget;
    // Index 1 places the header between the title container (index 0) and the list.
    if (widget)
        static_cast<QVBoxLayout *>(layout())->insertWidget(1, widget);
}

void SidebarWidget::setCurrentIndex(int index)
{
    // An out-of-range index changes nothing; markRow clears the mark in that case instead.
    if (index < 0 || index >= m_list->count())
        return;
    m_list->setCurrentRow(index);
    // A fixed row's callback runs here too. If model rows exist, activateRow then moves the mark
    // back to the model's marked row.
    activateRow(index);
}

void SidebarWidget::markRow(int index)
{
    if (index < 0 || index >= m_list->count()) {
        // Both calls are needed: one drops the current row, the other drops the selection
        // highlight.
        m_list->setCurrentRow(-1);
        m_list->clearSelection();
        return;
    }
    m_list->setCurrentRow(index);
}

void SidebarWidget::onItemClicked(QListWidgetItem *item)
{
    activateRow(m_list->row(item));
}

// position is in the list's viewport. The menu does not block: its actions may refill the list.
void SidebarWidget::showRowMenu(const QPoint &position)
{
    const int row = m_list->indexAt(position).row();
    // m_menus covers only the fixed rows, so a model row or a click on empty space starts with no
    // filler.
    MenuFiller filler = row >= 0 && row < m_menus.size() ? m_menus.at(row) : MenuFiller();
    const QModelIndex index = m_modelRows ? m_modelRows->indexAt(row) : QModelIndex();
    // For a model row the model's menu function replaces the row's own filler. The lambda captures
    // that function and the index by value.
    if (index.isValid() && m_modelRowOptions.menu) {
        // Filled for the row as it is when the menu opens.
        filler = [fill = m_modelRowOptions.menu, index](QMenu &menu) { fill(index, menu); };
    }
    if (!filler)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("toolkitui_sidebarRowMenu"));
    // The menu frees itself when it closes, because popup returns before the menu is used.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    filler(*menu);
    // A filler that adds nothing leaves no menu to show, so the menu is deleted at once.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    // The position is in viewport coordinates, so it is mapped from the viewport and not from the
    // list widget.
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

void SidebarWidget::activateRow(int row)
{
    // Rows below m_callbacks.size() are fixed rows; rows past them can only be model rows.
    if (row >= 0 && row < m_callbacks.size()) {
        if (m_callbacks.at(row)) {
            // Copy first: the callback may clear and refill the list.
            const std::function<void()> callback = m_callbacks.at(row);
            callback();
        }
        // The rows above the model's are actions: none of them stays marked.
        if (m_modelRows)
            markFromModel();
    } else if (const QModelIndex index = m_modelRows ? m_modelRows->indexAt(row) : QModelIndex();
               index.isValid() && m_modelRowOptions.activated) {
        // The function is copied before the call for the same reason as the callback above.
        const auto activated = m_modelRowOptions.activated;
        activated(index);
    }
    // Emitted whichever branch ran, including for rows with an empty callback or no model index.
    emit itemActivated(row);
}

void SidebarWidget::markFromModel()
{
    // With no mark role the highlight is left as it is, neither set nor cleared.
    if (!m_modelRows || m_modelRowOptions.markRole < 0)
        return;
    QAbstractItemModel *model = m_modelRows->model();
    // A model that has gone away counts as having no rows, which clears the mark below.
    const int rows = model ? model->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        // Column 0 is read, and the first row whose mark is true wins.
        if (model->index(row, 0).data(m_modelRowOptions.markRole).toBool()) {
            markRow(m_modelRows->listRow(row));
            return;
        }
    }
    // Reached when no row is marked, so the list shows no current row.
    markRow(-1);
}

} // namespace ToolkitUI
