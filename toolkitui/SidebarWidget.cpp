#include "toolkitui/SidebarWidget.h"

#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

namespace ToolkitUI {

SidebarWidget::SidebarWidget(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, true);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("toolkitui_sidebarList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(2);
    m_list->setFocusPolicy(Qt::NoFocus);

    m_titleContainer = new QWidget(this);
    m_titleContainer->setObjectName(QStringLiteral("toolkitui_sidebarTitle"));
    m_titleContainer->setAttribute(Qt::WA_StyledBackground, true);
    m_titleLabel = new QLabel(tr("导航"), m_titleContainer);
    m_titleLabel->setObjectName(QStringLiteral("toolkitui_sidebarTitleLabel"));
    m_titleLabel->setFixedHeight(50);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSize(16);
    titleFont.setWeight(QFont::Bold);
    m_titleLabel->setFont(titleFont);
    auto *titleBox = new QVBoxLayout(m_titleContainer);
    titleBox->setContentsMargins(0, 0, 0, 0);
    titleBox->addWidget(m_titleLabel);

    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_titleContainer, 0);
    box->addWidget(m_list, 1);

    connect(m_list, &QListWidget::itemClicked, this, &SidebarWidget::onItemClicked);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &SidebarWidget::showRowMenu);
}

SidebarWidget::~SidebarWidget() = default;

void SidebarWidget::addItem(const QString &text, std::function<void()> callback, MenuFiller menu)
{
    auto *item = new QListWidgetItem(text, m_list);
    item->setSizeHint(QSize(0, 40));
    m_callbacks.append(std::move(callback));
    m_menus.append(std::move(menu));
}

void SidebarWidget::addSeparator()
{
    auto *item = new QListWidgetItem(m_list);
    item->setFlags(Qt::NoItemFlags);
    item->setSizeHint(QSize(0, 1));
    m_callbacks.append(std::function<void()>());
    m_menus.append(MenuFiller());
}

void SidebarWidget::clearItems()
{
    m_list->clear();
    m_callbacks.clear();
    m_menus.clear();
}

void SidebarWidget::setTitle(const QString &text)
{
    m_titleLabel->setText(text);
}

void SidebarWidget::setHeaderWidget(QWidget *widget)
{
    delete m_header;
    m_header = widget;
    if (widget)
        static_cast<QVBoxLayout *>(layout())->insertWidget(1, widget);
}

void SidebarWidget::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_list->count())
        return;
    m_list->setCurrentRow(index);
    activateRow(index);
}

void SidebarWidget::markRow(int index)
{
    if (index < 0 || index >= m_list->count()) {
        m_list->setCurrentRow(-1);
        m_list->clearSelection();
        return;
    }
    m_list->setCurrentRow(index);
}

void SidebarWidget::onItemClicked(QListWidgetItem *item)
{
    activateRow(m_list->row(item));
}

// position is in the list's viewport. The menu does not block: its actions may refill the list.
void SidebarWidget::showRowMenu(const QPoint &position)
{
    const int row = m_list->indexAt(position).row();
    if (row < 0 || row >= m_menus.size() || !m_menus.at(row))
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("toolkitui_sidebarRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menus.at(row)(*menu);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

void SidebarWidget::activateRow(int row)
{
    if (row >= 0 && row < m_callbacks.size() && m_callbacks.at(row)) {
        // Copy first: the callback may clear and refill the list.
        const std::function<void()> callback = m_callbacks.at(row);
        callback();
    }
    emit itemActivated(row);
}

} // namespace ToolkitUI
