/*
 * These tests drive a ConversationWidget through ConversationFixture, whose recording fake views
 * keep every theme, wrap, content and answer call for later comparison. They cover the switch
 * between wide and narrow layouts by aspect ratio, and the rules that tie the four pane check
 * boxes together. They also cover moving through records to the new-question slot after the last
 * one, the service, source and role links and their picker dialogs, the consumption button, and
 * the copy menu. Each test builds its own fixture and topics, so no state carries over between
 * tests. The fixture's records carry "问题N", "回答N" and "思考N", as the comparisons show. The last
 * test exercises CheckTile alone.
 */
#include "chat/ContentPart.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestMain.h"
#include "tests/ui/ConversationFixture.h"
#include "tools/standin/StreamScenarios.h"
#include "ui/chatpage/conversation/ConversationAsking.h"
#include "ui/common/CheckTile.h"

#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// These are the ticks of the four view check boxes, in the order ask, role, answer, reason.
struct Ticks
{
    bool ask, role, answer, reason;
};

Ticks ticksOf(const ConversationFixture &f)
{
    return {f.check("m_showAskCheck")->isChecked(), f.check("m_showRoleCheck")->isChecked(),
            f.check("m_showAnswerCheck")->isChecked(), f.check("m_showReasonCheck")->isChecked()};
}

// Each flag becomes one digit in the same order, so ask and answer ticked give "1010". The data
// columns of paneToggles use this format.
QString ticksText(const Ticks &t)
{
    return QStringLiteral("%1%2%3%4").arg(int(t.ask)).arg(int(t.role)).arg(int(t.answer)).arg(int(t.reason));
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

} // namespace

class TestConversationWidget : public QObject
{
    Q_OBJECT

private slots:
    // Right after construction, the ask view has had exactly one theme call, which was light. Each
    // of the five check boxes has been moved into a CheckTile whose caption is the box's
    // accessible name, and the box's own text is cleared. Both stacks are on page 0. With no
    // record points, the consumption button shows "-".
    void constructionBuildsTheFormAndTiles()
    {
        ConversationFixture f;
        QCOMPARE(f.widget->objectName(), QStringLiteral("ConversationWidget"));
        QVERIFY(f.views.ask && f.views.answer);
        QCOMPARE(f.views.ask->objectName(), QStringLiteral("askWebView"));
        QCOMPARE(f.views.ask->parentWidget(), f.child<QWidget>("m_askWebViewContainer"));
        QCOMPARE(f.views.answer->parentWidget(), f.child<QWidget>("m_answerWebViewContainer"));
        QCOMPARE(f.views.ask->themes, QList<bool>{false});

        // Each check box now sits in its own tile, captioned, with the box's text cleared.
        for (const char *name :
             {"m_participateCheck", "m_showAskCheck", "m_showRoleCheck", "m_showAnswerCheck", "m_showReasonCheck"}) {
            auto *tile = qobject_cast<CheckTile *>(f.check(name)->parentWidget());
            QVERIFY2(tile, name);
            QVERIFY(f.check(name)->text().isEmpty());
            QCOMPARE(tile->captionLabel()->text(), f.check(name)->accessibleName());
        }
        QCOMPARE(f.check("m_participateCheck")->accessibleName(), QStringLiteral("参与上文"));
        QCOMPARE(f.child<QStackedWidget>("m_askStack")->currentIndex(), 0);
        QCOMPARE(f.child<QStackedWidget>("m_answerStack")->currentIndex(), 0);
        QCOMPARE(f.button("m_consumptionBtn")->text(), QStringLiteral("消耗:- 积分"));
        const QStringList log = f.services.logs;
        QVERIFY(log.indexOf(QStringLiteral("CvW: 构造开始")) < log.indexOf(QStringLiteral("CvW: 构造完成")));
    }

