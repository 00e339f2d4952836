#pragma once

#include "platform/Result.h"

#include <QDialog>

#include <functional>

class ApiClient;
class QLineEdit;
class QPlainTextEdit;

// An appeal for a blocked or lost account, sent to the server with its reason.
class AppealDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AppealDialog(ApiClient *client, QWidget *parent = nullptr);

    void done(int result) override;

private slots:
    void onSubmit();

private:
    void onAppealReply(const Platform::Result<QString> &result);

    ApiClient *m_client = nullptr;
    QLineEdit *m_userEdit = nullptr;
    QPlainTextEdit *m_reasonEdit = nullptr;
    // Bumped when the dialog closes; replies to requests of an earlier showing are dropped.
    quint64 m_session = 0;
};
