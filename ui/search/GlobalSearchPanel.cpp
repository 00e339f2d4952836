/*
 * Each edit of the field goes to the search, which answers through resultsFound. showResults then
 * rebuilds the list: one unselectable header row for each run of hits from the same topic,
 * followed by the selectable hit rows. Selectability is what tells a hit from a header: keyboard
 * moves skip headers and activation ignores them. The panel switches between searching and idle
 * only when the needle turns empty or non-empty. Then it shows or hides the status and the list,
 * changes its size policy and emits searchingChanged. The event filter on both the field and the
 * list handles Esc, the arrows and Enter.
 */
#include "ui/search/GlobalSearchPanel.h"

#include "chat/search/TopicSearch.h"
#include "framework/HtmlEscape.h"
#include "toolkitui/DesignTokens.h"
#include "toolkitui/ThemeManager.h"
#include "ui/search/SearchResultDelegate.h"
#include "ui/window/WindowShortcuts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

// The GUIDs get roles of their own, apart from the delegate's htmlRole and linesRole at UserRole +
// 10 and + 11.
constexpr int kTopicGuidRole = Qt::UserRole + 1;
constexpr int kRecordGuidRole = Qt::UserRole + 2;
// Where and which field, then the snippet on at most two lines.
constexpr int kHitLines = 3;

bool isDark()
{
    // Without a theme manager, the light tokens are read.
    return ToolkitUI::ThemeManager::instance() && ToolkitUI::ThemeManager::instance()->isDark();
}

QString token(const char *name)
{
    return ToolkitUI::DesignTokens::value(QLatin1String(name), isDark());
}

QString fieldName(SearchField field)
{
    switch (field) {
    case SearchField::Title:
        return QStringLiteral("标题");
    case SearchField::Question:
        return QStringLiteral("问题");
    case SearchField::Answer:
        return QStringLiteral("回答");
    case SearchField::Reasoning:
        return QStringLiteral("思考");
    }
    return QString();
}

// Header rows get only ItemIsEnabled, so the missing ItemIsSelectable marks them. A null item is
// not a hit either.
bool isHit(const QListWidgetItem *item)
{
    return item && (item->flags() & Qt::ItemIsSelectable);
}

} // namespace

