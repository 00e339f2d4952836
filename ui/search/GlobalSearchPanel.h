#pragma once

#include "chat/search/SearchIndex.h"

#include <QPointer>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class TopicSearch;

// The search field above the drawer's topic list and the results under it, grouped by topic.
// Results come while typing; Enter or a click on a result asks for its topic and record, Esc
// empties the field (an empty field's Esc is the window's: it closes the drawer).
class GlobalSearchPanel : public QWidget
{
    Q_OBJECT
public:
    explicit GlobalSearchPanel(TopicSearch *search, QWidget *parent = nullptr);

    // Puts the caret in the field with its text selected, and brings the index (and the results
    // on show) up to date.
    void focusField();
    bool isSearching() const { return m_searching; }

signals:
    // recordGuid is empty for a title.
    void hitActivated(const QString &topicGuid, const QString &recordGuid);
    // True while the field holds a query and the results stand in for the topic list.
    void searchingChanged(bool searching);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleKey(QObject *watched, const QKeyEvent *key);
    void onTextChanged(const QString &text);
    void showResults(const SearchResults &results);
    void showStatus(const QString &text);
    void moveCurrent(int step);
    void activate(QListWidgetItem *item);
    QString rowHtml(const SearchHit &hit) const;

    QPointer<TopicSearch> m_search;
    QLineEdit *m_edit = nullptr;
    QLabel *m_status = nullptr;
    QListWidget *m_results = nullptr;
    bool m_searching = false;
};
