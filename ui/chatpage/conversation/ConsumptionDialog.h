#pragma once

#include <QDialog>
#include <QPointer>

class ApiClient;
class MessageRecord;
class QLabel;

// The points a record consumed (prompt, completion, total) and the current balance, which is
// asked for when the dialog is built and shown when it arrives while the dialog is still open.
class ConsumptionDialog : public QDialog
{
    Q_OBJECT
public:
    ConsumptionDialog(MessageRecord *current, ApiClient *client, QWidget *parent = nullptr);

private:
    void onBalanceFetched(bool ok, double balance);

    QPointer<QLabel> m_balanceLabel;
    bool m_closed = false;
};
