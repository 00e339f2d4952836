/*
 * Qt Test cases for the topic settings tab, SettingsWidget. Each case gets a fresh Logger, a fresh
 * AppSettings with its config file deleted first, and a titled MChatUnit from init(). makeTab()
 * then builds the tab over that logger and those settings, so a test can first set global defaults
 * or topic caches. Most tests hand a topic to setChatUnit, move one control, and count signals:
 * settingsChanged on the tab, and the topic's five cache signals through TopicSignals. Together
 * they check that loading a topic writes nothing, that each control writes only its own field, and
 * that nothing is written without a topic.
 */
#include "framework/logging/Logger.h"
#include "chat/MChatUnit.h"
#include "services/AppSettings.h"
#include "tests/support/TestMain.h"
#include "toolkitui/ChoiceViewContract.h"
#include "toolkitui/ThemeManager.h"
#include "ui/common/FlowLayout.h"
#include "ui/chatpage/settings/SettingsWidget.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>

#include <memory>

namespace {

// Names which control a row of eachControlWritesItsFieldOnce moves, so one test body can cover all
// five fields.
enum class Control { Slider, SpinBox, RawAnswer, AskWrap, Effort };

// Every change signal of the topic, so a test can tell which fields a step wrote.
struct TopicSignals
{
    // Spies only record signals emitted after they are built, so tests create this after the setup
    // steps whose writes should not count.
    explicit TopicSignals(MChatUnit *unit)
        : think(unit, &MChatUnit::thinkCacheChanged)
        , limit(unit, &MChatUnit::limitCacheChanged)
        , effort(unit, &MChatUnit::thinkEffortCacheChanged)
        , rawAnswer(unit, &MChatUnit::rawAnswerCacheChanged)
        , askWrap(unit, &MChatUnit::askWrapCacheChanged)
    {}

    // The sum of all five spies; a total of 1 together with a matching field spy of 1 proves no
    // other field was written.
    int total() const { return int(think.size() + limit.size() + effort.size() + rawAnswer.size() + askWrap.size()); }

    QSignalSpy think;
    QSignalSpy limit;
    QSignalSpy effort;
    QSignalSpy rawAnswer;
    QSignalSpy askWrap;
};

} // namespace

// Registers Control as a metatype so QTest::addColumn and QFETCH can carry it; the macro sits
// outside the anonymous namespace, as Qt requires.
Q_DECLARE_METATYPE(Control)

// The topic settings tab over a topic of its own, with the settings of the test's private profile.
class TestSettingsWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formAndRows();
    void startsFromTheGlobalDefaults();
    void showingATopicEmitsNothing();
    void titleIsShownAsWritten();
    // Each _data slot fills the table whose rows the slot of the same name runs once each.
    void eachControlWritesItsFieldOnce_data();
    void eachControlWritesItsFieldOnce();
    void effortShowsTheStoredItem_data();
    void effortShowsTheStoredItem();
    void storedValuesOutsideTheRangesStay_data();
    void storedValuesOutsideTheRangesStay();
    void withoutTopicNothingIsWritten();
    void leftPressOnTheSliderJumpsThere_data();
    void leftPressOnTheSliderJumpsThere();
    void anotherTopicTakesTheWrites();

private:
    // Building the tab is left to each test so defaults and topic caches can be set before the
    // widget reads them.
    SettingsWidget *makeTab();
    // These lookups go by the child object names SettingsWidget gives its controls, so renaming a
    // child there breaks them.
    QSlider *slider() const { return m_tab->findChild<QSlider *>(QStringLiteral("m_thinkSlider")); }
    QSpinBox *spinBox() const { return m_tab->findChild<QSpinBox *>(QStringLiteral("m_limitSpinBox")); }
    QCheckBox *check(const char *name) const { return m_tab->findChild<QCheckBox *>(QLatin1String(name)); }
    ToolkitUI::ChoiceViewContract *effort() const
    {
        return m_tab->findChild<ToolkitUI::ChoiceViewContract *>(QStringLiteral("effortChoice"));
    }
    QString thinkValueText() const { return m_tab->findChild<QLabel *>(QStringLiteral("m_thinkValue"))->text(); }

    std::unique_ptr<Logger> m_logger;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<MChatUnit> m_topic;
    // The tab holds the logger and settings it was built with, so cleanup() destroys it before
    // either of them.
    std::unique_ptr<SettingsWidget> m_tab;
};

// Runs once before any test, so every widget built later is styled by an initialised theme
// manager.
void TestSettingsWidget::initTestCase()
{
    ToolkitUI::ThemeManager::instance()->initialize(qApp);
}

