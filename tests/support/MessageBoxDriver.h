#pragma once

#include "tests/support/WindowDriver.h"

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

namespace TestSupport {

// Answers the message boxes a test provokes: each one that becomes visible is recorded and closed
// with the chosen button (the next queued answer, else the default answer).
class MessageBoxDriver : public WindowDriver
{
    Q_OBJECT
public:
    struct Seen
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        // Button texts in the box's order, and the text of its default button (empty when none).
        QStringList buttons = {};
        QString defaultButton = {};
    };

    explicit MessageBoxDriver(QObject *parent = nullptr);

    void setDefaultAnswer(QMessageBox::StandardButton button) { m_defaultAnswer = button; }
    void queueAnswer(QMessageBox::StandardButton button) { m_answers.append({button, QString()}); }
    // Answers the next box with the button that shows this text (for boxes with their own buttons).
    void queueAnswerText(const QString &buttonText) { m_answers.append({QMessageBox::NoButton, buttonText}); }
    // Answers the next box by pressing Escape, or by its window's close box.
    void queueEscape() { m_answers.append({QMessageBox::NoButton, QString(), Answer::Escape}); }
    void queueCloseBox() { m_answers.append({QMessageBox::NoButton, QString(), Answer::CloseBox}); }

    const QList<Seen> &seen() const { return m_seen; }
    void clear() { m_seen.clear(); }

protected:
    bool accepts(QWidget *window) const override;
    void answer(QWidget *window) override;
    int answeredCount() const override { return int(m_seen.size()); }

private:
    QList<Seen> m_seen;
    struct Answer
    {
        enum Way { Button, Escape, CloseBox };
        QMessageBox::StandardButton button;
        QString buttonText;
        Way way = Button;
    };

    QList<Answer> m_answers;
    QMessageBox::StandardButton m_defaultAnswer = QMessageBox::Ok;
};

} // namespace TestSupport
