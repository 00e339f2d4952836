/*
 * Fake ask and answer views implement the two view contracts and record each call in public lists
 * and counters, so a test can assert on what the conversation screen asked of its views without
 * any web engine. FakeViewScope hands the view factory two creator callbacks on construction, so
 * each view the factory builds while the scope lives is one of these fakes, and it keeps a guarded
 * pointer to the latest of each kind. Its destructor installs empty creators again.
 */
#pragma once

#include "webview/AnswerViewContract.h"
#include "webview/AskViewContract.h"
#include "webview/ViewFactory.h"

#include <QPointer>
#include <QString>
#include <QStringList>

// Stand-ins for the two web views that record what the screen asks of them. The editor answers a
// content request at once with the HTML a test put in it.
class FakeAskView : public AskViewContract
{
    Q_OBJECT
public:
    using AskViewContract::AskViewContract;

    void requestContent() override
    {
        ++contentRequests;
        // The signal is emitted inside the call, so whoever asked for content gets contentReady,
        // carrying whatever a test put in html, before requestContent returns.
        emit contentReady(html);
    }
    void setContent(const QString &content) override
    {
        html = content;
        contentSets << content;
    }
    // Clearing empties html but adds nothing to contentSets, so contentSets counts only setContent
    // calls.
    void clearContent() override { html.clear(); }
    void applyTheme(bool dark) override { themes << dark; }
    void setWordWrap(bool wrap) override { wraps << wrap; }
    void insertImage(const QString &dataUri) override { images << dataUri; }
    bool isPlainTextMode() const override { return false; }
    void setPlainTextMode(bool) override {}

    QString html;
    QStringList contentSets;
    QList<bool> themes;
    QList<bool> wraps;
    QStringList images;
    int contentRequests = 0;
};

class FakeAnswerView : public AnswerViewContract
{
    Q_OBJECT
public:
    struct Shown
    {
        QString markdown;
        bool dark = false;
        bool showStatement = false;
        QString statement;
    };

    using AnswerViewContract::AnswerViewContract;

    void setAnswer(const QString &markdown, bool dark, bool showStatement, const QString &statement) override
    {
        m_markdown = markdown;
        answers.append({markdown, dark, showStatement, statement});
    }
    // HTML content is not recorded; it only drops the kept markdown, so markdown() reads empty
    // until the next setAnswer or appendMarkdown.
    void setHtml(const QString &) override { m_markdown.clear(); }
    void appendMarkdown(const QString &chunk) override
    {
        m_markdown += chunk;
        chunks << chunk;
    }
    void clearContent() override
    {
        m_markdown.clear();
        ++clears;
    }
    void applyTheme(bool dark) override { themes << dark; }
    QString markdown() const override { return m_markdown; }
    void setPicture(const QString &url) override { pictures << url; }

    // With nothing shown yet this gives a default Shown (empty markdown, both flags false), so a
    // test can read it without checking answers first.
    Shown last() const { return answers.isEmpty() ? Shown{} : answers.last(); }

    QList<Shown> answers;
    QStringList chunks;
    QList<bool> themes;
    QStringList pictures;
    int clears = 0;

private:
    QString m_markdown;
};

// Installs the fakes in the view factory for its lifetime and keeps the views it made.
class FakeViewScope
{
public:
    FakeViewScope()
    {
        setWebViewCreators(
            [this](QObject *, QWidget *parent) {
                auto *view = new FakeAskView(parent);
                // Each new view overwrites the pointer, so only the latest ask view is reachable;
                // QPointer turns null if that view is deleted.
                ask = view;
                return view;
            },
            [this](QObject *, QWidget *parent) {
                auto *view = new FakeAnswerView(parent);
                answer = view;
                return view;
            });
    }
    // Empty creators replace the lambdas, which capture this, so the factory cannot call into a
    // destroyed scope afterwards.
    ~FakeViewScope() { setWebViewCreators({}, {}); }
    // Copying is refused because the installed lambdas capture this object's address, not a
    // copy's.
    FakeViewScope(const FakeViewScope &) = delete;
    FakeViewScope &operator=(const FakeViewScope &) = delete;

    QPointer<FakeAskView> ask;
    QPointer<FakeAnswerView> answer;
};
