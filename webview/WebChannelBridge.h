#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWebChannel;
class QWebEnginePage;

// The object a web page sees as "bridge": the page calls its slots through Qt WebChannel, and the
// host runs statements in the page through it. Everything sent before the page reports ready waits
// here; of several contents only the latest is kept. GUI thread only.
class WebChannelBridge : public QObject
{
    Q_OBJECT
public:
    using ContentCallback = std::function<void(const QString &)>;
    // Runs one statement in the page; done (may be empty) is called once the page has run it.
    using ScriptRunner =
        std::function<void(QWebEnginePage *page, const QString &statement, std::function<void()> done)>;

    // The runner replaces QWebEnginePage::runJavaScript (tests record the statements with it).
    explicit WebChannelBridge(QObject *parent, ScriptRunner runner = {});
    ~WebChannelBridge() override;

    void attachToPage(QWebEnginePage *page);

    void callJs(const QString &name, const QString &argument = QString());
    void runScript(const QString &statement);
    void setContent(const QString &html);
    void requestContent(ContentCallback callback);
    void toggleTheme(bool dark);
    void applyThemeTokens(const QString &css);
    void setWordWrap(bool wrap);
    void flushPending();

    // The page is gone (its render process ended, or it is being loaded again): statements queue
    // until the new page reports ready.
    void resetReady();
    bool isReady() const { return m_ready; }

    // Runs a statement now and calls done once the page has run it. Only while ready; returns false
    // (and sends nothing) otherwise. A page that dies first never calls done.
    bool runTracked(const QString &statement, std::function<void()> done);

    // The statement text of callJs and of setContent.
    static QString escapeForScriptLiteral(const QString &text);
    static QString callStatement(const QString &name, const QString &argument);
    static QString contentStatement(const QString &html);

signals:
    void editorReady();
    void answerReady();
    void sendMessageRequested();
    void draftChanged(QString html);
    // A trusted click on an http or https link in the page.
    void externalLinkRequested(QUrl url);

public slots:
    void onEditorReady();
    void onAnswerReady();
    void onSendMessage();
    void receiveContent(QString content);
    void onDraftChanged(QString html);
    // The page's copy buttons: the text goes to the system clipboard.
    bool copyToClipboard(QString text);
    void openLink(QString url);

private:
    void becomeReady();
    void execute(const QString &statement, std::function<void()> done = {});

    QWebChannel *m_channel = nullptr;
    QWebEnginePage *m_page = nullptr;
    ContentCallback m_contentCallback;
    bool m_ready = false;
    QStringList m_pendingScripts;
    QString m_pendingContentScript;
    bool m_contentRequestPending = false;
    ScriptRunner m_runner;
};
