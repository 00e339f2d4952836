/*
 * Builds the 36-pixel window bar: a stretching title label followed by minimise, maximise and
 * close buttons. The buttons' clicks are passed on as signals, and their glyph colours follow
 * ThemeManager's mode. Extra widgets can be inserted before the title or between the title and the
 * buttons.
 */
#include "toolkitui/TitleBar.h"

#include "toolkitui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ToolkitUI {

TitleBar::TitleBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("toolkitui_titleBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(36);

    m_layout = new QHBoxLayout(this);
    // The right margin is 0 so the close button reaches the bar's right edge.
    m_layout->setContentsMargins(8, 0, 0, 0);
    m_layout->setSpacing(6);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("toolkitui_titleLabel"));
    // Titles are the person's own text (topic names): never read as markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_minimizeButton =
        makeWindowButton(QStringLiteral("toolkitui_minBtn"), 32, WindowButton::Glyph::Minimize, tr("最小化"));
    m_maximizeButton =
        makeWindowButton(QStringLiteral("toolkitui_maxBtn"), 32, WindowButton::Glyph::Maximize, tr("最大化"));
    m_closeButton = makeWindowButton(QStringLiteral("toolkitui_closeBtn"), 36, WindowButton::Glyph::Close, tr("关闭"));

    // Stretch 1 lets the title take the spare width and pushes the buttons to the right.
    m_layout->addWidget(m_titleLabel, 1);
    m_layout->addWidget(m_minimizeButton);
    m_layout->addWidget(m_maximizeButton);
    m_layout->addWidget(m_closeButton);

    // The bar only emits the signals; the window change is left to whoever connects them.
    connect(m_minimizeButton, &QPushButton::clicked, this, &TitleBar::minimizeClicked);
    connect(m_maximizeButton, &QPushButton::clicked, this, &TitleBar::maximizeClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &TitleBar::closeClicked);

    auto *themes = ThemeManager::instance();
    // The current mode is applied now because themeChanged reports only later changes.
    applyMode(themes->isDark());
    connect(themes, &ThemeManager::themeChanged, this,
            [this](ThemeManager::ThemeMode mode) { applyMode(mode == ThemeManager::Dark); });
}

TitleBar::~TitleBar() = default;

WindowButton *TitleBar::makeWindowButton(const QString &objectName, int width, WindowButton::Glyph glyph,
                                         const QString &toolTip)
{
    auto *button = new WindowButton(glyph, this);
    button->setObjectName(objectName);
    // The buttons are 28 pixels tall within the 36-pixel bar; close is 36 wide, the others 32.
    button->setFixedSize(width, 28);
    button->setFlat(true);
    // The icon size matches the 12 x 12 glyph pixmaps.
    button->setIconSize(QSize(12, 12));
    button->setToolTip(toolTip);
    return button;
}

void TitleBar::applyMode(bool dark)
{
    for (WindowButton *button : {m_minimizeButton, m_maximizeButton, m_closeButton})
        button->setDarkMode(dark);
}

void TitleBar::setMaximized(bool maximized)
{
    m_maximizeButton->setGlyph(maximized ? WindowButton::Glyph::Restore : WindowButton::Glyph::Maximize);
    m_maximizeButton->setToolTip(maximized ? tr("还原") : tr("最大化"));
}

void TitleBar::setTitle(const QString &text)
{
    m_titleLabel->setText(text);
}

void TitleBar::insertLeadingWidget(QWidget *widget)
{
    // Each leading widget goes just left of the title, so after earlier ones: inserting A then B
    // gives A, B, title.
    m_layout->insertWidget(m_layout->indexOf(m_titleLabel), widget);
}

void TitleBar::insertTrailingWidget(QWidget *widget)
{
    // Each trailing widget goes just left of the minimise button, after earlier ones, even while
    // that button is hidden.
    m_layout->insertWidget(m_layout->indexOf(m_minimizeButton), widget);
}

void TitleBar::setButtonsVisible(bool minimize, bool maximize, bool close)
{
    // A hidden button takes no space in the layout, so the remaining buttons move right.
    m_minimizeButton->setVisible(minimize);
    m_maximizeButton->setVisible(maximize);
    m_closeButton->setVisible(close);
}

} // namespace ToolkitUI
