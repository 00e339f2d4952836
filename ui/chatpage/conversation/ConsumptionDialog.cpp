/*
 * Shows the points one message record used, read from its info map, and fetches the current
 * balance in the background. The balance label starts with a waiting text; the callback, guarded
 * by a QPointer, fills it in only while the dialog exists and has not finished.
 */
#include "ui/chatpage/conversation/ConsumptionDialog.h"

#include "chat/MessageRecord.h"
#include "chat/TextFormat.h"
#include "services/ApiClient.h"
#include "ui/common/DialogSizing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *plainLabel(const char *name, const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    // Plain text keeps values from the record from being read as markup; only the title label uses
    // rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

ConsumptionDialog::ConsumptionDialog(MessageRecord *current, ApiClient *client, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("消耗明细"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(8);

    // With no record the map is empty, so each of the three lines formats an empty string.
    const QMap<QString, QString> info = current ? current->info() : QMap<QString, QString>();
    auto *title = new QLabel(QStringLiteral("<b>消耗明细（积分）</b>"));
    title->setObjectName(QStringLiteral("consumptionTitle"));
    layout->addWidget(title);
    layout->addWidget(plainLabel(
        "promptPoints", QStringLiteral("提问: %1").arg(formatPoints(info.value(QStringLiteral("PointsPrompt"))))));
    layout->addWidget(
        plainLabel("completionPoints",
                   QStringLiteral("生成: %1").arg(formatPoints(info.value(QStringLiteral("PointsCompletion"))))));
    layout->addWidget(
        plainLabel("totalPoints", QStringLiteral("合计: %1").arg(formatPoints(info.value(QStringLiteral("Points"))))));

    m_balanceLabel = plainLabel("balanceLabel", QStringLiteral("当前积分余额：查询中…"));
    layout->addWidget(m_balanceLabel);
    // Without a client no request is made, and the label keeps its waiting text.
    if (client) {
        // The reply can arrive after the dialog is deleted; the QPointer is null then and
        // onBalanceFetched is not called.
        QPointer<ConsumptionDialog> self(this);
        client->getPointsBalance([self](bool ok, double balance) {
            if (self)
                self->onBalanceFetched(ok, balance);
        });
    }

    auto *closeButton = new QPushButton(QStringLiteral("关闭"));
    closeButton->setObjectName(QStringLiteral("closeBtn"));
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(closeButton);

    // A balance that arrives after the dialog was closed is dropped, also while it still exists.
    connect(this, &QDialog::finished, this, [this]() { m_closed = true; });

    fitDialogToScreen(this, 300, 230, 260, 200);
}

void ConsumptionDialog::onBalanceFetched(bool ok, double balance)
{
    // m_closed is set by the finished connection in the constructor, so a reply arriving after
    // close leaves the label unchanged.
    if (!m_balanceLabel || m_closed)
        return;
    // A failed fetch shows "-" in place of the balance.
    m_balanceLabel->setText(
        QStringLiteral("当前积分余额：%1").arg(ok ? formatPoints(balance, true) : QStringLiteral("-")));
}
