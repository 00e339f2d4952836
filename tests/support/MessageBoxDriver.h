#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

namespace TestSupport {

// Answers the message boxes a test provokes: each one that becomes visible is recorded and closed
// with the chosen button (the next queued answer, else the default answer).
class MessageBoxDriver : public QObject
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
    // Waits (with a real event loop) until count boxes were seen.
    bool waitForCount(int count, int timeoutMs = 5000);

private:
    void poll();

    QTimer m_timer;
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
