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

signals:
    void answerReady();
    void rendererCrashed(QString message);
};
