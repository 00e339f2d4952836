#pragma once

#include "tests/support/WindowDriver.h"

#include <QList>
#include <QString>

namespace TestSupport {

// Answers the input dialogs a test provokes (QInputDialog::getText and its kind): each one that
// becomes visible is recorded and then either given the next queued text and accepted, or cancelled.
// With nothing queued a dialog is cancelled.
class InputDialogDriver : public WindowDriver
{
    Q_OBJECT
public:
    struct Seen
    {
        QString title;
        QString label;
        QString initialText;
    };

    explicit InputDialogDriver(QObject *parent = nullptr);

    // The next dialog receives this text (replacing what it shows) and is accepted.
    void queueText(const QString &text) { m_answers.append(Answer{true, text}); }
    // The next dialog is cancelled.
    void queueCancel() { m_answers.append(Answer{false, QString()}); }

    const QList<Seen> &seen() const { return m_seen; }
    void clear() { m_seen.clear(); }

protected:
    bool accepts(QWidget *window) const override;
    void answer(QWidget *window) override;
    int answeredCount() const override { return int(m_seen.size()); }

private:
    struct Answer
    {
        bool accept;
        QString text;
    };

    QList<Seen> m_seen;
    QList<Answer> m_answers;
};

} // namespace TestSupport
