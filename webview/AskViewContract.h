#pragma once

#include <QString>
#include <QWidget>

// The question editor as the conversation tab sees it.
class AskViewContract : public QWidget
{
    Q_OBJECT
public:
    explicit AskViewContract(QWidget *parent);
    ~AskViewContract() override;

    // Answered by one contentReady once the page is ready; a later request replaces an unanswered one.
    virtual void requestContent() = 0;
    virtual void setContent(const QString &html) = 0;
    virtual void clearContent() = 0;
    virtual void applyTheme(bool dark) = 0;
    virtual void setWordWrap(bool wrap) = 0;
    virtual void insertImage(const QString &dataUri) = 0;
    virtual bool isPlainTextMode() const = 0;
    virtual void setPlainTextMode(bool on) = 0;

    virtual bool canUndo() { return true; }
    virtual bool canRedo() { return true; }

signals:
    void sendMessageRequested();
    void contentReady(QString content);
    void editorReady();
    void draftChanged(QString html);
    void rendererCrashed(QString message);
};