    // The boundary is a strict ratio of 1.2. At 600/500 the ratio is exactly 1.2, which is narrow;
    // at 601/500 it is about 1.202, which is wide. 1010/600 is about 1.68.
    void layoutModeFollowsTheAspect_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("wide");
        QTest::addRow("exactly 1.2 is narrow") << QSize(600, 500) << false;
        QTest::addRow("one pixel wider is wide") << QSize(601, 500) << true;
        QTest::addRow("portrait") << QSize(420, 800) << false;
        QTest::addRow("landscape") << QSize(1010, 600) << true;
    }

    void layoutModeFollowsTheAspect()
    {
        QFETCH(QSize, size);
        QFETCH(bool, wide);
        ConversationFixture f;
        f.widget->setChatUnit(f.topic(QStringLiteral("布局"), 1));
        f.widget->resize(size);
        QCOMPARE(f.widget->isWide(), wide);
        auto *toolBar = f.child<QWidget>("m_toolBar");
        // A narrow tool bar is held to a 56 px column with a vertical layout. A wide one is
        // unbounded and has no QVBoxLayout.
        QCOMPARE(toolBar->maximumWidth(), wide ? QWIDGETSIZE_MAX : 56);
        QCOMPARE(bool(qobject_cast<QVBoxLayout *>(toolBar->layout())), !wide);
        // The ask and answer tiles show only when narrow, the role tile shows in both modes, and
        // the role text label shows only when wide.
        QCOMPARE(f.check("m_showAskCheck")->parentWidget()->isVisibleTo(f.widget), !wide);
        QCOMPARE(f.check("m_showAnswerCheck")->parentWidget()->isVisibleTo(f.widget), !wide);
        QVERIFY(f.check("m_showRoleCheck")->parentWidget()->isVisibleTo(f.widget));
        QCOMPARE(f.child<QLabel>("m_roleLabel")->isVisibleTo(f.widget), wide);
        QCOMPARE(qobject_cast<CheckTile *>(f.check("m_participateCheck")->parentWidget())->isCompact(), !wide);
        // Narrow shows one frame at a time; wide shows both.
        const bool request = f.child<QWidget>("m_requestFrame")->isVisibleTo(f.widget);
        const bool response = f.child<QWidget>("m_responseFrame")->isVisibleTo(f.widget);
        // When narrow, exactly one of the two frames is visible, which the inequality checks.
        QVERIFY(wide ? request && response : request != response);
        // The narrow column has room only for the short caption "积分".
        QCOMPARE(f.button("m_consumptionBtn")->text(), wide ? QStringLiteral("消耗:- 积分") : QStringLiteral("积分"));
    }

    void resizingWithinAModeKeepsTheLayoutAndTopicsRebuildIt()
    {
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("重建"), 1);
        f.widget->setChatUnit(unit);
        auto *toolBar = f.child<QWidget>("m_toolBar");
        // The tool bar's layout being destroyed marks a rebuild. A resize that keeps the mode must
        // not rebuild it, but setChatUnit rebuilds it once even for the same unit.
        QSignalSpy rebuilt(toolBar->layout(), &QObject::destroyed);
        f.widget->resize(1200, 600);
        QCOMPARE(rebuilt.count(), 0);
        f.widget->setChatUnit(unit);
        QCOMPARE(rebuilt.count(), 1);
    }

    // Each start and ticks string lists ask, role, answer, reason. The ask stack shows page 0 for
    // the question and page 1 for the role. The answer stack shows page 0 for the answer and page
    // 2 for reasoning. For example, in the first row, ticking role from "1010" unticks ask, giving
    // "0110" and ask page 1.
    void paneToggles_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QString>("start"); // ask, role, answer, reason as 0/1
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("ticks");
        QTest::addColumn<int>("askPage");
        QTest::addColumn<int>("answerPage");
        QTest::addRow("wide: role replaces ask") << true << "1010"
                                                 << "m_showRoleCheck"
                                                 << "0110" << 1 << 0;
        QTest::addRow("wide: unticking the last ticks the partner") << true << "1010"
                                                                    << "m_showAskCheck"
                                                                    << "0110" << 1 << 0;
        QTest::addRow("wide: reasoning replaces the answer") << true << "1010"
                                                             << "m_showReasonCheck"
                                                             << "1001" << 0 << 2;
        QTest::addRow("wide: unticking reasoning brings the answer back") << true << "1001"
                                                                          << "m_showReasonCheck"
                                                                          << "1010" << 0 << 0;
        QTest::addRow("narrow: ask hides the answer side") << false << "0010"
                                                           << "m_showAskCheck"
                                                           << "1000" << 0 << 0;
        QTest::addRow("narrow: answer hides the request side") << false << "1000"
                                                               << "m_showAnswerCheck"
                                                               << "0010" << 0 << 0;
        // When narrow, unticking ask from "1000" leaves nothing shown, so its partner role is
        // ticked: the result is "0100" with ask page 1.
        QTest::addRow("narrow: unticking the last of a side ticks its partner") << false << "1000"
                                                                                << "m_showAskCheck"
                                                                                << "0100" << 1 << 0;
    }

    void paneToggles()
    {
        QFETCH(bool, wide);
        QFETCH(QString, start);
        QFETCH(QString, box);
        QFETCH(QString, ticks);
        QFETCH(int, askPage);
        QFETCH(int, answerPage);
        ConversationFixture f;
        f.widget->setChatUnit(f.topic(QStringLiteral("开关"), 1));
        f.widget->resize(wide ? QSize(1010, 600) : QSize(500, 700));
        const char *names[] = {"m_showAskCheck", "m_showRoleCheck", "m_showAnswerCheck", "m_showReasonCheck"};
        // The start state is set with the boxes' signals blocked, so the widget's tie rules do not
        // rearrange it. Only the single toggle below goes through those rules.
        for (int i = 0; i < 4; ++i) {
            const QSignalBlocker blocker(f.check(names[i]));
            f.check(names[i])->setChecked(start.at(i) == QLatin1Char('1'));
        }
        f.check(qPrintable(box))->toggle();
        QCOMPARE(ticksText(ticksOf(f)), ticks);
        QCOMPARE(f.child<QStackedWidget>("m_askStack")->currentIndex(), askPage);
        QCOMPARE(f.child<QStackedWidget>("m_answerStack")->currentIndex(), answerPage);
        if (!wide) {
            const Ticks t = ticksOf(f);
            // When narrow, the response frame shows exactly when answer or reasoning is ticked,
            // and the request frame shows otherwise.
            QCOMPARE(f.child<QWidget>("m_responseFrame")->isVisibleTo(f.widget), t.answer || t.reason);
            QCOMPARE(f.child<QWidget>("m_requestFrame")->isVisibleTo(f.widget), !(t.answer || t.reason));
        }
    }

    // When narrow, ticking one side clears every tick on the other side. Going wide ticks the
    // answer again beside the question, and going narrow again keeps the answer side.
    void narrowLeavesASideEmptyWhenTheOtherIsShown()
    {
        ConversationFixture f;
        f.widget->setChatUnit(f.topic(QStringLiteral("窄屏"), 1));
        f.widget->resize(500, 700);
        f.check("m_showReasonCheck")->setChecked(true); // the answer side shows, the request side empties
        QCOMPARE(ticksText(ticksOf(f)), QStringLiteral("0001"));
        f.check("m_showRoleCheck")->setChecked(true);
        QCOMPARE(ticksText(ticksOf(f)), QStringLiteral("0100"));
        // Unticking it while nothing of the other side is ticked ticks its partner instead.
        f.check("m_showRoleCheck")->setChecked(false);
        QCOMPARE(ticksText(ticksOf(f)), QStringLiteral("1000"));
        // With both sides ticked the switch to narrow keeps the answer side.
        f.widget->resize(1010, 600);
        QCOMPARE(ticksText(ticksOf(f)), QStringLiteral("1010"));
        f.widget->resize(500, 700);
        QCOMPARE(ticksText(ticksOf(f)), QStringLiteral("0010"));
    }

    // The headings follow the ticked pane. The request heading is "提问" or "角色". The response
    // heading is "回答", "思考过程" when reasoning is ticked, or "原始答案" when the raw cache is on and
    // reasoning is off.
    void paneHeadingsNameWhatTheyShow()
    {
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("标题"), 1);
        f.widget->setChatUnit(unit);
        auto *request = f.child<QLabel>("m_requestLabel");
        auto *response = f.child<QLabel>("m_responseLabel");
        QCOMPARE(request->text(), QStringLiteral("提问"));
        QCOMPARE(response->text(), QStringLiteral("回答"));
        f.check("m_showRoleCheck")->setChecked(true);
        f.check("m_showReasonCheck")->setChecked(true);
        QCOMPARE(request->text(), QStringLiteral("角色"));
        QCOMPARE(response->text(), QStringLiteral("思考过程"));
        f.check("m_showReasonCheck")->setChecked(false);
        unit->setRawAnswerCache(true);
        QCOMPARE(response->text(), QStringLiteral("原始答案"));
    }

    void theRawPaneIsFilledWhenSwitchedOn()
    {
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("原始"), 2);
        f.widget->setChatUnit(unit);
        f.button("m_prevButton")->click();
        auto *raw = f.child<QTextEdit>("m_rawAnswerEditor");
        // The raw editor is filled only while its page is shown, so it stays empty until the raw
        // cache is switched on.
        QVERIFY(raw->toPlainText().isEmpty()); // hidden: not laid out
        unit->setRawAnswerCache(true);
        // Page 1 of the answer stack is the raw editor, which shows the current record's answer as
        // plain text and follows navigation.
        QCOMPARE(f.child<QStackedWidget>("m_answerStack")->currentIndex(), 1);
        QCOMPARE(raw->toPlainText(), QStringLiteral("回答1"));
        f.button("m_nextButton")->click();
        QCOMPARE(raw->toPlainText(), QStringLiteral("回答2"));
    }

    void topicSettingsSetTheTicksAndTheRawPane()
    {
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("原始"), 1);
        unit->setShowRole(true);
        unit->setShowAsk(false);
        unit->setRawAnswerCache(true);
        // The topic's showRole, showAsk and raw-cache values are read when setChatUnit runs.
        // Changing the raw cache afterwards still switches the answer stack.
        f.widget->setChatUnit(unit);
        QCOMPARE(f.child<QStackedWidget>("m_askStack")->currentIndex(), 1);
        QCOMPARE(f.child<QStackedWidget>("m_answerStack")->currentIndex(), 1);
        QCOMPARE(f.child<QTextEdit>("m_rawAnswerEditor")->toPlainText(), QStringLiteral("回答1"));
        unit->setRawAnswerCache(false);
        QCOMPARE(f.child<QStackedWidget>("m_answerStack")->currentIndex(), 0);
        // The ticks stay in the widget.
        f.check("m_showAskCheck")->setChecked(true);
        QVERIFY(!unit->showAsk());
    }

    void navigationThroughRecordsAndTheNewQuestion()
    {
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("导航"), 3);
        unit->DraftAsk = QStringLiteral("<p>草稿</p>");
        f.widget->setChatUnit(unit);
        // A topic with three records opens on its last record, index 2. The prev clicks below go
        // 2→1→0, and prev is disabled at 0.
        QCOMPARE(unit->currentMessageIndex(), 2);
        auto *prev = f.button("m_prevButton");
        auto *next = f.button("m_nextButton");
        auto *reason = f.child<QTextEdit>("m_reasonEditor");
        QVERIFY(prev->isEnabled());
        QCOMPARE(reason->toPlainText(), QStringLiteral("思考3"));

        prev->click();
        QCOMPARE(unit->currentMessageIndex(), 1);
        QCOMPARE(f.views.answer->last().markdown, QStringLiteral("回答2"));
        QVERIFY(f.views.ask->contentSets.last().contains(QStringLiteral("问题2")));
        QCOMPARE(reason->toPlainText(), QStringLiteral("思考2"));
        prev->click();
        QCOMPARE(unit->currentMessageIndex(), 0);
        QVERIFY(!prev->isEnabled());
        prev->click(); // disabled: nothing
        QCOMPARE(unit->currentMessageIndex(), 0);

        next->click();
        next->click();
        QCOMPARE(unit->currentMessageIndex(), 2);
        // One step past the last record is the new question. There is no current message, the ask
        // view gets DraftAsk, the answer is empty, and the reasoning is cleared.
        next->click(); // past the last record: the new question
        QVERIFY(f.widget->isAtNewQuestion());
        QVERIFY(!unit->currentMessage());
        QCOMPARE(f.views.ask->contentSets.last(), unit->DraftAsk);
        QCOMPARE(f.views.answer->last().markdown, QString());
        QVERIFY(reason->toPlainText().isEmpty());
        QVERIFY(prev->isEnabled());
        QVERIFY(!next->isEnabled());
        next->click(); // nothing further
        QVERIFY(f.widget->isAtNewQuestion());
        prev->click();
        QVERIFY(!f.widget->isAtNewQuestion());
        QCOMPARE(unit->currentMessageIndex(), 2);
    }

    // With both caches emptied, the widget must fall back to the new topic's last record instead
    // of keeping what the previous topic showed.
    void aTopicWithEmptyCachesShowsItsOwnLastRecord()
    {
        ConversationFixture f;
        f.widget->setChatUnit(f.topic(QStringLiteral("先开的话题"), 2));
        MChatUnit *imported = f.topic(QStringLiteral("导入的话题"), 3);
        imported->setAskCache(QString());
        imported->setAnswerCache(QString());
        imported->records().last()->setAnswer(QStringLiteral("导入的回答"));
        f.widget->setChatUnit(imported);
        QCOMPARE(f.views.answer->last().markdown, QStringLiteral("导入的回答"));
        QVERIFY(f.views.ask->contentSets.last().contains(QStringLiteral("问题3")));
    }

    // A topic without records opens at the new question with prev and next both disabled. Draft
    // edits from the ask view are written into DraftAsk.
    void topicWithoutRecordsOpensAtTheNewQuestion()
    {
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("空话题"));
        unit->DraftAsk = QStringLiteral("<p>没发出去的问题</p>");
        f.widget->setChatUnit(unit);
        QVERIFY(f.widget->isAtNewQuestion());
        QCOMPARE(f.views.ask->contentSets.last(), unit->DraftAsk);
        QCOMPARE(f.views.answer->last().markdown, QString());
        // Nothing before and nothing after the new question.
        QVERIFY(!f.button("m_prevButton")->isEnabled());
        QVERIFY(!f.button("m_nextButton")->isEnabled());

        emit f.views.ask->draftChanged(QStringLiteral("<p>改过</p>"));
        QCOMPARE(unit->DraftAsk, QStringLiteral("<p>改过</p>"));
    }

    // The raw text adds the statement after a blank line only for model answers, and drops "模型信息"
    // when ModelInfo is empty. The statement field carries ModelInfo in every row, while
    // showStatement follows IsModelAnswer.
    void modelAnswersShowTheirStatement_data()
    {
        QTest::addColumn<bool>("modelAnswer");
        QTest::addColumn<QString>("modelInfo");
        QTest::addColumn<QString>("raw");
        QTest::addRow("model answer") << true << "内容由AI生成，仅供参考。模型信息：s m"
                                      << "回答1\n\n内容由AI生成，仅供参考。模型信息：s m";
        QTest::addRow("model answer without info") << true << ""
                                                   << "回答1\n\n内容由AI生成，仅供参考。";
        QTest::addRow("plain record") << false << "ignored"
                                      << "回答1";
    }

    void modelAnswersShowTheirStatement()
    {
        QFETCH(bool, modelAnswer);
        QFETCH(QString, modelInfo);
        QFETCH(QString, raw);
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("声明"), 2);
        MessageRecord *first = unit->records().first();
        first->IsModelAnswer = modelAnswer;
        first->ModelInfo = modelInfo;
        unit->setRawAnswerCache(true);
        f.widget->setChatUnit(unit);
        f.widget->showRecord(first);
        QCOMPARE(unit->currentMessage(), first);
        QCOMPARE(f.views.answer->last().showStatement, modelAnswer);
        QCOMPARE(f.views.answer->last().statement, modelInfo);
        QCOMPARE(f.child<QTextEdit>("m_rawAnswerEditor")->toPlainText(), raw);
    }

    // A record from another topic and a null record are both ignored. No answer is rendered and
    // the current index stays at 1.
    void showRecordIgnoresRecordsOfOtherTopics()
    {
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("本话题"), 2);
        MChatUnit *other = f.topic(QStringLiteral("别的话题"), 1);
        f.widget->setChatUnit(unit);
        const qsizetype shown = f.views.answer->answers.size();
        f.widget->showRecord(other->records().first());
        f.widget->showRecord(nullptr);
        QCOMPARE(f.views.answer->answers.size(), shown);
        QCOMPARE(unit->currentMessageIndex(), 1);
    }

    void participateFollowsTheDraftOrTheRecord()
    {
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("上文"), 2);
        f.widget->setChatUnit(unit);
        auto *participate = f.check("m_participateCheck");
        auto *tile = qobject_cast<CheckTile *>(participate->parentWidget());

        // On a record: a click on the tile changes that record.
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() - 2, tile->height() / 2));
        QVERIFY(unit->records().last()->IsSelected);
        QVERIFY(!unit->DraftParticipate);
        // A change made elsewhere (the record tab) is mirrored.
        unit->records().last()->setIsSelected(false);
        QVERIFY(!participate->isChecked());
        // Moving to another record moves the mirror along.
        f.button("m_prevButton")->click();
        unit->records().first()->setIsSelected(true);
        QVERIFY(participate->isChecked());

        // At the new question only the draft flag changes.
        f.button("m_nextButton")->click();
        f.button("m_nextButton")->click();
        QVERIFY(f.widget->isAtNewQuestion());
        QVERIFY(!participate->isChecked());
        participate->setChecked(true);
        QVERIFY(unit->DraftParticipate);
        QVERIFY(unit->records().first()->IsSelected);
        QVERIFY(!unit->records().last()->IsSelected);
    }

    // Topic names and the service name are HTML-escaped inside each link, and every link uses the
    // same inline style. A role target that matches no topic shows as "已删除话题". The role label
    // shows the first 20 characters of the role, while the editor shows it whole.
    void linksEscapeNamesAndFindTopics()
    {
        ConversationFixture f;
        MChatUnit *source = f.topic(QStringLiteral("<i>来源</i>"));
        MChatUnit *unit = f.topic(QStringLiteral("链接"));
        auto *select = f.button("m_selectServiceBtn");
        auto *serviceLabel = f.child<QLabel>("m_serviceModelLabel");
        f.widget->setChatUnit(unit);
        // With no service chosen, the select button shows and the service link is hidden; choosing
        // a service swaps the two.
        QVERIFY(select->isVisibleTo(f.widget));
        QVERIFY(!serviceLabel->isVisibleTo(f.widget));
        QCOMPARE(f.child<QLabel>("m_recordSourceLabel")->text(),
                 QStringLiteral("<a href='record' style='text-decoration:none;color:#2368B0;'>上文来自自身</a>"));
        QCOMPARE(f.child<QLabel>("m_roleTargetLabel")->text(),
                 QStringLiteral("<a href='role' style='text-decoration:none;color:#2368B0;'>未输出角色</a>"));

        unit->setSelectedService(QStringLiteral("<b>服务</b>"));
        unit->setSelectedModel(QStringLiteral("m1"));
        unit->setInvokingGuid(source->chatGuid());
        unit->setRoleHandlingGuid(QStringLiteral("no-such-topic"));
        unit->setRole(QStringLiteral("你是一位耐心的老师，请用简单的话解释每个概念，并举例说明。"));
        f.widget->setChatUnit(unit);
        QVERIFY(!select->isVisibleTo(f.widget));
        QVERIFY(serviceLabel->isVisibleTo(f.widget));
        QCOMPARE(serviceLabel->text(), QStringLiteral("<a href='select' style='text-decoration:none;color:#2368B0;'>"
                                                      "&lt;b&gt;服务&lt;/b&gt; - m1</a>"));
        QCOMPARE(f.child<QLabel>("m_recordSourceLabel")->text(),
                 QStringLiteral("<a href='record' style='text-decoration:none;color:#2368B0;'>"
                                "上文来自[&lt;i&gt;来源&lt;/i&gt;]</a>"));
        QCOMPARE(f.child<QLabel>("m_roleTargetLabel")->text(),
                 QStringLiteral("<a href='role' style='text-decoration:none;color:#2368B0;'>输出成[已删除话题]</a>"));
        QCOMPARE(f.child<QLabel>("m_roleLabel")->text(), unit->role().left(20));
        QCOMPARE(f.child<QTextEdit>("m_roleEditor")->toPlainText(), unit->role());

        // A show name, once set, replaces the model id in the service link.
        unit->setSelectedModelShowName(QStringLiteral("模型一"));
        f.widget->setChatUnit(unit);
        QVERIFY(serviceLabel->text().contains(QStringLiteral(" - 模型一</a>")));
    }

    // Choosing a service swaps the button for a link; the panes below stay where they were.
    void panesStayPutWhenTheServiceLinkReplacesTheButton()
    {
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("布局"));
        f.widget->setChatUnit(unit);
        QWidget *panes = f.child<QWidget>("m_askStack");
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const int top = panes->mapTo(f.widget, QPoint()).y();
        unit->setSelectedService(QStringLiteral("服务"));
        unit->setSelectedModel(QStringLiteral("m1"));
        f.widget->setChatUnit(unit);
        // Posted events are flushed and the layout is activated before measuring, so the swapped
        // controls have been laid out.
        QApplication::sendPostedEvents();
        f.widget->layout()->activate();
        QCOMPARE(panes->mapTo(f.widget, QPoint()).y(), top);
    }

    void pickersRefreshTheirLinksAndTheConsumptionDialogOpens()
    {
        ConversationFixture f;
        MChatUnit *source = f.topic(QStringLiteral("资料话题"));
        MChatUnit *unit = f.topic(QStringLiteral("主话题"), 1);
        f.widget->setChatUnit(unit);
        TestSupport::DialogDriver dialogs;
        // Each handler selects a row in the dialog's list and accepts. The row is the topic's
        // index in the store plus one.
        const auto pick = [](int row) {
            return [row](QDialog *dialog) {
                dialog->findChild<QListWidget *>()->setCurrentRow(row);
                dialog->accept();
            };
        };
        dialogs.queueHandler(pick(1 + int(f.store.chatUnits().indexOf(source))));
        // Emitting linkActivated stands in for a click on the label's link. The matching href
        // value opens the matching picker.
        emit f.child<QLabel>("m_recordSourceLabel")->linkActivated(QStringLiteral("record"));
        QVERIFY(dialogs.waitForCount(1));
        QCOMPARE(dialogs.seen().last().title, QStringLiteral("选择对话记录源"));
        QCOMPARE(unit->invokingGuid(), source->chatGuid());
        QVERIFY(f.child<QLabel>("m_recordSourceLabel")->text().contains(QStringLiteral("上文来自[资料话题]")));

        dialogs.queueHandler(pick(1 + int(f.store.chatUnits().indexOf(unit))));
        emit f.child<QLabel>("m_roleTargetLabel")->linkActivated(QStringLiteral("role"));
        QVERIFY(dialogs.waitForCount(2));
        QCOMPARE(dialogs.seen().last().title, QStringLiteral("选择对话角色目标"));
        QVERIFY(f.child<QLabel>("m_roleTargetLabel")->text().contains(QStringLiteral("输出成[主话题]")));

        f.button("m_consumptionBtn")->click();
        QVERIFY(dialogs.waitForCount(3));
        QCOMPARE(dialogs.seen().last().title, QStringLiteral("消耗明细"));
    }

    // "1.50" shows as "1.5" and "3" stays "3". A record with no Points key shows "-".
    void consumptionShowsTheRecordsPoints_data()
    {
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("text");
        QTest::addRow("points") << "1.50"
                                << "消耗:1.5 积分";
        QTest::addRow("whole points") << "3"
                                      << "消耗:3 积分";
        QTest::addRow("no points key") << QString() << "消耗:- 积分";
    }

    void consumptionShowsTheRecordsPoints()
    {
        QFETCH(QString, points);
        QFETCH(QString, text);
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("消耗"), 1);
        if (!points.isNull())
            unit->records().first()->Info.insert(QStringLiteral("Points"), points);
        f.widget->setChatUnit(unit);
        QCOMPARE(f.button("m_consumptionBtn")->text(), text);
        QCOMPARE(f.button("m_consumptionBtn")->toolTip(), QStringLiteral("点击查看消耗明细"));
        // When narrow, the button shows only "积分" and moves the full consumption text to the first
        // line of its tooltip.
        f.widget->resize(500, 700);
        QCOMPARE(f.button("m_consumptionBtn")->text(), QStringLiteral("积分"));
        QCOMPARE(f.button("m_consumptionBtn")->toolTip(), text + QStringLiteral("\n点击查看消耗明细"));
    }

    void imageDataUrls_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("prefix");
        QTest::addRow("jpg") << "a.jpg"
                             << "data:image/jpeg;base64,";
        QTest::addRow("JPG in capitals") << "b.JPG"
                                         << "data:image/jpeg;base64,";
        QTest::addRow("jpeg") << "c.jpeg"
                              << "data:image/jpeg;base64,";
        QTest::addRow("bmp") << "d.bmp"
                             << "data:image/bmp;base64,";
        QTest::addRow("png") << "e.PNG"
                             << "data:image/png;base64,";
    }

    // The prefix follows the file's extension, case-insensitively, not its contents. Every row
    // writes PNG-like bytes, yet a .jpg name still gives image/jpeg. The whole file is
    // base64-encoded after the prefix, and a missing file gives an empty string.
    void imageDataUrls()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, prefix);
        QTemporaryDir dir;
        QFile file(dir.filePath(fileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG-bytes");
        file.close();
        QCOMPARE(ConversationAsking::imageDataUrl(file.fileName()),
                 prefix + QString::fromLatin1(QByteArray("\x89PNG-bytes").toBase64()));
        QVERIFY(ConversationAsking::imageDataUrl(dir.filePath(QStringLiteral("missing.png"))).isEmpty());
    }

    // Each view's renderer-crash message goes to the status bar, and the latest one replaces the
    // earlier one.
    void rendererCrashesAreShownInTheStatusBar()
    {
        ConversationFixture f;
        emit f.views.answer->rendererCrashed(QStringLiteral("回答视图渲染进程已重启"));
        QCOMPARE(f.status(), QStringLiteral("回答视图渲染进程已重启"));
        emit f.views.ask->rendererCrashed(QStringLiteral("编辑器渲染进程已重启"));
        QCOMPARE(f.status(), QStringLiteral("编辑器渲染进程已重启"));
    }

    void viewsFollowTheThemeAndTheWrapSetting()
    {
        ConversationFixture f;
        f.services.settings.setDarkTheme(true);
        MChatUnit *unit = f.topic(QStringLiteral("换行"), 1);
        // The wrap value reaches the ask view when setChatUnit runs, and later changes to the
        // topic's wrap cache are passed on at once.
        unit->setAskWrapCache(false);
        f.widget->setChatUnit(unit);
        QCOMPARE(f.views.ask->wraps.last(), false);
        unit->setAskWrapCache(true);
        QCOMPARE(f.views.ask->wraps.last(), true);
        // The ready signals make the widget send the dark theme again to a view that has just
        // loaded, and the answer it renders then is marked dark.
        emit f.views.ask->editorReady();
        QCOMPARE(f.views.ask->themes.last(), true);
        emit f.views.answer->answerReady();
        QCOMPARE(f.views.answer->themes.last(), true);
        QVERIFY(f.views.answer->last().dark);
    }

    void aDestroyedTopicIsNeverUsed()
    {
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("将删除"), 2);
        f.widget->setChatUnit(unit);
        QVERIFY(f.store.deleteChatUnit(unit->chatGuid()));
        // The topic is only destroyed once the deferred deletions run, and after that the widget
        // no longer holds it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!f.widget->chatUnit());
        // Every control that needs a topic now does nothing.
        f.button("m_prevButton")->click();
        f.button("m_nextButton")->click();
        f.check("m_participateCheck")->toggle();
        f.check("m_showRoleCheck")->toggle();
        emit f.views.ask->draftChanged(QStringLiteral("<p>x</p>"));
        f.widget->resize(500, 700);
        QVERIFY(!f.widget->chatUnit());
    }

    void copyMenuCopiesTheRecordOnShow()
    {
        ConversationFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("复制"), 2);
        MessageRecord *first = unit->records().at(0);
        first->setAnswer(QStringLiteral("## 标题\n\n| a | b |\n|---|---|\n| **1** | `2` |\n"));
        // When copied, text parts keep their text, an image becomes "[图片]", an empty-line part
        // becomes an empty line, and a table row is copied as it is. The parts are then joined
        // with "\n".
        first->setAskContents({{ContentPartType::Text, QStringLiteral("第一行")},
                               {ContentPartType::Image, QStringLiteral("data:image/png;base64,iVBORw0KGgo=")},
                               {ContentPartType::EmptyLine, QString()},
                               {ContentPartType::TableRow, QStringLiteral("甲\t乙")},
                               {ContentPartType::Text, QStringLiteral("末行")}});
        // A record of an older file: its question as text only, and no answer.
        MessageRecord *second = unit->records().at(1);
        second->AskContents.clear();
        // The older record's question has CRLF line ends and a trailing break. When copied, it
        // becomes LF with the trailing break removed.
        second->Ask = QStringLiteral("旧的问题\r\n第二行\r\n");
        second->setAnswer(QString());
        f.widget->setChatUnit(unit);
        auto *button = f.button("m_copyButton");
        auto *copyAnswer = f.widget->findChild<QAction *>(QStringLiteral("m_copyAnswerAction"));
        auto *copyQuestion = f.widget->findChild<QAction *>(QStringLiteral("m_copyQuestionAction"));
        QVERIFY(button && copyAnswer && copyQuestion);
        QCOMPARE(button->menu()->actions(), (QList<QAction *>{copyAnswer, copyQuestion}));
        QCOMPARE(copyAnswer->text(), QStringLiteral("复制回答"));
        QCOMPARE(copyQuestion->text(), QStringLiteral("复制问题"));

        QVERIFY(button->isEnabled());
        // Copy answer is disabled because this record's answer is empty, while the question can
        // still be copied.
        QVERIFY(!copyAnswer->isEnabled());
        QVERIFY(copyQuestion->isEnabled());
        copyQuestion->trigger();
        QCOMPARE(clipboardText(), QStringLiteral("旧的问题\n第二行"));
        QCOMPARE(f.status(), QStringLiteral("已复制"));

        f.button("m_prevButton")->click();
        QVERIFY(copyAnswer->isEnabled());
        copyAnswer->trigger();
        QCOMPARE(clipboardText(), first->Answer); // the markdown as it came
        copyQuestion->trigger();
        QCOMPARE(clipboardText(), QStringLiteral("第一行\n[图片]\n\n甲\t乙\n末行"));

        // At the new question there is nothing to copy; the clipboard stays as it was.
        f.button("m_nextButton")->click();
        f.button("m_nextButton")->click();
        QVERIFY(f.widget->isAtNewQuestion());
        QVERIFY(!button->isEnabled());
        QVERIFY(!copyAnswer->isEnabled());
        QVERIFY(!copyQuestion->isEnabled());
        // The status bar is cleared first, so an empty status proves that triggering the disabled
        // actions did nothing. QAction::trigger has no effect while the action is disabled.
        f.window.statusBar()->clearMessage();
        copyAnswer->trigger();
        copyQuestion->trigger();
        QCOMPARE(clipboardText(), QStringLiteral("第一行\n[图片]\n\n甲\t乙\n末行"));
        QCOMPARE(f.status(), QString());

        // The record chosen elsewhere (the record tab) is the one offered.
        f.button("m_prevButton")->click();
        // The current record set from outside also sets which record the copy actions offer.
        unit->setCurrentMessage(0);
        QVERIFY(copyAnswer->isEnabled());
        unit->setCurrentMessage(1);
        QVERIFY(!copyAnswer->isEnabled());

        // One button in the narrow tool bar's column.
        f.widget->resize(420, 800);
        QVERIFY(!f.widget->isWide());
        // When narrow, the copy button must fit within the tool bar's 56 px column.
        QVERIFY(button->sizeHint().width() <= f.child<QWidget>("m_toolBar")->maximumWidth());
    }

    void copyWaitsForTheAnswerInProgress()
    {
        ConversationFixture f;
        bool loggedIn = false;
        // Asking needs a logged-in client, so the test waits for the login callback before
        // building the topic.
        f.services.client->login(QStringLiteral("demo"), QStringLiteral("demo123"),
                                 [&](bool, const LoginInfo &) { loggedIn = true; });
        QVERIFY(TestSupport::waitUntil([&] { return loggedIn; }));
        MChatUnit *unit = f.topic(QStringLiteral("再问"), 1);
        unit->setSelectedService(QStringLiteral("岚舟通用"));
        unit->setSelectedModel(QStringLiteral("lan-pro"));
        f.widget->setChatUnit(unit);
        // The two deltas arrive, then the final object and the DONE line, so the new answer's
        // markdown is "**新**回答".
        f.services.server.queueReply(
            QStringLiteral("AI/v2/StreamChat"),
            StandIn::ScriptedReply::eventStream(
                {StandIn::Events::delta(QStringLiteral("**新**"), QString()),
                 StandIn::Events::delta(QStringLiteral("回答"), QString()),
                 StandIn::Events::dataLine(StandIn::Events::finalObject(StandIn::AnswerScript{})), "data: [DONE]\n\n"},
                100));
        QSignalSpy sent(f.widget, &ConversationWidget::messageSent);
        auto *copyAnswer = f.widget->findChild<QAction *>(QStringLiteral("m_copyAnswerAction"));
        auto *copyQuestion = f.widget->findChild<QAction *>(QStringLiteral("m_copyQuestionAction"));
        QVERIFY(copyAnswer->isEnabled());

        // Asked again, the record's answer is no longer what the viewer shows.
        f.button("m_askAgainButton")->click();
        QVERIFY(f.widget->isWaiting());
        QVERIFY(!f.button("m_copyButton")->isEnabled());
        QVERIFY(!copyAnswer->isEnabled());
        QVERIFY(!copyQuestion->isEnabled());

        // After messageSent there is a second record. Its answer is the streamed markdown, and its
        // question repeats "问题1".
        QVERIFY(sent.wait(10000));
        QCOMPARE(unit->recordCount(), 2);
        QVERIFY(copyAnswer->isEnabled());
        copyAnswer->trigger();
        QCOMPARE(clipboardText(), QStringLiteral("**新**回答"));
        copyQuestion->trigger();
        QCOMPARE(clipboardText(), QStringLiteral("问题1"));
    }

    // The tile takes the box as its child, sizes it to 20×20, and starts with a horizontal layout.
    // A left click anywhere on the tile toggles the box, but a right click does not.
    void checkTileTogglesAndChangesShape()
    {
        QWidget host;
        auto *box = new QCheckBox(QStringLiteral("原文"), &host);
        CheckTile tile(box, QStringLiteral("显示思考"), &host);
        QCOMPARE(tile.objectName(), QStringLiteral("checkTile"));
        QCOMPARE(tile.property("role").toString(), QStringLiteral("bare"));
        QCOMPARE(box->parentWidget(), &tile);
        QCOMPARE(box->size(), QSize(20, 20));
        QVERIFY(qobject_cast<QHBoxLayout *>(tile.layout()));
        host.show();

        QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(tile.width() - 1, tile.height() / 2));
        QVERIFY(box->isChecked());
        QTest::mouseClick(&tile, Qt::RightButton, {}, QPoint(tile.width() - 1, tile.height() / 2));
        QVERIFY(box->isChecked());

        // In compact form the layout is vertical, the height is 34 and the caption is 11 px.
        // Setting the same form again keeps the existing layout object, so it is not rebuilt.
        tile.setCompact(true);
        QVERIFY(qobject_cast<QVBoxLayout *>(tile.layout()));
        QCOMPARE(tile.height(), 34);
        QCOMPARE(tile.captionLabel()->styleSheet(), QStringLiteral("font-size: 11px;"));
        const QLayout *compactLayout = tile.layout();
        tile.setCompact(true); // unchanged: the layout stays
        QCOMPARE(tile.layout(), compactLayout);
        tile.setCompact(false);
        QVERIFY(qobject_cast<QHBoxLayout *>(tile.layout()));
    }
};

QM_TEST_MAIN(TestConversationWidget)
#include "tst_conversationwidget.moc"