void TestSettingsWidget::init()
{
    m_logger = std::make_unique<Logger>();
    // The file goes before the AppSettings object is made, so values a previous test saved cannot
    // leak in as defaults.
    QFile::remove(AppSettings::configPath());
    m_settings = std::make_unique<AppSettings>();
    m_topic = std::make_unique<MChatUnit>();
    // The title comes back as "周报 - 设置" once a topic is shown.
    m_topic->setChatTitle(QStringLiteral("周报"));
}

// The widget goes first, then the topic it may point at, then the settings and logger it was built
// with.
void TestSettingsWidget::cleanup()
{
    m_tab.reset();
    m_topic.reset();
    m_settings.reset();
    m_logger.reset();
}

SettingsWidget *TestSettingsWidget::makeTab()
{
    m_tab = std::make_unique<SettingsWidget>(m_logger.get(), m_settings.get());
    // The size is wide enough for the flow layouts to put rows side by side, and the tab is shown
    // so that layouts get real geometry and mouse presses reach the slider.
    m_tab->resize(700, 400);
    m_tab->show();
    return m_tab.get();
}

void TestSettingsWidget::formAndRows()
{
    makeTab();
    QCOMPARE(m_tab->objectName(), QStringLiteral("SettingsWidget"));
    QCOMPARE(m_tab->property("role").toString(), QStringLiteral("page"));
    const auto label = [this](const char *name) { return m_tab->findChild<QLabel *>(QLatin1String(name))->text(); };
    QCOMPARE(label("m_titleLabel"), QStringLiteral("话题设置"));
    QCOMPARE(label("thinkLabel"), QStringLiteral("理性程度:"));
    QCOMPARE(label("limitLabel"), QStringLiteral("用量限制:"));
    QCOMPARE(label("effortLabel"), QStringLiteral("思考等级:"));
    QCOMPARE(label("m_autoSaveHint"), QStringLiteral("修改会自动保存"));
    QCOMPARE(m_tab->findChild<QLabel *>(QStringLiteral("m_autoSaveHint"))->property("hint").toBool(), true);
    QCOMPARE(check("m_rawAnswerCheck")->text(), QStringLiteral("纯文本模式 (不渲染 Markdown)"));
    QCOMPARE(check("m_askWrapCheck")->text(), QStringLiteral("自动换行"));

    QCOMPARE(slider()->minimum(), 0);
    QCOMPARE(slider()->maximum(), 100);
    QCOMPARE(slider()->width(), 180);
    QCOMPARE(spinBox()->minimum(), 1);
    QCOMPARE(spinBox()->maximum(), 99999);

    // The choices come from the toolkit's single-choice view, in the order of the levels.
    ToolkitUI::ChoiceViewContract *choice = effort();
    QVERIFY(choice);
    QCOMPARE(choice->property("role").toString(), QStringLiteral("bare"));
    QCOMPARE(choice->parentWidget()->objectName(), QStringLiteral("m_effortChoiceContainer"));
    QCOMPARE(choice->parentWidget()->property("role").toString(), QStringLiteral("bare"));
    // Index i of the choice view pairs texts[i] with values[i]; the first item stores the empty
    // string, which means the topic follows the global level.
    const QStringList texts{"默认（跟随全局）", "关闭思考(close)", "轻量(low)", "正常(normal)", "最强(max)"};
    const QStringList values{"", "close", "low", "normal", "max"};
    QCOMPARE(choice->count(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        // No topic is set yet, so stepping through the items only moves the view and writes
        // nothing.
        choice->setCurrentIndex(i);
        QCOMPARE(choice->currentText(), texts.at(i));
        QCOMPARE(choice->currentData().toString(), values.at(i));
    }

    // Both groups wrap their rows: the model settings as three bare rows, the display settings as
    // the two check boxes.
    auto *modelGroup = m_tab->findChild<QGroupBox *>(QStringLiteral("modelGroup"));
    // dynamic_cast yields null for any other layout type, which the QVERIFY below turns into a
    // failure instead of a crash.
    auto *modelFlow = dynamic_cast<FlowLayout *>(modelGroup->layout());
    QVERIFY(modelFlow);
    QCOMPARE(modelFlow->horizontalSpacing(), 18);
    QCOMPARE(modelFlow->verticalSpacing(), 10);
    // Each entry lists, in order, the children of one "settingItem" row widget in the model group.
    const QList<QStringList> rows{{"thinkLabel", "m_thinkSlider", "m_thinkValue"},
                                  {"limitLabel", "m_limitSpinBox"},
                                  {"effortLabel", "m_effortChoiceContainer"}};
    QCOMPARE(modelFlow->count(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        QWidget *row = modelFlow->itemAt(i)->widget();
        QCOMPARE(row->objectName(), QStringLiteral("settingItem"));
        QCOMPARE(row->property("role").toString(), QStringLiteral("bare"));
        QCOMPARE(row->layout()->count(), rows.at(i).size());
        for (int j = 0; j < rows.at(i).size(); ++j)
            QCOMPARE(row->layout()->itemAt(j)->widget()->objectName(), rows.at(i).at(j));
    }
    auto *displayFlow =
        dynamic_cast<FlowLayout *>(m_tab->findChild<QGroupBox *>(QStringLiteral("displayGroup"))->layout());
    QVERIFY(displayFlow);
    QCOMPARE(displayFlow->horizontalSpacing(), 24);
    QCOMPARE(displayFlow->itemAt(0)->widget(), check("m_rawAnswerCheck"));
    QCOMPARE(displayFlow->itemAt(1)->widget(), check("m_askWrapCheck"));

    // A narrow tab puts the rows below each other instead of cutting them off.
    m_tab->resize(260, 600);
    // The relayout after the resize happens during event processing, so QTRY_VERIFY polls until
    // the second row's top lies below the first's.
    QTRY_VERIFY(modelFlow->itemAt(1)->geometry().top() > modelFlow->itemAt(0)->geometry().top());
}

void TestSettingsWidget::startsFromTheGlobalDefaults()
{
    // The defaults are set before makeTab(), so the tab shows them before any topic is given.
    m_settings->setDefaultThink(42);
    m_settings->setDefaultLimit(777);
    makeTab();
    QCOMPARE(slider()->value(), 42);
    QCOMPARE(thinkValueText(), QStringLiteral("42"));
    QCOMPARE(spinBox()->value(), 777);

    // Taking the topic away swaps in the placeholder title but leaves the controls at their last
    // values.
    m_tab->setChatUnit(nullptr);
    QCOMPARE(m_tab->findChild<QLabel *>(QStringLiteral("m_titleLabel"))->text(), QStringLiteral("请选择话题"));
    QCOMPARE(slider()->value(), 42);
}

void TestSettingsWidget::showingATopicEmitsNothing()
{
    // Every field gets a value different from the tab's start, so loading them has to move each
    // control.
    m_topic->setThinkCache(37);
    m_topic->setLimitCache(1234);
    m_topic->setThinkEffortCache(QStringLiteral("low"));
    m_topic->setRawAnswerCache(true);
    m_topic->setAskWrapCache(false);
    makeTab();
    // Both spies exist before setChatUnit, so any write triggered by loading the values into the
    // controls would be counted.
    QSignalSpy changed(m_tab.get(), &SettingsWidget::settingsChanged);
    TopicSignals topicSignals(m_topic.get());

    m_tab->setChatUnit(m_topic.get());
    QCOMPARE(m_tab->findChild<QLabel *>(QStringLiteral("m_titleLabel"))->text(), QStringLiteral("周报 - 设置"));
    QCOMPARE(slider()->value(), 37);
    QCOMPARE(thinkValueText(), QStringLiteral("37"));
    QCOMPARE(spinBox()->value(), 1234);
    QCOMPARE(effort()->currentText(), QStringLiteral("轻量(low)"));
    QVERIFY(check("m_rawAnswerCheck")->isChecked());
    QVERIFY(!check("m_askWrapCheck")->isChecked());
    QCOMPARE(changed.size(), 0);
    QCOMPARE(topicSignals.total(), 0);

    // Shown again (the chat page does so on every visit of the tab): still nothing.
    m_tab->setChatUnit(m_topic.get());
    QCOMPARE(changed.size(), 0);
    QCOMPARE(topicSignals.total(), 0);
}

void TestSettingsWidget::titleIsShownAsWritten()
{
    makeTab();
    m_tab->setChatUnit(m_topic.get());
    auto *title = m_tab->findChild<QLabel *>(QStringLiteral("m_titleLabel"));
    const int height = title->sizeHint().height();
    // Markup in a title must come out as literal text; the unchanged sizeHint height shows the
    // font tag was not rendered.
    m_topic->setChatTitle(QStringLiteral("<font size=7>大</font>"));
    m_tab->setChatUnit(m_topic.get());
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QCOMPARE(title->text(), QStringLiteral("<font size=7>大</font> - 设置"));
    // Not a line of huge type.
    QCOMPARE(title->sizeHint().height(), height);
}

void TestSettingsWidget::eachControlWritesItsFieldOnce_data()
{
    QTest::addColumn<Control>("control");
    QTest::addRow("slider") << Control::Slider;
    QTest::addRow("spin box") << Control::SpinBox;
    QTest::addRow("plain-text answers") << Control::RawAnswer;
    QTest::addRow("word wrap") << Control::AskWrap;
    QTest::addRow("effort") << Control::Effort;
}

void TestSettingsWidget::eachControlWritesItsFieldOnce()
{
    QFETCH(Control, control);
    // "max" is stored so that picking the default item at index 0 is a real change.
    m_topic->setThinkEffortCache(QStringLiteral("max"));
    makeTab();
    m_tab->setChatUnit(m_topic.get());
    QSignalSpy changed(m_tab.get(), &SettingsWidget::settingsChanged);
    TopicSignals topicSignals(m_topic.get());

    QSignalSpy *written = nullptr;
    switch (control) {
    case Control::Slider:
        slider()->setValue(12);
        QCOMPARE(m_topic->thinkCache(), 12);
        QCOMPARE(thinkValueText(), QStringLiteral("12"));
        written = &topicSignals.think;
        break;
    case Control::SpinBox:
        spinBox()->setValue(4321);
        QCOMPARE(m_topic->limitCache(), 4321);
        written = &topicSignals.limit;
        break;
    case Control::RawAnswer:
        // A click flips the box: false becomes true here, and the check box below is expected to
        // be false afterwards, so a fresh topic starts with wrapping on.
        QTest::mouseClick(check("m_rawAnswerCheck"), Qt::LeftButton);
        QCOMPARE(m_topic->rawAnswerCache(), true);
        written = &topicSignals.rawAnswer;
        break;
    case Control::AskWrap:
        QTest::mouseClick(check("m_askWrapCheck"), Qt::LeftButton);
        QCOMPARE(m_topic->askWrapCache(), false);
        written = &topicSignals.askWrap;
        break;
    case Control::Effort:
        // The default item stores the empty string: the topic follows the global level again.
        effort()->setCurrentIndex(0);
        QCOMPARE(m_topic->thinkEffortCache(), QString());
        written = &topicSignals.effort;
        break;
    }
    // Exactly one settingsChanged per control change, and only the field that control belongs to.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(written->size(), 1);
    QCOMPARE(topicSignals.total(), 1);
}

void TestSettingsWidget::effortShowsTheStoredItem_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addRow("max") << QStringLiteral("max") << QStringLiteral("最强(max)");
    QTest::addRow("close") << QStringLiteral("close") << QStringLiteral("关闭思考(close)");
    QTest::addRow("empty") << QString() << QStringLiteral("默认（跟随全局）");
    // Unknown and differently cased values fall back to the default item, so matching is exact;
    // showing the item never rewrites the stored string.
    QTest::addRow("unknown") << QStringLiteral("turbo") << QStringLiteral("默认（跟随全局）");
    QTest::addRow("other case") << QStringLiteral("MAX") << QStringLiteral("默认（跟随全局）");
}

void TestSettingsWidget::effortShowsTheStoredItem()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    makeTab();
    // Start from another item, so that showing the topic has to move the choice.
    effort()->setCurrentIndex(2);
    m_topic->setThinkEffortCache(stored);
    QSignalSpy changed(m_tab.get(), &SettingsWidget::settingsChanged);

    m_tab->setChatUnit(m_topic.get());
    QCOMPARE(effort()->currentText(), shown);
    QCOMPARE(m_topic->thinkEffortCache(), stored);
    QCOMPARE(changed.size(), 0);
}

