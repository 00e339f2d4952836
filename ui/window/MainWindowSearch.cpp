// The main window's part of the search over all topics: the field in the drawer, Ctrl+F, and
// opening a result at its record.
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/search/TopicSearch.h"
#include "toolkitui/SidebarWidget.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/search/GlobalSearchPanel.h"
#include "ui/window/MainWindow.h"

#include <QKeySequence>
#include <QListWidget>
#include <QShortcut>
#include <QStatusBar>

namespace {
constexpr int kSearchNoticeMs = 4000;
} // namespace

void MainWindow::setUpGlobalSearch()
{
    m_globalSearch = new GlobalSearchPanel(new TopicSearch(m_chatManager, this), sidebar);
    sidebar->setHeaderWidget(m_globalSearch);
    // While it shows results they stand in for the topic list.
    connect(m_globalSearch, &GlobalSearchPanel::searchingChanged, sidebar->list(), &QWidget::setHidden);
    connect(m_globalSearch, &GlobalSearchPanel::hitActivated, this, &MainWindow::openSearchHit);
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, &MainWindow::showGlobalSearch);
}

void MainWindow::showGlobalSearch()
{
    // The topics are the account's: nothing to search before the log-in.
    if (!m_globalSearch || currentPage() == LoginPage)
        return;
    setDrawerOpen(true);
    m_globalSearch->focusField();
}

// Opens the topic as the drawer does, under the same rule while an answer is awaited, and shows
// the record in the conversation.
void MainWindow::openSearchHit(const QString &topicGuid, const QString &recordGuid)
{
    MChatUnit *unit = m_chatManager ? m_chatManager->findChatUnit(topicGuid) : nullptr;
    if (!unit) {
        statusBar()->showMessage(QStringLiteral("这个话题已不存在"), kSearchNoticeMs);
        return;
    }
    onChatSelected(unit);
    ChatPageWidget *page = chatPage();
    if (!page || page->chatUnit() != unit || recordGuid.isEmpty())
        return;
    const QList<MessageRecord *> records = unit->records();
    const auto found = std::find_if(records.cbegin(), records.cend(),
                                    [&recordGuid](const MessageRecord *record) { return record->GUID == recordGuid; });
    if (found == records.cend()) {
        statusBar()->showMessage(QStringLiteral("这条记录已不存在"), kSearchNoticeMs);
        return;
    }
    page->showRecord(*found);
}
