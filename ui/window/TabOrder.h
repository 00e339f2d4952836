#pragma once

class QWidget;

// Tab order where creation order is not reading order.
namespace TabOrder {

// The conversation tab: the service choice at the top, the question editor, the role and answer
// panes, then the tool bar from left to right. Call again once a web view has (re)loaded its page:
// the widget that takes its keys exists only from then on.
void orderConversation(QWidget *conversation);

// The visible controls of a laid-out form in rows from top to bottom, each row from left to right.
// For forms whose creation order is not their reading order (the record and topic settings tabs).
void orderByPosition(QWidget *form);

// Moves the focus to the next (or previous) widget of the window's Tab order that takes Tab,
// past the page of a web view the focus is in; false when there is none. Qt's own step would also
// stop at a web view that lends its focus to its page widget, so the page widget came twice.
bool moveFocus(QWidget *from, bool forward);

// A text editor that types the Tab key, or an item view that moves between its items with it.
bool keepsTab(const QWidget *widget);

} // namespace TabOrder
