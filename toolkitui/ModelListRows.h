#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class QAbstractItemModel;
class QListWidget;
class QListWidgetItem;

namespace ToolkitUI {

// Shows the rows of a list model as the items of a QListWidget, from a given row of the widget on,
// and keeps them so as the model changes: an item per row with the row's text (after a prefix), its
// Qt::UserRole data and, when asked, its tool tip. The widget's rows before them are left alone.
class ModelListRows : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString textPrefix;
        bool toolTips = false;
        // Left unset when empty.
        QSize sizeHint;
    };

    // Owned by the list; lists the model's rows at once.
    ModelListRows(QListWidget *list, int firstRow, QAbstractItemModel *model, const Options &options);
    ~ModelListRows() override;

    QAbstractItemModel *model() const { return m_model; }
    int firstRow() const { return m_first; }
    // Rows added to the widget before the model's move them down.
    void setFirstRow(int row) { m_first = row; }
    // The model's index for a row of the widget; invalid for the rows before them.
    QModelIndex indexAt(int listRow) const;
    // The widget's row for a row of the model.
    int listRow(int modelRow) const { return m_first + modelRow; }

signals:
    // After rows came, went or moved, or a row's text changed.
    void rowsChanged();

private:
    QListWidgetItem *makeItem(int row) const;
    void fill(QListWidgetItem *item, int row) const;
    void insertRows(int first, int last);
    void removeRows(int first, int last);
    void updateRows(int first, int last, const QList<int> &roles);
    void listAll();
    void takeAll();

    QListWidget *m_list = nullptr;
    QPointer<QAbstractItemModel> m_model;
    Options m_options;
    int m_first = 0;
    // The items listed for the model, which may lag its rows while it changes.
    int m_count = 0;
};

} // namespace ToolkitUI
