#pragma once

#include <QString>

#include <functional>

// The renderer as the answer viewer uses it.
struct AnswerRenderer
{
    // The whole document of an answer.
    std::function<QString(const QString &markdown, bool dark, bool showStatement, const QString &statement)> document;
    // The blocks of a markdown text, without head and statement.
    std::function<QString(const QString &markdown)> body;
    // The length of the finished prefix of a text (at least from, which must itself be finished):
    // later text never changes its blocks, and the blocks of the whole text are the prefix's blocks
    // followed by those of the rest.
    std::function<int(const QString &markdown, int from)> finishedLength;

    static AnswerRenderer markdown();
};

QString renderAnswerDocument(const QString &markdown, bool dark, bool showStatement, const QString &statement);

// Plans the page updates of a growing answer: the finished blocks go to the page once, the changing
// tail every time. The page shows the same as a whole document of the text so far.
class AnswerStreamPlanner
{
public:
    explicit AnswerStreamPlanner(AnswerRenderer renderer = AnswerRenderer::markdown());

    // The page no longer shows the planner's blocks: the next statement starts over.
    void invalidate();

    // The page statement that brings the page to this text.
    QString nextStatement(const QString &markdown, bool dark, bool showStatement, const QString &statement);

    static QString updateStatement(bool reset, const QString &head, const QString &finished, const QString &tail);
    static QString statementBlock(bool showStatement, const QString &statement);

private:
    AnswerRenderer m_renderer;
    bool m_valid = false;
    bool m_dark = false;
    // The finished text the page holds as blocks.
    QString m_finished;
};
