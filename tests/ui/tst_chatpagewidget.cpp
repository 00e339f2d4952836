/*
 * Drives a ChatPageWidget built over a logger, services, a chat store and fake views, and checks
 * what a person would see: its three tabs, the title label and the save timer. PageFixture holds
 * every part as a member, and the page is declared last, so it is built after everything it is
 * handed and destroyed first. Topics are created in the store and filled with records before the
 * page is pointed at them. Tests find private children by object name and switch the tab widget to
 * trigger what a tab does when it comes into view. To show that changes were written, they read
 * the store's data file after the single-shot save timer fires.
 */
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestMain.h"
#include "tests/ui/FakeViews.h"
#include "tests/ui/ServiceFixture.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "ui/chatpage/records/RecordWidget.h"
#include "ui/chatpage/settings/SettingsWidget.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

// Members are built in declaration order, so page is built after, and destroyed before, the
// logger, services, store and views whose addresses it is given.
struct PageFixture
{
    // A fixed 1100 by 700 size gives layouts the same geometry on each run.
    PageFixture() { page.resize(1100, 700); }

    // Record i of topic T gets the first argument "T-i", answer 回答i and a "Text" entry 问题i, and is
    // parented to the unit. After each record the answer cache is set to that answer, so with 2
    // records the cache ends at 回答2. A count of 0 gives an empty topic.
    MChatUnit *topic(const QString &title, int records)
    {
        MChatUnit *unit = store.createChatUnit(title);
        for (int i = 1; i <= records; ++i) {
            unit->addRecord(new MessageRecord(QStringLiteral("%1-%2").arg(title).arg(i), QString(),
                                              QStringLiteral("回答%1").arg(i), QString(), {},
                                              {{QStringLiteral("Text"), QStringLiteral("问题%1").arg(i)}}, unit));
            unit->setAnswerCache(QStringLiteral("回答%1").arg(i));
        }
        return unit;
    }

    // The children are found by object name, so a renamed child in the page's form makes these
    // return null.
    QTabWidget *tabs() const { return page.findChild<QTabWidget *>(QStringLiteral("m_tabWidget")); }
    QLabel *title() const { return page.findChild<QLabel *>(QStringLiteral("m_chatTitleLabel")); }
    QTimer *saveTimer() const { return page.findChild<QTimer *>(QStringLiteral("saveTimer")); }
    // Reads the data file as it is on disk now. A file that cannot be opened reads as empty, so a
    // contains() check on it simply fails.
    QByteArray dataFile() const
    {
        QFile file(store.dataFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    Logger logger;
    ServiceFixture services{&logger};
    ChatManager store{&logger};
    FakeViewScope views;
    ChatPageWidget page{&logger, &services.settings, services.client.get(), &store};
};

} // namespace

class TestChatPageWidget : public QObject
{
    Q_OBJECT

private slots:
    // Checks the fixed form: the tab order and texts, the role properties, a title hidden until a
    // topic is set, and each child widget on its own tab page. It also checks that the save timer
    // is single-shot at 400 ms, which the later waits rely on.
    void formAndTabs()
    {
        PageFixture f;
        QCOMPARE(f.page.objectName(), QStringLiteral("ChatPageWidget"));
        QCOMPARE(f.tabs()->count(), 3);
        QCOMPARE(f.tabs()->tabText(0), QStringLiteral("话题"));
        QCOMPARE(f.tabs()->tabText(1), QStringLiteral("记录"));
        QCOMPARE(f.tabs()->tabText(2), QStringLiteral("设置"));
        QCOMPARE(f.tabs()->property("role").toString(), QStringLiteral("bareTabs"));
        QCOMPARE(f.title()->property("role").toString(), QStringLiteral("pageTitle"));
        QVERIFY(f.title()->isHidden());
        QCOMPARE(f.page.conversationWidget()->parentWidget()->objectName(), QStringLiteral("m_conversationTab"));
        QCOMPARE(f.page.recordWidget()->parentWidget()->objectName(), QStringLiteral("m_recordTab"));
        QCOMPARE(f.page.settingsWidget()->parentWidget()->objectName(), QStringLiteral("m_settingsTab"));
        QCOMPARE(f.saveTimer()->interval(), 400);
        QVERIFY(f.saveTimer()->isSingleShot());
    }

