#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPoint;

namespace ToolkitUI {

// The navigation list of the drawer: a title row above text rows, each with a callback that runs
// when the row is clicked, and separator rows between groups. A row may have a context menu.
class SidebarWidget : public QWidget
{
    Q_OBJECT
public:
    // Fills the context menu of a row each time it opens; a menu left empty is not shown.
    using MenuFiller = std::function<void(QMenu &menu)>;

    explicit SidebarWidget(QWidget *parent = nullptr);
    ~SidebarWidget() override;

    void addItem(const QString &text, std::function<void()> callback, MenuFiller menu = {});
    void addSeparator();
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

    QListWidget *m_list = nullptr;
    QList<std::function<void()>> m_callbacks;
    QList<MenuFiller> m_menus;
    QWidget *m_titleContainer = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPointer<QWidget> m_header;
};

} // namespace ToolkitUI
