#pragma once

#include <QPointer>
#include <QWidget>

#include <initializer_list>
#include <memory>

class AppSettings;
class Logger;
class MChatUnit;

namespace Ui {
class SettingsWidget;
}

namespace ToolkitUI {
class ChoiceViewContract;
}

// The settings tab of the chat page: the topic's reasoning level, usage limit, reasoning effort,
// plain-text answers and word wrap in the question editor. Each change by the person is written
// into the topic at once and announced with settingsChanged(); showing a topic changes nothing.
class SettingsWidget : public QWidget
{
    Q_OBJECT
public:
    SettingsWidget(Logger *logger, AppSettings *settings, QWidget *parent = nullptr);
    ~SettingsWidget() override;

    void setChatUnit(MChatUnit *unit);
    MChatUnit *chatUnit() const { return m_topic.data(); }

signals:
    void settingsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onThinkChanged(int value);
    void onLimitChanged(int value);
    void onRawAnswerChanged(bool checked);
    void onAskWrapChanged(bool checked);
    void onEffortChanged(int index);

private:
    void loadFromChatUnit();
    QWidget *makeSettingRow(std::initializer_list<QWidget *> widgets);
    // True when a change of a control is the person's and there is a topic to write it to.
    bool acceptsChange() const;
    void changed(QWidget *control);

    std::unique_ptr<Ui::SettingsWidget> m_ui;
    QPointer<Logger> m_logger;
    QPointer<AppSettings> m_settings;
    QPointer<MChatUnit> m_topic;
    ToolkitUI::ChoiceViewContract *m_effortChoice = nullptr;
    bool m_loading = false;
};
