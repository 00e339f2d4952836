/*
 * Builds the per-topic settings page and keeps its controls in step with the chosen MChatUnit. The
 * constructor lays the form's controls out in flow layouts, fills them from the app-wide defaults
 * and connects each control to a handler; setChatUnit then loads the topic's stored values. Every
 * handler writes its value back into the topic and emits settingsChanged, but only past
 * acceptsChange, which blocks writes while loadFromChatUnit fills the controls and while no topic
 * is set. An event filter makes a left click on the think slider jump straight to the clicked
 * value.
 */
#include "ui/chatpage/settings/SettingsWidget.h"

#include "ui_SettingsWidget.h"

#include "framework/logging/Logger.h"
#include "chat/MChatUnit.h"
#include "services/AppSettings.h"
#include "toolkitui/ChoiceViewContract.h"
#include "ui/common/FlowLayout.h"
#include "webview/ViewFactory.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

namespace {

// Unpolishing and polishing again makes the style sheet re-read dynamic properties such as "role"
// set after the widget was first styled.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

SettingsWidget::SettingsWidget(Logger *logger, AppSettings *settings, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::SettingsWidget>())
    , m_logger(logger)
    , m_settings(settings)
{
    m_ui->setupUi(this);
    setProperty("role", QStringLiteral("page"));
    m_ui->m_effortChoiceContainer->setProperty("role", QStringLiteral("bare"));

    // The choice view goes inside the container, whose zero-margin layout lets it fill the space
    // the flow row gives it.
    m_effortChoice = createChoiceView(logger, m_ui->m_effortChoiceContainer);
    m_effortChoice->setObjectName(QStringLiteral("effortChoice"));
    m_effortChoice->setProperty("role", QStringLiteral("bare"));
    m_effortChoice->setTitle(tr("选择思考等级"));
    auto *effortBox = new QVBoxLayout(m_ui->m_effortChoiceContainer);
    effortBox->setContentsMargins(0, 0, 0, 0);
    effortBox->setSpacing(0);
    effortBox->addWidget(m_effortChoice);

    m_ui->m_effortChoiceContainer->setMinimumWidth(180);
    m_effortChoice->setMinimumHeight(40);
    m_ui->m_thinkSlider->setFixedWidth(180);
    m_ui->m_thinkSlider->setMinimumHeight(36);
    m_ui->m_limitSpinBox->setMinimumWidth(140);
    m_ui->m_limitSpinBox->setMinimumHeight(40);
    m_ui->m_rawAnswerCheck->setMinimumHeight(32);
    m_ui->m_askWrapCheck->setMinimumHeight(32);

    auto *modelFlow = new FlowLayout(m_ui->modelGroup, 0, 18, 10);
    // Each label and its control share one row widget, so the flow layout wraps whole rows, never
    // a label apart from its control.
    modelFlow->addWidget(makeSettingRow({m_ui->thinkLabel, m_ui->m_thinkSlider, m_ui->m_thinkValue}));
    modelFlow->addWidget(makeSettingRow({m_ui->limitLabel, m_ui->m_limitSpinBox}));
    modelFlow->addWidget(makeSettingRow({m_ui->effortLabel, m_ui->m_effortChoiceContainer}));

    auto *displayFlow = new FlowLayout(m_ui->displayGroup, 0, 24, 10);
    displayFlow->addWidget(m_ui->m_rawAnswerCheck);
    displayFlow->addWidget(m_ui->m_askWrapCheck);

    // Without settings the controls keep the values from the form.
    if (m_settings) {
        m_ui->m_thinkSlider->setValue(m_settings->defaultThink());
        m_ui->m_limitSpinBox->setValue(m_settings->defaultLimit());
    }
    // The label is set by hand because the slider is connected to onThinkChanged only further
    // down.
    m_ui->m_thinkValue->setText(QString::number(m_ui->m_thinkSlider->value()));

    // The first item carries an empty string, which loadFromChatUnit also uses when a topic's
    // effort matches no item.
    m_effortChoice->addItem(tr("默认（跟随全局）"), QString());
    m_effortChoice->addItem(tr("关闭思考(close)"), QStringLiteral("close"));
    m_effortChoice->addItem(tr("轻量(low)"), QStringLiteral("low"));
    m_effortChoice->addItem(tr("正常(normal)"), QStringLiteral("normal"));
    m_effortChoice->addItem(tr("最强(max)"), QStringLiteral("max"));

    // The handlers are connected after the defaults are set; no topic is set yet, so acceptsChange
    // would refuse those writes anyway.
    connect(m_ui->m_thinkSlider, &QSlider::valueChanged, this, &SettingsWidget::onThinkChanged);
    connect(m_ui->m_limitSpinBox, &QSpinBox::valueChanged, this, &SettingsWidget::onLimitChanged);
    connect(m_ui->m_rawAnswerCheck, &QCheckBox::toggled, this, &SettingsWidget::onRawAnswerChanged);
    connect(m_ui->m_askWrapCheck, &QCheckBox::toggled, this, &SettingsWidget::onAskWrapChanged);
    connect(m_effortChoice, &ToolkitUI::ChoiceViewContract::currentIndexChanged, this,
            &SettingsWidget::onEffortChanged);

    m_ui->m_thinkSlider->installEventFilter(this);

    // The form polished these before their roles were set.
    for (QWidget *widget :
         {static_cast<QWidget *>(this), m_ui->m_effortChoiceContainer, static_cast<QWidget *>(m_effortChoice)})
        repolish(widget);
}

SettingsWidget::~SettingsWidget() = default;

QWidget *SettingsWidget::makeSettingRow(std::initializer_list<QWidget *> widgets)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("settingItem"));
    row->setProperty("role", QStringLiteral("bare"));
    auto *box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    for (QWidget *widget : widgets)
        box->addWidget(widget);
    return row;
}