void TestSettingsWidget::storedValuesOutsideTheRangesStay_data()
{
    QTest::addColumn<int>("think");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("shownThink");
    QTest::addColumn<int>("shownLimit");
    // The slider runs from 0 to 100 and the spin box from 1 to 99999; stored values past either
    // end are shown at the nearest bound and kept unchanged in the topic.
    QTest::addRow("above") << 150 << 120000 << 100 << 99999;
    QTest::addRow("below") << -5 << 0 << 0 << 1;
}

void TestSettingsWidget::storedValuesOutsideTheRangesStay()
{
    QFETCH(int, think);
    QFETCH(int, limit);
    QFETCH(int, shownThink);
    QFETCH(int, shownLimit);
    makeTab();
    m_topic->setThinkCache(think);
    m_topic->setLimitCache(limit);
    QSignalSpy changed(m_tab.get(), &SettingsWidget::settingsChanged);

    m_tab->setChatUnit(m_topic.get());
    QCOMPARE(slider()->value(), shownThink);
    QCOMPARE(spinBox()->value(), shownLimit);
    QCOMPARE(m_topic->thinkCache(), think);
    QCOMPARE(m_topic->limitCache(), limit);
    QCOMPARE(changed.size(), 0);

    // The controls cannot go past their bounds either.
    spinBox()->setValue(shownLimit == 1 ? -20 : 1000000);
    QCOMPARE(spinBox()->value(), shownLimit);
    QCOMPARE(m_topic->limitCache(), limit);
}

