#pragma once

#include <QObject>
#include <QString>
#include <QWebEnginePage>

#include <functional>

class GuardedWebPage;

// Highlights code and typesets formulas in rendered answers for files, with the answer viewer's
// libraries, in a page that is never shown ("answer_export.html"). One answer at a time; the markup
// comes back as the page serialises it, so it still has to be cleaned (see ExportMarkup).
// When the page cannot do it (it failed to load, or its renderer died on this answer) the rendered
// body comes back unchanged with typeset false; after a crash the page is loaded again, at most
// kMaxReloads times.
class ExportTypesetter : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const QString &markup, bool typeset)>;

    explicit ExportTypesetter(QObject *parent = nullptr);
    ~ExportTypesetter() override;

    // body: markdownToHtmlBody of an answer. done is called once, later, never from inside this
    // call; a request made while one is pending replaces nothing and is refused (returns false).
    bool typeset(const QString &body, Done done);

    static constexpr int kMaxReloads = 3;

private:
    enum class State { Loading, Ready, Broken };

    void loadPage();
    void onLoadFinished(bool ok);
    void onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void send();
    void finish(QString markup, bool typeset);

    GuardedWebPage *m_page = nullptr;
    State m_state = State::Loading;
    bool m_loading = false;
    int m_reloads = 0;
    // Distinguishes the answers of one page from those of an earlier one.
    quint64 m_generation = 0;
    bool m_pending = false;
    bool m_sent = false;
    QString m_body;
    Done m_done;
};
