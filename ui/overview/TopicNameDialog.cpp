/*
 * Supports the topic rename dialog: a QInputDialog whose width fits the current name within its
 * window, and whose OK button stays disabled while the text is blank.
 */
#include "ui/overview/TopicNameDialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr int kMinimumWidth = 360;
// The edit's frame and padding, the dialog's margins.
constexpr int kChrome = 80;
constexpr int kWindowMargin = 32;

} // namespace

void disableWhileBlank(QLineEdit *edit, QPushButton *button)
{
    // Runs on each textChanged and once now, so the button starts in the right state.
    const auto update = [edit, button] { button->setEnabled(!edit->text().trimmed().isEmpty()); };
    QObject::connect(edit, &QLineEdit::textChanged, button, update);
    update();
}

int topicNameDialogWidth(const QWidget *parent, const QString &name)
{
    const QFontMetrics metrics = parent ? parent->fontMetrics() : QFontMetrics(QFont());
    const int wanted = std::max(kMinimumWidth, metrics.horizontalAdvance(name) + kChrome);
    if (!parent)
        return wanted;
    // Never under 360, and no wider than the window less its margin unless that is under 360: a
    // name 400 wide asks for 480, a 450 window caps it at 418, and a 300 window gives 360.
    return std::max(std::min(wanted, parent->window()->width() - kWindowMargin), std::min(kMinimumWidth, wanted));
}

std::optional<QString> askTopicName(QWidget *parent, const QString &current)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("重命名"));
    dialog.setLabelText(QStringLiteral("新名称:"));
    dialog.setTextValue(current);
    dialog.setMinimumWidth(topicNameDialogWidth(parent, current));
    // Naming the buttons makes the dialog build them now, so 确定 can follow the edit.
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    // Both are the children that QInputDialog builds; if either is missing, OK is left always
    // enabled.
    auto *edit = dialog.findChild<QLineEdit *>();
    auto *box = dialog.findChild<QDialogButtonBox *>();
    if (edit && box) {
        if (QPushButton *ok = box->button(QDialogButtonBox::Ok))
            disableWhileBlank(edit, ok);
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}
