/*
 * Mirrors the top-level rows of a model as QListWidget items starting at widget row m_first, with
 * m_count as the number of items it has put there. Inserts, removals and data changes are patched
 * in place, while moves, layout changes and resets rebuild the whole block through listAll. Each
 * applied change ends with rowsChanged.
 */
#include "toolkitui/ModelListRows.h"

#include <QAbstractItemModel>
#include <QListWidget>

namespace ToolkitUI {

ModelListRows::ModelListRows(QListWidget *list, int firstRow, QAbstractItemModel *model, const Options &options)
    : QObject(list)
    , m_list(list)
    , m_model(model)
    , m_options(options)
    , m_first(firstRow)
{
    if (!model)
        return;
    // Rows under a parent index are ignored; only the model's top level is listed.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        if (!parent.isValid())
            insertRows(first, last);
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &parent, int first, int last) {
        if (!parent.isValid())
            removeRows(first, last);
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                if (!topLeft.parent().isValid())
                    updateRows(topLeft.row(), bottomRight.row(), roles);
            });
    connect(model, &QAbstractItemModel::rowsMoved, this, &ModelListRows::listAll);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ModelListRows::listAll);
    connect(model, &QAbstractItemModel::modelReset, this, &ModelListRows::listAll);
    listAll();
}

ModelListRows::~ModelListRows() = default;

QModelIndex ModelListRows::indexAt(int listRow) const
{
    // With m_first 2, widget row 1 gives -1 and so an invalid index.
    const int row = listRow - m_first;
    if (!m_model || row < 0 || row >= m_count)
        return QModelIndex();
    return m_model->index(row, 0);
}

QListWidgetItem *ModelListRows::makeItem(int row) const
{
    auto *item = new QListWidgetItem;
    if (m_options.sizeHint.isValid())
        item->setSizeHint(m_options.sizeHint);
    fill(item, row);
    return item;
}

void ModelListRows::fill(QListWidgetItem *item, int row) const
{
    const QModelIndex index = m_model->index(row, 0);
    item->setText(m_options.textPrefix + index.data(Qt::DisplayRole).toString());
    item->setData(Qt::UserRole, index.data(Qt::UserRole));
    if (m_options.toolTips)
        item->setToolTip(index.data(Qt::ToolTipRole).toString());
}

void ModelListRows::insertRows(int first, int last)
{
    // Ascending order puts each new item straight at its final widget row.
    for (int row = first; row <= last; ++row)
        m_list->insertItem(m_first + row, makeItem(row));
    m_count += last - first + 1;
    emit rowsChanged();
}

void ModelListRows::removeRows(int first, int last)
{
    // Descending order keeps the widget rows still to be taken unshifted: model rows 2 to 4 with
    // m_first 1 take widget rows 5, 4 and 3.
    for (int row = last; row >= first; --row)
        delete m_list->takeItem(m_first + row);
    m_count -= last - first + 1;
    emit rowsChanged();
}

// Only what an item shows counts; other roles of the row leave it alone.
void ModelListRows::updateRows(int first, int last, const QList<int> &roles)
{
    const bool shown = roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::UserRole) ||
                       (m_options.toolTips && roles.contains(Qt::ToolTipRole));
    if (!shown)
        return;
    // Bounded by m_count, since the model may report rows not yet listed here.
    for (int row = first; row <= last && row < m_count; ++row) {
        if (QListWidgetItem *item = m_list->item(m_first + row))
            fill(item, row);
    }
    emit rowsChanged();
}

void ModelListRows::listAll()
{
    takeAll();
    // A model that has been destroyed lists no rows.
    const int rows = m_model ? m_model->rowCount() : 0;
    for (int row = 0; row < rows; ++row)
        m_list->insertItem(m_first + row, makeItem(row));
    m_count = rows;
    emit rowsChanged();
}

void ModelListRows::takeAll()
{
    // Only the m_count items from m_first on are removed; widget rows before and after them stay.
    for (int row = m_count - 1; row >= 0; --row)
        delete m_list->takeItem(m_first + row);
    m_count = 0;
}

} // namespace ToolkitUI
