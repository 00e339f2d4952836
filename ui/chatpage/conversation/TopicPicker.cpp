/*
 * Shows a modal list of every topic, headed by a row that stands for the topic itself, and writes
 * the picked topic's GUID into either the record-source or the role-target field. textsFor and
 * currentValue choose the titles and the field by kind. Rows come from the chat manager's topic
 * model through ModelListRows. The function returns true only when a selected row gives a value
 * different from the field's current one.
 */
#include "ui/chatpage/conversation/TopicPicker.h"

#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/TopicListModel.h"
#include "toolkitui/ModelListRows.h"
#include "ui/common/DialogSizing.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

struct PickerTexts
{
    QString windowTitle;
    QString heading;
    QString selfItem;
};

PickerTexts textsFor(TopicPickerKind kind)
{
    // Every kind other than RecordSource gets the role-target texts.
    if (kind == TopicPickerKind::RecordSource)
        return {QStringLiteral("选择对话记录源"), QStringLiteral("选择作为上文来源的对话"),
                QStringLiteral("上文来自自身（取消引用）")};
    return {QStringLiteral("选择对话角色目标"), QStringLiteral("选择接收角色输出的对话"),
            QStringLiteral("取消角色输出（输出到自身）")};
}

QString currentValue(TopicPickerKind kind, const MChatUnit *topic)
{
    return kind == TopicPickerKind::RecordSource ? topic->invokingGuid() : topic->roleHandlingGuid();
}

} // namespace

bool runTopicPicker(TopicPickerKind kind, ChatManager *chatManager, MChatUnit *topic, QWidget *parent)
{
    if (!chatManager || !topic)
        return false;
    TopicListModel *topics = chatManager->topicModel();
    // With no topic to list, no dialog opens.
    if (topics->rowCount() == 0)
        return false;

    const PickerTexts texts = textsFor(kind);
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setWindowTitle(texts.windowTitle);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = new QLabel(texts.heading);
    heading->setObjectName(QStringLiteral("dialogTitleLabel"));
    layout->addWidget(heading);

    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("topicList"));
    list->addItem(texts.selfItem);
    // The topics follow the self row, with their GUIDs, as the store has them while the dialog is open.
    ToolkitUI::ModelListRows::Options rows;
    rows.toolTips = true;
    // The rows start at list row 1, leaving row 0 as the self row. The list owns the row filler it
    // is given.
    new ToolkitUI::ModelListRows(list, 1, topics, rows);
    // A long name wraps within the list's width instead of scrolling it sideways.
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideRight);
    list->setResizeMode(QListView::Adjust);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(list, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *okButton = new QPushButton(QStringLiteral("确定"));
    okButton->setObjectName(QStringLiteral("okBtn"));
    auto *cancelButton = new QPushButton(QStringLiteral("取消"));
    cancelButton->setObjectName(QStringLiteral("cancelBtn"));
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    QObject::connect(okButton, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancelButton, &QPushButton::clicked, dialog, &QDialog::reject);

    // The numbers go to fitDialogToScreen, which sizes the dialog within the screen.
    fitDialogToScreen(dialog, 420, 520, 300, 320);

    // The topic can be deleted while exec() runs its event loop, and the guard shows that
    // afterwards.
    QPointer<MChatUnit> guardedTopic(topic);
    const int result = dialog->exec();
    // The parent can destroy the dialog during exec(), so a null guard ends the function before
    // anything is read.
    if (!dialog)
        return false;
    // From here the dialog, with the list read below, is deleted on every return.
    const std::unique_ptr<QDialog> owner(dialog.data());
    if (result != QDialog::Accepted || !guardedTopic)
        return false;

    // Only a row the person chose counts: the list makes its first row current (unselected) when
    // it takes the focus, and that must not clear the topic's link.
    const QListWidgetItem *chosen = list->currentItem();
    if (!chosen || !chosen->isSelected())
        return false;
    // The self row gives an empty string, which clears the link. Any other row gives the GUID
    // stored as its user data.
    const QString value = list->row(chosen) == 0 ? QString() : chosen->data(Qt::UserRole).toString();
    // Choosing the value already held changes nothing and reports no change, so the caller skips
    // its refresh.
    if (value == currentValue(kind, guardedTopic))
        return false;
    if (kind == TopicPickerKind::RecordSource)
        guardedTopic->setInvokingGuid(value);
    else
        guardedTopic->setRoleHandlingGuid(value);
    return true;
}