void TestSettingsWidget::withoutTopicNothingIsWritten()
{
    makeTab();
    QSignalSpy changed(m_tab.get(), &SettingsWidget::settingsChanged);
    slider()->setValue(33);
    // Without a topic the value label still follows the slider.
    QCOMPARE(thinkValueText(), QStringLiteral("33"));
    spinBox()->setValue(55);
    QTest::mouseClick(check("m_rawAnswerCheck"), Qt::LeftButton);
    effort()->setCurrentIndex(4);
    QCOMPARE(changed.size(), 0);

    // A topic handed over and then taken away again is not written either.
    m_tab->setChatUnit(m_topic.get());
    m_tab->setChatUnit(nullptr);
    // The spies are built after the topic is taken away, so they count only writes that would go
    // to a topic the tab no longer has.
    TopicSignals topicSignals(m_topic.get());
    slider()->setValue(3);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(topicSignals.total(), 0);
}

void TestSettingsWidget::leftPressOnTheSliderJumpsThere_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<bool>("jumps");
    // A fraction of 0.5 would land on the starting value 50 and could not show a jump; with the
    // 180-pixel slider, 0.3 gives x = 54, about value 30.
    QTest::addRow("left, near the start") << Qt::LeftButton << 0.1 << true;
    QTest::addRow("left, a third along") << Qt::LeftButton << 0.3 << true;
    QTest::addRow("left, near the end") << Qt::LeftButton << 0.9 << true;
    QTest::addRow("right") << Qt::RightButton << 0.9 << false;
}

