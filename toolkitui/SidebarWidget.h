#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace ToolkitUI {

// The navigation list of the drawer: a title row above text rows, each with a callback that runs
// when the row is clicked, and separator rows between groups.
class SidebarWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SidebarWidget(QWidget *parent = nullptr);
    ~SidebarWidget() override;

    void addItem(const QString &text, std::function<void()> callback);
    void addSeparator();
    void clearItems();
    void setTitle(const QString &text);
    void setCurrentIndex(int index);
    // Shows the row as the current one without running its callback; -1 (or a row that does not
    // exist) marks none.
    void markRow(int index);

    QListWidget *list() const { return m_list; }

signals:
    void itemActivated(int index);

private slots:
    void onItemClicked(QListWidgetItem *item);

private:
    void activateRow(int row);

    QListWidget *m_list = nullptr;
    QList<std::function<void()>> m_callbacks;
    QWidget *m_titleContainer = nullptr;
    QLabel *m_titleLabel = nullptr;
};

} // namespace ToolkitUI