    // Setting a topic hands it to the conversation and record widgets and shows its title as plain
    // text. Clearing it empties both widgets but leaves the title text.
    void aTopicGoesToEveryTabAndTheTitle()
    {
        PageFixture f;
        f.tabs()->setCurrentIndex(1); // before any topic: nothing happens
        QVERIFY(!f.page.recordWidget()->chatUnit());
        // The markup in this title shows that Qt::PlainText makes the label display the tags
        // literally instead of rendering them.
        MChatUnit *unit = f.topic(QStringLiteral("<b>不是粗体</b>"), 2);
        f.page.setChatUnit(unit);
        QCOMPARE(f.page.conversationWidget()->chatUnit(), unit);
        QCOMPARE(f.page.recordWidget()->chatUnit(), unit);
        QVERIFY(!f.title()->isHidden());
        QCOMPARE(f.title()->text(), unit->chatTitle());
        QCOMPARE(f.title()->textFormat(), Qt::PlainText);

        // No topic: the tabs let go, the title stays.
        f.page.setChatUnit(nullptr);
        QVERIFY(!f.page.chatUnit());
        QVERIFY(!f.page.conversationWidget()->chatUnit());
        QVERIFY(!f.page.recordWidget()->chatUnit());
        QCOMPARE(f.title()->text(), unit->chatTitle());
        // Bringing the conversation tab back into view with no topic must not give it a topic
        // again.
        f.tabs()->setCurrentIndex(0);
        QVERIFY(!f.page.conversationWidget()->chatUnit());
    }

    // Leaving the conversation tab and coming back must restore the record it was on, the role
    // check box and an unsent new-question draft.
    void aTabComingIntoViewShowsWhatWasLeft()
    {
        PageFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("回到话题"), 3);
        f.page.setChatUnit(unit);
        ConversationWidget *conversation = f.page.conversationWidget();
        auto *roleCheck = conversation->findChild<QCheckBox *>(QStringLiteral("m_showRoleCheck"));
        auto *next = conversation->findChild<QPushButton *>(QStringLiteral("m_nextButton"));

        // On an earlier record, with the role pane ticked.
        conversation->showRecord(unit->records().first());
        roleCheck->setChecked(true);
        f.tabs()->setCurrentIndex(1);
        f.tabs()->setCurrentIndex(2);
        f.tabs()->setCurrentIndex(0);
        // The cache holds 回答3, yet coming back must show the first record, index 0, with its own
        // answer 回答1.
        QCOMPARE(unit->currentMessageIndex(), 0);
        QCOMPARE(f.views.answer->last().markdown, QStringLiteral("回答1"));
        QVERIFY(roleCheck->isChecked());

        // At the new question with a draft.
        conversation->showRecord(unit->records().last());
        // From the last record, next moves past the records to the empty new question.
        next->click();
        QVERIFY(conversation->isAtNewQuestion());
        // The draft is fed in as if it were typed in the ask view, and on return it must be set
        // back into that view unchanged.
        emit f.views.ask->draftChanged(QStringLiteral("<p>没写完的问题</p>"));
        f.tabs()->setCurrentIndex(1);
        f.tabs()->setCurrentIndex(0);
        QVERIFY(conversation->isAtNewQuestion());
        QCOMPARE(f.views.ask->contentSets.last(), QStringLiteral("<p>没写完的问题</p>"));
    }

    // When records are removed while the record tab is shown, returning to the conversation shows
    // the topic's current record, not the stale answer cache.
    void theShownRecordIsTheTopicsCurrentOneAfterADeletion()
    {
        PageFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("删除"), 2);
        f.page.setChatUnit(unit);
        QCOMPARE(f.views.answer->last().markdown, QStringLiteral("回答2"));
        f.tabs()->setCurrentIndex(1);
        // The record tab deletes the last record; the topic's caches still hold its answer.
        unit->removeRecord(unit->records().last()->GUID);
        f.tabs()->setCurrentIndex(0);
        // With two records and the second removed, the current index falls to 0, so the first
        // record's answer and question are shown although the cache still says 回答2.
        QCOMPARE(unit->currentMessageIndex(), 0);
        QCOMPARE(f.views.answer->last().markdown, QStringLiteral("回答1"));
        QVERIFY(f.views.ask->contentSets.last().contains(QStringLiteral("问题1")));

