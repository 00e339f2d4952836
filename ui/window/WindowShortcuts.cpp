/*
 * Gives the main window its keyboard: window-wide shortcuts for a new topic, record stepping, font
 * size and the shortcut list, a status-bar button for the same list, and an application-wide event
 * filter. The filter first lets a bare Esc close an open drawer, then replaces Qt's Tab step with
 * TabOrder::moveFocus for widgets of this window. Each time the chat page is shown its
 * conversation Tab order is reapplied, and the hooks that reapply it after page loads are
 * connected once per conversation widget.
 */
#include "ui/window/WindowShortcuts.h"

#include "toolkitui/FontSize.h"
#include "toolkitui/ThemeManager.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "ui/window/MainWindow.h"
#include "ui/chatpage/records/RecordWidget.h"
#include "ui/chatpage/settings/SettingsWidget.h"
#include "ui/window/TabOrder.h"
#include "webview/AnswerViewContract.h"
#include "webview/AskViewContract.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QWindow>

using ToolkitUI::ThemeManager;
namespace FontSize = ToolkitUI::FontSize;

WindowShortcuts::WindowShortcuts(MainWindow *window, std::function<void()> openNewTopic)
    : QObject(window)
    , m_window(window)
    , m_openNewTopic(std::move(openNewTopic))
{
    add(QKeySequence(Qt::CTRL | Qt::Key_N), [this] {
        // Ignored on the login page, and when no callback was handed over.
        if (m_window->currentPage() != MainWindow::LoginPage && m_openNewTopic)
            m_openNewTopic();
    });
    // Alt+arrows click the conversation's own previous and next buttons, so they obey those
    // buttons' state.
    add(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { showNeighbourRecord("m_prevButton"); });
    add(QKeySequence(Qt::ALT | Qt::Key_Right), [this] { showNeighbourRecord("m_nextButton"); });
    // Ctrl+= is Ctrl++ without the Shift key.
    add(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { stepFontSize(1); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { stepFontSize(1); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { stepFontSize(-1); });
    // Sets the standard level directly instead of stepping towards it.
    add(QKeySequence(Qt::CTRL | Qt::Key_0), [] { ThemeManager::instance()->setFontSizeLevel(FontSize::Standard); });
    add(QKeySequence(Qt::Key_F1), [this] { showList(); });

    auto *listButton = new QPushButton(QStringLiteral("快捷键"), m_window->statusBar());
    listButton->setObjectName(QStringLiteral("shortcutListButton"));
    listButton->setFlat(true);
    // The keyboard has F1; the Tab order stays on the page.
    listButton->setFocusPolicy(Qt::NoFocus);
    listButton->setToolTip(QStringLiteral("快捷键一览（F1）"));
    connect(listButton, &QPushButton::clicked, this, &WindowShortcuts::showList);
    m_window->statusBar()->addPermanentWidget(listButton);

    // Only entering the chat page reorders; the other pages keep their order.
    connect(m_window, &MainWindow::pageChanged, this, [this](int page) {
        if (page == MainWindow::ChatPage)
            orderChatPage();
    });
    // Esc is also the chat page's stop key: an open drawer takes it first. Tab follows the
    // window's own order, also out of a web page, which would keep it.
    qApp->installEventFilter(this);
}

WindowShortcuts::~WindowShortcuts()
{
    // Undoes the application-wide filter the constructor installed.
    qApp->removeEventFilter(this);
}

QList<ShortcutListDialog::Entry> WindowShortcuts::entries()
{
    return {
        {QStringLiteral("Ctrl+Enter"), QStringLiteral("发送提问")},
        {QStringLiteral("Esc"), QStringLiteral("关闭侧边栏或对话框；等待回答时停止回答")},
        {QStringLiteral("Ctrl+N"), QStringLiteral("新建话题")},
        {QStringLiteral("Ctrl+F"), QStringLiteral("搜索")},
        {QStringLiteral("Alt+← / Alt+→"), QStringLiteral("上一条 / 下一条记录")},
        {QStringLiteral("Ctrl+= / Ctrl+-"), QStringLiteral("放大 / 缩小字体")},
        {QStringLiteral("Ctrl+0"), QStringLiteral("标准字体大小")},
        {QStringLiteral("Tab / Shift+Tab"), QStringLiteral("在控件之间移动")},
        {QStringLiteral("F1"), QStringLiteral("显示本列表")},
    };
}

void WindowShortcuts::showList()
{
    // exec() blocks until the dialog closes; the dialog lives on the stack and is gone on return.
    ShortcutListDialog dialog(entries(), m_window);
    dialog.exec();
}

void WindowShortcuts::add(const QKeySequence &keys, std::function<void()> action)
{
    // Each shortcut is a child of the window and fires from any of its widgets; this object is the
    // connection's context, so the action stops with it.
    auto *shortcut = new QShortcut(keys, m_window);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
}

void WindowShortcuts::stepFontSize(int step)
{
    ThemeManager *themes = ThemeManager::instance();
    // Clamped to the valid levels: at the top level, +1 is bounded back to kLevelCount - 1, and at
    // level 0, -1 stays 0.
    themes->setFontSizeLevel(qBound(0, themes->fontSizeLevel() + step, FontSize::kLevelCount - 1));
}

// The same as the conversation's own button, and only while that button could be clicked.
void WindowShortcuts::showNeighbourRecord(const char *buttonName)
{
    if (m_window->currentPage() != MainWindow::ChatPage)
        return;
    // chatPage() makes the page if it does not exist yet.
    ConversationWidget *conversation = m_window->chatPage()->conversationWidget();
    auto *button = conversation->findChild<QPushButton *>(QLatin1String(buttonName));
    if (button && button->isVisible() && button->isEnabled())
        button->click();
}

bool WindowShortcuts::belongsToWindow(QObject *object) const
{
    // Widgets count by their top-level window; any other object only when it is the window's own
    // QWindow handle, and null never counts.
    if (auto *widget = qobject_cast<QWidget *>(object))
        return widget->window() == m_window;
    return object && object == m_window->windowHandle();
}

bool WindowShortcuts::closeDrawerOnEscape(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // ShortcutOverride comes first and decides whether a shortcut such as the stop key may fire;
    // the KeyPress follows when the override is accepted.
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Only a bare Esc, only while the drawer is open, and only for this window's objects.
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !m_window->isDrawerOpen() ||
        !belongsToWindow(watched))
        return false;
    // A part of the drawer that has a use for Esc (a search field emptying itself) gets it first.
    for (const QWidget *at = QApplication::focusWidget(); at; at = at->parentWidget()) {
        // The walk goes up from the focused widget, so the property on any ancestor counts.
        if (at->property(kConsumesEscape).toBool())
            return false;
    }
    // Taking the override keeps the stop shortcut from firing; the key press then closes the drawer.
    if (type == QEvent::ShortcutOverride)
        event->accept();
    else
        m_window->setDrawerOpen(false);
    return true;
}

void WindowShortcuts::orderChatPage()
{
    ChatPageWidget *page = m_window->chatPage();
    ConversationWidget *conversation = page->conversationWidget();
    TabOrder::orderConversation(conversation);
    // The order is reapplied every time, but the connections below are made once per conversation;
    // the QPointer turns null when that widget is destroyed, so a new one is hooked again.
    if (m_orderedConversation == conversation)
        return;
    m_orderedConversation = conversation;
    // The record and topic settings tabs are laid out once shown.
    if (auto *tabs = page->findChild<QTabWidget *>(QStringLiteral("m_tabWidget"))) {
        // The page is the context, so the connection goes with the page; only visible forms are
        // ordered, because positions mean something only once laid out.
        connect(tabs, &QTabWidget::currentChanged, page, [page] {
            for (QWidget *form :
                 {static_cast<QWidget *>(page->recordWidget()), static_cast<QWidget *>(page->settingsWidget())}) {
                if (form && form->isVisible())
                    TabOrder::orderByPosition(form);
            }
        });
    }
    const auto reorder = [conversation] { TabOrder::orderConversation(conversation); };
    // The web views' key widgets exist only after their pages load, so each ready signal redoes
    // the conversation order.
    if (auto *ask = conversation->findChild<AskViewContract *>())
        connect(ask, &AskViewContract::editorReady, conversation, reorder);
    if (auto *answer = conversation->findChild<AnswerViewContract *>())
        connect(answer, &AnswerViewContract::answerReady, conversation, reorder);
}

bool WindowShortcuts::stepTabOrder(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Tab counts only with no modifier but the keypad flag; Shift+Tab arrives as Key_Backtab.
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier);
    const bool backward = key->key() == Qt::Key_Backtab;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Only the focused widget's own key press in this window, and not an editor or item view that
    // uses Tab itself.
    if ((!forward && !backward) || !widget || widget != QApplication::focusWidget() || widget->window() != m_window ||
        TabOrder::keepsTab(widget))
        return false;
    // When moveFocus finds no target the event goes on to Qt as usual.
    return TabOrder::moveFocus(widget, forward);
}

bool WindowShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    // Esc is tried first; a handler returns true only when it consumed the event, which then ends
    // here.
    if (closeDrawerOnEscape(watched, event) || stepTabOrder(watched, event))
        return true;
    return QObject::eventFilter(watched, event);
}
