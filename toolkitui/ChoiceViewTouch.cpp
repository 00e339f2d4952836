/*
 * Presents a choice list as one push button whose caption is the current item's text plus a down
 * arrow; a click opens a modal dialog listing every item, and picking one makes it current and
 * closes the dialog. Items live in m_items with m_current as the selected index, -1 meaning none,
 * and each change of either goes through refreshCaption so the button shows no stale text. Only
 * setCurrentIndex emits currentIndexChanged.
 */
#include "toolkitui/ChoiceViewTouch.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace ToolkitUI {

ChoiceViewTouch::ChoiceViewTouch(QWidget *parent)
    : ChoiceViewContract(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("choiceViewButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    box->addWidget(m_button);
    // Focus given to the view goes to the button.
    setFocusProxy(m_button);
    connect(m_button, &QPushButton::clicked, this, &ChoiceViewTouch::openPicker);
    // Shows the placeholder caption while the list is empty.
    refreshCaption();
}

void ChoiceViewTouch::addItem(const QString &text, const QVariant &value)
{
    m_items.append({text, value});
    // The first item added becomes current, and no currentIndexChanged is emitted for it.
    if (m_current < 0 && !m_items.isEmpty()) {
        m_current = 0;
        refreshCaption();
    }
}

void ChoiceViewTouch::clear()
{
    m_items.clear();
    // Resets to no selection without emitting currentIndexChanged.
    m_current = -1;
    refreshCaption();
}

int ChoiceViewTouch::count() const
{
    return m_items.size();
}

int ChoiceViewTouch::findData(const QVariant &value) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).value == value)
            return i;
    }
    return -1;
}

int ChoiceViewTouch::currentIndex() const
{
    return m_current;
}

QVariant ChoiceViewTouch::currentData() const
{
    return m_current >= 0 ? m_items.at(m_current).value : QVariant();
}

QString ChoiceViewTouch::currentText() const
{
    return m_current >= 0 ? m_items.at(m_current).text : QString();
}

void ChoiceViewTouch::setCurrentIndex(int index)
{
    // -1 is accepted and clears the selection; other out-of-range indexes and the current one are
    // ignored, so the signal fires only on a real change.
    if (index < -1 || index >= m_items.size() || index == m_current)
        return;
    m_current = index;
    refreshCaption();
    emit currentIndexChanged(index);
}

void ChoiceViewTouch::setTitle(const QString &title)
{
    m_title = title;
}

void ChoiceViewTouch::refreshCaption()
{
    const QString text = currentText();
    m_button->setText((m_current >= 0 ? text : tr("请选择")) + QStringLiteral("  \u25BC"));
    m_button->setToolTip(text);
}

QSize ChoiceViewTouch::pickerSize(const QRect &available)
{
    // For a 360x640 area: width min(344, 400) = 344 and height min(616, 560) = 560, giving
    // 344x560; on a 300x400 area the wanted 284x376 is raised by the minimum to 284x400.
    const QSize minimum(280, 400);
    const QSize wanted(std::min(available.width() - 16, 400), std::min(available.height() - 24, 560));
    return wanted.expandedTo(minimum);
}

void ChoiceViewTouch::openPicker()
{
    if (m_items.isEmpty())
        return;
    const QString caption = m_title.isEmpty() ? tr("请选择") : m_title;
    // Held in a QPointer because exec() runs a nested event loop in which the dialog may be
    // destroyed; deleting a null QPointer does nothing.
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setWindowTitle(caption);
    dialog->setMinimumSize(280, 400);

    auto *box = new QVBoxLayout(dialog);
    auto *label = new QLabel(caption, dialog);
    label->setProperty("role", QStringLiteral("dialogTitle"));
    box->addWidget(label);
    auto *list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("choiceViewList"));
    for (const ChoiceItem &item : qAsConst(m_items))
        list->addItem(item.text);
    list->setCurrentRow(m_current);
    box->addWidget(list, 1);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("取消"), dialog);
    cancel->setMinimumHeight(40);
    buttons->addWidget(cancel);
    box->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    const auto choose = [this, list, dialog](QListWidgetItem *item) {
        setCurrentIndex(list->row(item));
        if (dialog)
            dialog->accept();
    };
    connect(list, &QListWidget::itemClicked, dialog, choose);
    // Clicks serve touch and mouse, activation serves the keyboard; when both fire for one tap,
    // the second setCurrentIndex sees an unchanged index and does nothing.
    connect(list, &QListWidget::itemActivated, dialog, choose);

    const QScreen *screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 360, 640);
    dialog->resize(pickerSize(available));
    dialog->exec();
    delete dialog;
}

} // namespace ToolkitUI
