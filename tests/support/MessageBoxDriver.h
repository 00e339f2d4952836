#pragma once

#include "tests/support/WindowDriver.h"

#include <QList>
#include <QMessageBox>
#include <QString>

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
    };

    explicit MessageBoxDriver(QObject *parent = nullptr);

    void setDefaultAnswer(QMessageBox::StandardButton button) { m_defaultAnswer = button; }
    void queueAnswer(QMessageBox::StandardButton button) { m_answers.append({button, QString()}); }
    // Answers the next box with the button that shows this text (for boxes with their own buttons).
    void queueAnswerText(const QString &buttonText) { m_answers.append({QMessageBox::NoButton, buttonText}); }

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
        QMessageBox::StandardButton button;
        QString buttonText;
    };

    QList<Answer> m_answers;
    QMessageBox::StandardButton m_defaultAnswer = QMessageBox::Ok;
};

} // namespace TestSupport
