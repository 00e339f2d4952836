#include "ui/window/TabOrder.h"

#include "webview/AnswerViewContract.h"

#include <QAbstractItemView>
#include <QList>
#include <QPlainTextEdit>
#include <QRect>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace {

// Reading order of the conversation tab; nullptr stands for the answer view, which has no name.
const char *const kConversationOrder[] = {
    "m_selectServiceBtn", "askWebView",         "m_roleEditor",      nullptr,
    "m_rawAnswerEditor",  "m_reasonEditor",     "m_askButton",       "m_stopButton",
    "m_askAgainButton",   "m_participateCheck", "m_imgButton",       "m_prevButton",
    "m_nextButton",       "m_copyButton",       "m_consumptionBtn",  "m_showAskCheck",
    "m_showRoleCheck",    "m_showAnswerCheck",  "m_showReasonCheck",
};

bool takesTab(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

// The widget that takes the keys for this one: a web view's page widget (once it exists), a focus
// proxy, or the widget itself; null when none takes Tab.
QWidget *focusTarget(QWidget *widget)
{
    if (takesTab(widget))
        return widget;
    if (QWidget *proxy = widget->focusProxy())
        return focusTarget(proxy);
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        if (takesTab(child))
            return child;
    }
    return nullptr;
}

// The web view whose page holds this widget, if any.
QWidget *webViewAround(QWidget *widget)
{
    for (QWidget *at = widget; at; at = at->parentWidget()) {
        if (at->inherits("QWebEngineView"))
            return at;
        if (at->isWindow())
            break;
    }
    return nullptr;
}

} // namespace

namespace TabOrder {

void orderConversation(QWidget *conversation)
{
    QList<QWidget *> chain;
    for (const char *name : kConversationOrder) {
        QWidget *widget = name ? conversation->findChild<QWidget *>(QLatin1String(name))
                               : conversation->findChild<AnswerViewContract *>();
        if (QWidget *target = widget ? focusTarget(widget) : nullptr)
            chain.append(target);
    }
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

void orderByPosition(QWidget *form)
{
    struct Stop
    {
        QWidget *widget;
        QRect place;
    };
    QList<Stop> stops;
    for (QWidget *widget : form->findChildren<QWidget *>()) {
        if (widget->isVisible() && takesTab(widget))
            stops.append({widget, QRect(widget->mapTo(form, QPoint()), widget->size())});
    }
    std::sort(stops.begin(), stops.end(),
              [](const Stop &a, const Stop &b) { return a.place.center().y() < b.place.center().y(); });
    // A control whose middle lies within the row's first control shares its row.
    qsizetype rowStart = 0;
    for (qsizetype i = 1; i <= stops.size(); ++i) {
        const bool rowEnds = i == stops.size() || stops.at(i).place.center().y() > stops.at(rowStart).place.bottom();
        if (!rowEnds)
            continue;
        std::sort(stops.begin() + rowStart, stops.begin() + i,
                  [](const Stop &a, const Stop &b) { return a.place.left() < b.place.left(); });
        rowStart = i;
    }
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops.at(i - 1).widget, stops.at(i).widget);
}

bool moveFocus(QWidget *from, bool forward)
{
    // A page's own widgets are left as one; a web view itself only hands Tab to its page widget,
    // which has its own place in the chain.
    QWidget *view = webViewAround(from);
    for (QWidget *next = from;;) {
        next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
        if (next == from)
            return false;
        if ((view && (next == view || view->isAncestorOf(next))) || next->window() != from->window())
            continue;
        if (next->isVisible() && next->isEnabled() && takesTab(next)) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

bool keepsTab(const QWidget *widget)
{
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->tabChangesFocus() && !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->tabChangesFocus() && !plain->isReadOnly();
    if (const auto *items = qobject_cast<const QAbstractItemView *>(widget))
        return items->tabKeyNavigation();
    return false;
}

} // namespace TabOrder
