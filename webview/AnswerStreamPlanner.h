#pragma once

#include <QString>

// Plans the page updates of a growing answer: the finished blocks go to the page once, the changing
// tail every time, so that the page shows the same as the whole document of the text so far.
class AnswerStreamPlanner
{
public:
    // The page no longer shows the planner's blocks: the next statement starts over.
    void invalidate();

    // The page statement that brings the page to this text. The text extends the one of the
    // previous statement, or the planner starts over. The page highlights code and typesets
    // formulas in finished blocks once; the tail stays plain until the answer is `complete`.
    QString nextStatement(const QString &markdown, bool dark, bool showStatement, const QString &statement,
                          bool complete = false);

    // "updateContent(reset, head, finished, tail, complete);" with the three texts as Base64 of
    // their UTF-8.
    static QString updateStatement(bool reset, const QString &head, const QString &finished, const QString &tail,
                                   bool complete = false);

private:
    bool m_valid = false;
    bool m_dark = false;
    // The finished text whose blocks the page holds.
    QString m_finished;
};
