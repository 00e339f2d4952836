#pragma once

#include <QString>
#include <QWidget>

// The answer viewer as the conversation tab sees it.
class AnswerViewContract : public QWidget
{
    Q_OBJECT
public:
    explicit AnswerViewContract(QWidget *parent);
    ~AnswerViewContract() override;

    virtual void setAnswer(const QString &markdown, bool dark, bool showStatement, const QString &statement) = 0;
    virtual void setHtml(const QString &html) = 0;
    virtual void appendMarkdown(const QString &chunk) = 0;
    virtual void clearContent() = 0;
    virtual void applyTheme(bool dark) = 0;
    virtual QString markdown() const = 0;
    // Shows the picture at this http or https address, or of this base64 "data:" address of a PNG,
    // JPEG, GIF or WebP picture, under the answer, as wide as the pane at most; other addresses are
    // ignored and an empty one removes the picture. setAnswer, setHtml and clearContent remove it too.
    virtual void setPicture(const QString &url) = 0;

signals:
    void answerReady();
    void rendererCrashed(QString message);
};