GlobalSearchPanel::GlobalSearchPanel(TopicSearch *search, QWidget *parent)
    : QWidget(parent)
    , m_search(search)
{
    setObjectName(QStringLiteral("globalSearchPanel"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("globalSearchEdit"));
    m_edit->setPlaceholderText(QStringLiteral("搜索全部话题 (Ctrl+F)"));
    m_edit->setClearButtonEnabled(true);
    m_edit->installEventFilter(this);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("globalSearchStatus"));
    m_status->setProperty("role", QStringLiteral("metaMuted"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->hide();

    m_results = new QListWidget(this);
    m_results->setObjectName(QStringLiteral("globalSearchResults"));
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setItemDelegate(new SearchResultDelegate(m_results));
    m_results->setResizeMode(QListView::Adjust);
    m_results->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_results->installEventFilter(this);
    m_results->hide();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(4);
    column->addWidget(m_edit);
    column->addWidget(m_status);
    column->addWidget(m_results, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    connect(m_edit, &QLineEdit::textChanged, this, &GlobalSearchPanel::onTextChanged);
    connect(m_edit, &QLineEdit::textChanged, this,
            [this](const QString &text) { setProperty(kConsumesEscape, !text.isEmpty()); });
    connect(m_results, &QListWidget::itemClicked, this, &GlobalSearchPanel::activate);
    connect(m_results, &QListWidget::itemActivated, this, &GlobalSearchPanel::activate);
    if (m_search)
        connect(m_search, &TopicSearch::resultsFound, this, &GlobalSearchPanel::showResults);
    // The marks take the colours of the mode.
    if (auto *theme = ToolkitUI::ThemeManager::instance()) {
        // Re-running the query rebuilds every row, because rowHtml bakes the mark colours into
        // each row's HTML when the results arrive.
        connect(theme, &ToolkitUI::ThemeManager::themeChanged, this, [this] {
            if (m_searching && m_search)
                m_search->search(m_edit->text());
        });
    }
}

void GlobalSearchPanel::focusField()
{
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
    if (!m_search)
        return;
    // The topics may have changed since the results came.
    if (m_searching)
        m_search->search(m_edit->text());
    else
        m_search->refresh();
}

void GlobalSearchPanel::onTextChanged(const QString &text)
{
    // The status is set before the search is asked, so a search that answers at once has its
    // result status replace the searching one, not the other way round.
    const bool searching = !SearchNeedle(text).isEmpty();
    if (searching)
        showStatus(QStringLiteral("正在搜索…"));
    // Every change goes to the search, including one that ends searching; only a flip of searching
    // changes visibility, the size policy and the signal.
    if (m_search)
        m_search->search(text);
    if (searching == m_searching)
        return;
    m_searching = searching;
    m_status->setVisible(searching);
    m_results->setVisible(searching);
    // Grows over the topic list's place while it shows results.
    setSizePolicy(QSizePolicy::Preferred, searching ? QSizePolicy::Expanding : QSizePolicy::Maximum);
    emit searchingChanged(searching);
}

void GlobalSearchPanel::showResults(const SearchResults &results)
{
    // The list is cleared first, so a result with an empty query leaves an empty list, and one
    // with no hits leaves only the status.
    m_results->clear();
    if (results.query.isEmpty())
        return;
    if (results.hits.isEmpty()) {
        showStatus(QStringLiteral("没有找到“%1”").arg(results.query));
        return;
    }
    // When capped() holds, the status gives the total and the number of rows shown, for example a
    // total of 250 with 100 hits.
    showStatus(results.capped()
                   ? QStringLiteral("共 %1 条结果，显示前 %2 条").arg(results.total).arg(results.hits.size())
                   : QStringLiteral("共 %1 条结果").arg(results.total));
    QString topic;
    for (const SearchHit &hit : results.hits) {
        // A header starts each run of consecutive hits whose topic GUID differs from the previous
        // hit's. Hits that come in topic order therefore get one header per topic.
        if (hit.topicGuid != topic) {
            topic = hit.topicGuid;
            auto *header = new QListWidgetItem(m_results);
            // Enabled but not selectable: this is the mark isHit reads to pass the row over.
            header->setFlags(Qt::ItemIsEnabled);
            header->setData(SearchResultDelegate::htmlRole,
                            QStringLiteral("<b>%1</b>").arg(escapeHtml(hit.topicTitle)));
            // A header takes one line of height in the delegate, a hit kHitLines.
            header->setData(SearchResultDelegate::linesRole, 1);
        }
        auto *row = new QListWidgetItem(m_results);
        row->setData(kTopicGuidRole, hit.topicGuid);
        row->setData(kRecordGuidRole, hit.recordGuid);
        row->setData(SearchResultDelegate::htmlRole, rowHtml(hit));
        row->setData(SearchResultDelegate::linesRole, kHitLines);
        // A tool tip that looks like markup would be read as such: this one is always HTML.
        row->setToolTip(QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
                            .arg(escapeHtml(hit.snippet.before + hit.snippet.match + hit.snippet.after)));
    }
    // With no current item, moveCurrent(1) starts from -1, passes the header at row 0 and lands on
    // the hit at row 1. Enter then opens the top hit at once.
    moveCurrent(1);
}

QString GlobalSearchPanel::rowHtml(const SearchHit &hit) const
{
    // A negative recordIndex shows only the field name. Otherwise the record is counted from 1, so
    // index 0 reads "第 1 条".
    const QString where = hit.recordIndex >= 0
                              ? QStringLiteral("第 %1 条 · %2").arg(hit.recordIndex + 1).arg(fieldName(hit.field))
                              : fieldName(hit.field);
    const QString markStart = QStringLiteral("<span style=\"background-color:%1; color:%2; font-weight:600\">")
                                  .arg(token("accent.subtle"), token("text.primary"));
    // The muted location comes first, then a line break, then the snippet with its match wrapped
    // between markStart and the closing span.
    return QStringLiteral("<span style=\"color:%1\">%2</span><br>%3")
        .arg(token("text.muted"), where, snippetHtml(hit.snippet, markStart, QStringLiteral("</span>")));
}

void GlobalSearchPanel::showStatus(const QString &text)
{
    m_status->setText(text);
}

// Moves the current row to the next result up or down; rows of topic names are passed over.
void GlobalSearchPanel::moveCurrent(int step)
{
    // Example: rows are header, hit, hit, header, hit, the current row is 2 and step is 1. Row 3
    // is a header and is passed, so row 4 becomes current. From a header or no current item, step
    // -1 starts at count and searches from the last row up. When no hit lies that way, the current
    // row stays.
    const int count = m_results->count();
    int row = m_results->currentRow();
    if (!isHit(m_results->currentItem()))
        row = step > 0 ? -1 : count;
    for (int next = row + step; next >= 0 && next < count; next += step) {
        if (isHit(m_results->item(next))) {
            m_results->setCurrentRow(next);
            return;
        }
    }
}

void GlobalSearchPanel::activate(QListWidgetItem *item)
{
    if (!isHit(item))
        return;
    emit hitActivated(item->data(kTopicGuidRole).toString(), item->data(kRecordGuidRole).toString());
}

// Watches the field and the list. The window closes the drawer on Esc unless the field holds text
// (the "consumesEscape" property): then the first Esc empties the field.
bool GlobalSearchPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Events of other objects go straight to the base class.
    if (watched != m_edit && watched != m_results)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Esc belongs to the field and the results while they have the focus.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // Accepting the ShortcutOverride for Esc keeps the window's Esc shortcut from firing
            // while the field or the list has focus, so the key comes back here as a KeyPress.
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (handleKey(watched, static_cast<QKeyEvent *>(event)))
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool GlobalSearchPanel::handleKey(QObject *watched, const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Escape:
        // Only while there is text (the window closes the drawer on an empty field's Esc).
        m_edit->clear();
        m_edit->setFocus();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
        // In the list, the arrows keep the list's own handling.
        if (watched != m_edit)
            return false;
        moveCurrent(key->key() == Qt::Key_Down ? 1 : -1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter from the field or the list acts on the current row; activate ignores a header and
        // a null item.
        activate(m_results->currentItem());
        return true;
    default:
        return false;
    }
}
