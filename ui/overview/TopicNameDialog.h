#pragma once

#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;
class QWidget;

// Keeps the button disabled while the edit holds only blanks.
void disableWhileBlank(QLineEdit *edit, QPushButton *button);

// Asks for a topic's new name in a dialog wide enough for the name (up to the window's width),
// whose 确定 is disabled while the name is blank. Empty when cancelled.
std::optional<QString> askTopicName(QWidget *parent, const QString &current);

// The width of the rename dialog for a name, within the window of parent.
int topicNameDialogWidth(const QWidget *parent, const QString &name);