void TestSettingsWidget::leftPressOnTheSliderJumpsThere()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(double, fraction);
    QFETCH(bool, jumps);
    m_topic->setThinkCache(50);
    makeTab();
    m_tab->setChatUnit(m_topic.get());
    // Waits until the window is mapped, so the synthetic mouse presses are delivered to the
    // slider.
    QVERIFY(QTest::qWaitForWindowExposed(m_tab.get()));
    QSignalSpy changed(m_tab.get(), &SettingsWidget::settingsChanged);

    QSlider *bar = slider();
    const QPoint at(int(bar->width() * fraction), bar->height() / 2);
    // The expected value uses the same position-to-value conversion as QStyle across the slider's
    // full width, so the widget must land on exactly this value.
    const int target = QStyle::sliderValueFromPosition(bar->minimum(), bar->maximum(), at.x(), bar->width(),
                                                       bar->invertedAppearance());
    QVERIFY(target != 50);
    QTest::mousePress(bar, button, Qt::NoModifier, at);
    // The value is checked before release: a left press must jump at once, while a right press
    // leaves the handle at 50.
    QCOMPARE(bar->value(), jumps ? target : 50);
    QTest::mouseRelease(bar, button, Qt::NoModifier, at);
    // The slider's own handling follows the press and leaves the handle where it jumped to.
    QCOMPARE(bar->value(), jumps ? target : 50);
    QCOMPARE(m_topic->thinkCache(), jumps ? target : 50);
    QCOMPARE(changed.size(), jumps ? 1 : 0);
}

void TestSettingsWidget::anotherTopicTakesTheWrites()
{
    MChatUnit other;
    other.setThinkCache(10);
    makeTab();
    m_tab->setChatUnit(m_topic.get());
    // Only the last topic handed over receives writes; the first keeps its default think value,
    // which also shows that switching topics writes nothing to it.
    m_tab->setChatUnit(&other);
    QCOMPARE(slider()->value(), 10);
    slider()->setValue(20);
    QCOMPARE(other.thinkCache(), 20);
    QCOMPARE(m_topic->thinkCache(), MChatUnit::kDefaultThink);
}

QM_TEST_MAIN(TestSettingsWidget)
#include "tst_settingswidget.moc"