        // Removing the only record left leaves nothing to show, so the conversation falls to the
        // new question with an empty answer.
        unit->removeRecord(unit->records().last()->GUID);
        f.tabs()->setCurrentIndex(1);
        f.tabs()->setCurrentIndex(0);
        QVERIFY(f.page.conversationWidget()->isAtNewQuestion());
        QVERIFY(f.views.answer->last().markdown.isEmpty());
    }

    // Typing in the role editor writes the topic's role at once, puts its first 20 characters in
    // the role label and starts the save timer. The role reaches the file only when the timer
    // fires.
    void editingTheRoleWritesTheTopicAndSavesLater()
    {
        PageFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("角色"), 0);
        f.page.setChatUnit(unit);
        auto *editor = f.page.conversationWidget()->findChild<QTextEdit *>(QStringLiteral("m_roleEditor"));
        auto *label = f.page.conversationWidget()->findChild<QLabel *>(QStringLiteral("m_roleLabel"));
        QSignalSpy saves(f.saveTimer(), &QTimer::timeout);
        editor->setPlainText(QStringLiteral("你是一位耐心的数学老师，回答时先给出思路再给出步骤"));
        QCOMPARE(unit->role(), editor->toPlainText());
        QCOMPARE(label->text(), editor->toPlainText().left(20));
        QVERIFY(f.saveTimer()->isActive());
        // Waits up to 2 s for the 400 ms timer; the file is read only after the timeout.
        QVERIFY(saves.wait(2000));
        QVERIFY(QString::fromUtf8(f.dataFile()).contains(QStringLiteral("你是一位耐心的数学老师")));
        // Showing another topic fills the editor without writing anything back.
        MChatUnit *other = f.topic(QStringLiteral("另一个"), 0);
        f.page.setChatUnit(other);
        QCOMPARE(editor->toPlainText(), other->role());
        // The first topic still has its role, so filling the editor for the other topic wrote
        // nothing back into it.
        QVERIFY(unit->role().startsWith(QStringLiteral("你是一位耐心")));
    }

    // Every change a person makes on the page reaches the file one save interval later, without
    // waiting for the window to close: a kill after that loses nothing.
    void everyChangeOnThePageIsSaved_data()
    {
        // Each row names a change the test performs and a fragment that must appear in the data
        // file after the save. The fragment is matched byte for byte, spacing included.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        QTest::addRow("tick the record on show") << "tick shown"
                                                 << R"("IsSelected": true)";
        QTest::addRow("tick the new question") << "tick draft"
                                               << R"("DraftParticipate": true)";
        QTest::addRow("type a question") << "type draft"
                                         << R"("DraftAsk": "<p>还没发出的问题</p>")";
        QTest::addRow("tick a card") << "tick card"
                                     << R"("IsSelected": true)";
        QTest::addRow("tick every card") << "tick all"
                                         << R"("IsSelected": true)";
        QTest::addRow("choose a model") << "choose model"
                                        << R"("SelectedModel": "lan-pro")";
    }

    void everyChangeOnThePageIsSaved()
    {
        QFETCH(QString, change);
        QFETCH(QString, expected);
        PageFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("保存"), 1);
        // Saving first writes a file the test confirms lacks the fragment, so a later match can
        // only come from the save this change triggers.
        f.store.saveData();
        f.page.setChatUnit(unit);
        ConversationWidget *conversation = f.page.conversationWidget();
        auto *participate = conversation->findChild<QCheckBox *>(QStringLiteral("m_participateCheck"));
        QVERIFY(!f.dataFile().contains(expected.toUtf8()));
        TestSupport::DialogDriver dialogs;

        // The spy is attached before the change, so a timeout that the change starts cannot be
        // missed.
        QSignalSpy saves(f.saveTimer(), &QTimer::timeout);
        if (change == QLatin1String("tick shown")) {
            QVERIFY(!conversation->isAtNewQuestion());
            // On a shown record the participate box marks that record.
            participate->click();
        } else if (change == QLatin1String("tick draft") || change == QLatin1String("type draft")) {
            // With one record, next lands on the new question, where the same participate box and
            // the ask view act on the draft.
            conversation->findChild<QPushButton *>(QStringLiteral("m_nextButton"))->click();
            QVERIFY(conversation->isAtNewQuestion());
            if (change == QLatin1String("tick draft"))
                participate->click();
            else
                emit f.views.ask->draftChanged(QStringLiteral("<p>还没发出的问题</p>"));
        } else if (change == QLatin1String("tick card")) {
            QAbstractItemModel *cards = f.page.recordWidget()->findChild<QAbstractItemView *>("m_cardView")->model();
            // Ticks the first card through the card view's model, as checking its box would.
            QVERIFY(cards->setData(cards->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        } else if (change == QLatin1String("tick all")) {
            f.page.recordWidget()->findChild<QPushButton *>(QStringLiteral("m_selectAllBtn"))->click();
        } else if (change == QLatin1String("choose model")) {
            // The model dialog runs modally, so its handler is queued before the click that opens
            // it. The handler picks the service and the model by their shown names and confirms.
            dialogs.queueHandler([](QDialog *dialog) {
                auto *services = dialog->findChild<QTableWidget *>(QStringLiteral("svcTable"));
                auto *models = dialog->findChild<QTableWidget *>(QStringLiteral("mdlTable"));
                QVERIFY2(services && models, qPrintable(dialog->windowTitle()));
                const QList<QTableWidgetItem *> service =
                    services->findItems(QStringLiteral("岚舟通用"), Qt::MatchExactly);
                QVERIFY(!service.isEmpty());
                services->setCurrentCell(service.first()->row(), 0);
                const QList<QTableWidgetItem *> model = models->findItems(QStringLiteral("岚·专业"), Qt::MatchExactly);
                QVERIFY(!model.isEmpty());
                models->setCurrentCell(model.first()->row(), 0);
                dialog->findChild<QPushButton *>(QStringLiteral("confirmBtn"))->click();
            });
            conversation->onSelectServiceModelClicked();
        }
        QVERIFY(saves.wait(5000));
        // On failure the whole data file is the message, showing what was saved instead.
        QVERIFY2(f.dataFile().contains(expected.toUtf8()), f.dataFile().constData());
    }

    // Ten settings changes in a row keep restarting the 400 ms timer, so exactly one save happens,
    // and it holds the last value, 109.
    void aBurstOfSettingsChangesGivesOneSave()
    {
        PageFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("设置"), 0);
        f.page.setChatUnit(unit);
        QSignalSpy saves(f.saveTimer(), &QTimer::timeout);
        for (int i = 0; i < 10; ++i) {
            unit->setThinkCache(100 + i);
            emit f.page.settingsWidget()->settingsChanged();
            QVERIFY(f.saveTimer()->isActive());
            // More than 300 ms left shows this change restarted the timer; a timer still running
            // from the first change would have less left.
            QVERIFY(f.saveTimer()->remainingTime() > 300); // restarted by every change
        }
        // Nothing is written while changes keep coming.
        QVERIFY(!f.dataFile().contains("\"ThinkCache\": 109"));
        QVERIFY(saves.wait(2000));
        QCOMPARE(saves.count(), 1);
        QVERIFY(!f.saveTimer()->isActive()); // nothing left to fire
        QVERIFY(f.dataFile().contains("\"ThinkCache\": 109"));
    }

    // Activating a record on the record tab switches to the conversation tab and shows that
    // record: the first of three, index 0, with answer 回答1.
    void anActivatedRecordShowsInTheConversation()
    {
        PageFixture f;
        MChatUnit *unit = f.topic(QStringLiteral("记录"), 3);
        f.page.setChatUnit(unit);
        f.tabs()->setCurrentIndex(1);
        emit f.page.recordWidget()->recordActivated(unit->records().first());
        QCOMPARE(f.tabs()->currentIndex(), 0);
        QCOMPARE(unit->currentMessageIndex(), 0);
        QCOMPARE(f.views.answer->last().markdown, QStringLiteral("回答1"));
    }

    // The page passes on the conversation's messageSent signal once per emission, even with no
    // topic set.
    void messageSentIsRelayed()
    {
        PageFixture f;
        QSignalSpy relayed(&f.page, &ChatPageWidget::messageSent);
        emit f.page.conversationWidget()->messageSent();
        QCOMPARE(relayed.count(), 1);
    }
};

QM_TEST_MAIN(TestChatPageWidget)
#include "tst_chatpagewidget.moc"
