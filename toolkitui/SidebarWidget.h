#pragma once

#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractItemModel;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPoint;

namespace ToolkitUI {

class ModelListRows;

// The navigation list of the drawer: a title row above text rows, each with a callback that runs
// when the row is clicked, and separator rows between groups. A row may have a context menu. The rows
// of a list model may follow them, kept as the model changes.
class SidebarWidget : public QWidget
{
    Q_OBJECT
public:
    // Fills the context menu of a row each time it opens; a menu left empty is not shown.
    using MenuFiller = std::function<void(QMenu &menu)>;

    // How the rows of a model show and act.
    struct ModelRows
    {
        QString textPrefix;
        // A row whose data for this role is true shows as the current one; -1 for none.
        int markRole = -1;
        std::function<void(const QModelIndex &index)> activated;
        std::function<void(const QModelIndex &index, QMenu &menu)> menu;
    };

    explicit SidebarWidget(QWidget *parent = nullptr);
    ~SidebarWidget() override;

    // Added before the rows of the model.
    void addItem(const QString &text, std::function<void()> callback, MenuFiller menu = {});
    void addSeparator();
    // Lists the model's rows after the rows added, replacing an earlier model's.
    void setModel(QAbstractItemModel *model, ModelRows rows);
    // Removes every row and lets go of the model.
    void clearItems();
    void setTitle(const QString &text);
    // A widget between the title and the list, such as a search field; replaces an earlier one.
    void setHeaderWidget(QWidget *widget);
    void setCurrentIndex(int index);
    // Shows the row as the current one without running its callback; -1 (or a row that does not
    // exist) marks none.
    void markRow(int index);

    QListWidget *list() const { return m_list; }

signals:
    void itemActivated(int index);

private slots:
    void onItemClicked(QListWidgetItem *item);
    void showRowMenu(const QPoint &position);

private:
    void activateRow(int row);
    void addFixedItem(QListWidgetItem *item, std::function<void()> callback, MenuFiller menu);
    // Marks the model's row that its mark role names, or none.
    void markFromModel();

    QListWidget *m_list = nullptr;
    QList<std::function<void()>> m_callbacks;
    QList<MenuFiller> m_menus;
    // Lists the model's rows after the rows above.
    QPointer<ModelListRows> m_modelRows;
    ModelRows m_modelRowOptions;
    QWidget *m_titleContainer = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPointer<QWidget> m_header;
};

} // namespace ToolkitUI