void SettingsWidget::setChatUnit(MChatUnit *unit)
{
    m_topic = unit;
    // With no topic only the title changes; the controls keep their last values and the handlers
    // write nothing since m_topic is null.
    if (!unit) {
        m_ui->m_titleLabel->setText(tr("请选择话题"));
        return;
    }
    m_ui->m_titleLabel->setText(unit->chatTitle() + tr(" - 设置"));
    loadFromChatUnit();
}

void SettingsWidget::loadFromChatUnit()
{
    if (!m_topic)
        return;
    // The setters below emit their signals synchronously; m_loading makes the handlers skip
    // writing those same values back into the topic and emitting settingsChanged.
    m_loading = true;
    m_ui->m_thinkSlider->setValue(m_topic->thinkCache());
    m_ui->m_limitSpinBox->setValue(m_topic->limitCache());
    m_ui->m_rawAnswerCheck->setChecked(m_topic->rawAnswerCache());
    m_ui->m_askWrapCheck->setChecked(m_topic->askWrapCache());
    const int index = m_effortChoice->findData(m_topic->thinkEffortCache());
    // An effort the list does not hold falls back to the first, default item.
    m_effortChoice->setCurrentIndex(index >= 0 ? index : 0);
    m_loading = false;
}

bool SettingsWidget::acceptsChange() const
{
    return !m_loading && m_topic;
}

void SettingsWidget::changed(QWidget *control)
{
    // Both the control and the page are repainted before listeners hear of the change.
    control->update();
    update();
    emit settingsChanged();
}

void SettingsWidget::onThinkChanged(int value)
{
    // The value label follows the slider even while loading or with no topic, before the guard.
    m_ui->m_thinkValue->setText(QString::number(value));
    if (!acceptsChange())
        return;
    m_topic->setThinkCache(value);
    changed(m_ui->m_thinkSlider);
}

void SettingsWidget::onLimitChanged(int value)
{
    if (!acceptsChange())
        return;
    m_topic->setLimitCache(value);
    changed(m_ui->m_limitSpinBox);
}

void SettingsWidget::onRawAnswerChanged(bool checked)
{
    if (!acceptsChange())
        return;
    m_topic->setRawAnswerCache(checked);
    changed(m_ui->m_rawAnswerCheck);
}

void SettingsWidget::onAskWrapChanged(bool checked)
{
    if (!acceptsChange())
        return;
    m_topic->setAskWrapCache(checked);
    changed(m_ui->m_askWrapCheck);
}

void SettingsWidget::onEffortChanged(int index)
{
    // The index is not needed: the stored value is read from the current item's data.
    Q_UNUSED(index);
    if (!acceptsChange())
        return;
    m_topic->setThinkEffortCache(m_effortChoice->currentData().toString());
    changed(m_effortChoice);
}

bool SettingsWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->m_thinkSlider && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        // Only the left button jumps; other buttons reach the slider untouched.
        if (press->button() == Qt::LeftButton) {
            QSlider *slider = m_ui->m_thinkSlider;
            // The x position maps linearly onto the range: with range 0 to 100 and width 180, a
            // click at x 90 gives 50.
            slider->setValue(QStyle::sliderValueFromPosition(slider->minimum(), slider->maximum(),
                                                             int(press->position().x()), slider->width(),
                                                             slider->invertedAppearance()));
        }
    }
    // The press is not consumed, so the slider's own handling still runs after the jump.
    return QWidget::eventFilter(watched, event);
}
