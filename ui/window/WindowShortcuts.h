#pragma once

#include "ui/window/ShortcutListDialog.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

// A widget with this property true takes Esc itself while the focus is in it, before the window
// closes the drawer with it.
inline constexpr char kConsumesEscape[] = "consumesEscape";

class ConversationWidget;
class MainWindow;
class QKeySequence;

// The main window's keyboard: its shortcuts, Esc for an open drawer, and the "快捷键" list (F1, or
// the button in the status bar). Owned by the window.
class WindowShortcuts : public QObject
{
    Q_OBJECT
public:
    // openNewTopic shows the overview's create tab with its name field focused.
    WindowShortcuts(MainWindow *window, std::function<void()> openNewTopic);
    ~WindowShortcuts() override;

    // What the list shows, in its order.
    static QList<ShortcutListDialog::Entry> entries();

    void showList();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void add(const QKeySequence &keys, std::function<void()> action);
    void stepFontSize(int step);
    void showNeighbourRecord(const char *buttonName);
    bool belongsToWindow(QObject *object) const;
    bool closeDrawerOnEscape(QObject *watched, QEvent *event);
    bool stepTabOrder(QObject *watched, QEvent *event);
    void orderChatPage();

    MainWindow *m_window;
    std::function<void()> m_openNewTopic;
    // The conversation whose views re-apply the Tab order when their pages load.
    QPointer<ConversationWidget> m_orderedConversation;
};
