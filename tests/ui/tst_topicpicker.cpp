/*
 * Drives the modal topic picker returned by runTopicPicker and checks what it shows and what it
 * changes on the topic. Each test queues a handler on a DialogDriver that inspects and answers the
 * dialog while runTopicPicker blocks, then checks the return value and the topic's GUID field
 * afterwards. init builds a fresh store of three topics before every test and cleanup drops it, so
 * no link set in one test reaches the next. The sizing tests call fitDialogToArea directly with a
 * chosen screen area instead of the real screen.
 */
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/TestMain.h"
#include "ui/common/DialogSizing.h"
#include "ui/chatpage/conversation/TopicPicker.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

// Registers the enum with the meta-type system so QTest::addColumn and QFETCH can carry it as a
// data column.
Q_DECLARE_METATYPE(TopicPickerKind)

namespace {

// Reads the field the picker kind edits: RecordSource maps to invokingGuid and every other kind to
// roleHandlingGuid.
QString fieldOf(TopicPickerKind kind, const MChatUnit *topic)
{
    return kind == TopicPickerKind::RecordSource ? topic->invokingGuid() : topic->roleHandlingGuid();
}

// Writes the same field that fieldOf reads, so a value set here is what fieldOf returns for the
// same kind.
void setField(TopicPickerKind kind, MChatUnit *topic, const QString &value)
{
    if (kind == TopicPickerKind::RecordSource)
        topic->setInvokingGuid(value);
    else
        topic->setRoleHandlingGuid(value);
}

QListWidget *listOf(QDialog *dialog)
{
    return dialog->findChild<QListWidget *>(QStringLiteral("topicList"));
}

void clickRow(QListWidget *list, int row)
{
    // visualItemRect is in viewport coordinates, so the click goes to the viewport rather than to
    // the list widget itself.
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

void press(QDialog *dialog, const char *button)
{
    // Finds the button by object name, so the names passed in must match the dialog's okBtn and
    // cancelBtn.
    dialog->findChild<QPushButton *>(QLatin1String(button))->click();
}

} // namespace

// Three topics in a store: the one the picker is for sits in the middle.
class TestTopicPicker : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and parented to the test object, so it outlives every per-test
    // store.
    Logger *m_logger = nullptr;
    // Rebuilt by init and reset by cleanup; m_first, m_topic and m_last point into it and are only
    // valid between those two calls.
    std::unique_ptr<ChatManager> m_store;
    MChatUnit *m_first = nullptr;
    MChatUnit *m_topic = nullptr;
    MChatUnit *m_last = nullptr;
    // Parent widget handed to the picker; showsEveryTopic checks that the dialog's parent is this
    // widget.
    QWidget m_tab;

    // Runs the picker for m_topic with one queued handler and returns whether the picker reported
    // a change. A count other than one dialog is only warned about, so tests that need a dialog
    // still rely on their handler's own checks.
    bool pick(TopicPickerKind kind, TestSupport::DialogDriver::Handler handler)
    {
        TestSupport::DialogDriver driver;
        driver.queueHandler(std::move(handler));
        const bool changed = runTopicPicker(kind, m_store.get(), m_topic, &m_tab);
        if (driver.seen().size() != 1)
            qWarning("expected one picker, saw %d", int(driver.seen().size()));
        return changed;
    }

private slots:
    void initTestCase() { m_logger = new Logger(this); }

    void init()
    {
        m_store = std::make_unique<ChatManager>(m_logger);
        m_first = m_store->createChatUnit(QStringLiteral("第一"));
        // Title holds HTML tags so the list can be checked to show it as plain text rather than
        // rendering it.
        m_topic = m_store->createChatUnit(QStringLiteral("<b>本话题</b>"));
        m_last = m_store->createChatUnit(QStringLiteral("最后"));
    }

    void cleanup() { m_store.reset(); }

    void showsEveryTopic_data()
    {
        QTest::addColumn<TopicPickerKind>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("selfItem");
        QTest::addRow("context source") << TopicPickerKind::RecordSource << "选择对话记录源"
                                        << "选择作为上文来源的对话"
                                        << "上文来自自身（取消引用）";
        QTest::addRow("role target") << TopicPickerKind::RoleTarget << "选择对话角色目标"
                                     << "选择接收角色输出的对话"
                                     << "取消角色输出（输出到自身）";
    }

    void showsEveryTopic()
    {
        QFETCH(TopicPickerKind, kind);
        QFETCH(QString, title);
        QFETCH(QString, heading);
        QFETCH(QString, selfItem);
        // Gives the topic a present link to m_last, so the test can check that the dialog does not
        // preselect it and that cancelling keeps it.
        setField(kind, m_topic, m_last->chatGuid());

        TestSupport::DialogDriver driver;
        driver.queueHandler([&](QDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), title);
            QVERIFY(dialog->isModal());
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogTitleLabel"))->text(), heading);
            QListWidget *list = listOf(dialog);
            QStringList texts;
            QStringList guids;
            for (int row = 0; row < list->count(); ++row) {
                texts << list->item(row)->text();
                guids << list->item(row)->data(Qt::UserRole).toString();
            }
            // The topic itself is offered too, titles as plain text.
            QCOMPARE(texts, QStringList({selfItem, "第一", "<b>本话题</b>", "最后"}));
            // Row 0 carries an empty GUID for the clearing entry; the remaining rows carry each
            // topic's own GUID in store order.
            QCOMPARE(guids, QStringList({QString(), m_first->chatGuid(), m_topic->chatGuid(), m_last->chatGuid()}));
            QVERIFY(list->selectedItems().isEmpty()); // nothing chosen beforehand, not even the present value
            QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("okBtn"))->text(), QStringLiteral("确定"));
            QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("cancelBtn"))->text(), QStringLiteral("取消"));
            // Sized to the screen for a preferred 420 x 520 with a minimum of 300 x 320.
            const QRect area = QApplication::primaryScreen()->availableGeometry();
            // Expected size is min(preferred, area width − 16) by min(preferred, area height −
            // 24); on a 1920 × 1080 area that stays 420 × 520.
            QCOMPARE(dialog->size(), QSize(std::min(420, area.width() - 16), std::min(520, area.height() - 24)));
            QCOMPARE(dialog->minimumWidth(), std::min(300, dialog->width()));
            press(dialog, "cancelBtn");
        });
        // Cancelling must return false and leave the field as it was.
        QVERIFY(!runTopicPicker(kind, m_store.get(), m_topic, &m_tab));
        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.seen().first().parent.data(), &m_tab);
        QCOMPARE(fieldOf(kind, m_topic), m_last->chatGuid());
    }

    // A long name wraps within the list, with the whole name as its tip: nothing scrolls sideways.
    void longNamesWrap()
    {
        // A single repeated character, 150 long, has no spaces, so any wrap must come from the
        // list breaking the text itself.
        const QString longName = QString(150, QChar(0x8BDD));
        m_store->createChatUnit(longName);
        QVERIFY(!pick(TopicPickerKind::RecordSource, [&](QDialog *dialog) {
            QListWidget *list = listOf(dialog);
            // The extra topic was created last, so it is the last row, after the clearing row and
            // the three topics from init.
            const QListWidgetItem *item = list->item(list->count() - 1);
            QCOMPARE(item->text(), longName);
            QCOMPARE(item->toolTip(), longName);
            QVERIFY(list->wordWrap());
            QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QVERIFY(list->visualItemRect(item).width() <= list->viewport()->width());
            // Taller than the single-line clearing row proves the text wrapped instead of being
            // cut off or scrolled.
            QVERIFY(list->visualItemRect(item).height() > list->visualItemRect(list->item(0)).height());
            press(dialog, "cancelBtn");
        }));
    }

    void choosing_data()
    {
        QTest::addColumn<TopicPickerKind>("kind");
        QTest::addColumn<int>("row");        // clicked before the button; -1: none
        QTest::addColumn<QString>("button"); // "okBtn" or "cancelBtn"
        QTest::addColumn<QString>("before"); // "first", "self", "last" or "" (the topic itself)
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("changed");

        // Rows are fixed by init's order: 0 clears, 1 is m_first, 2 is the topic itself, 3 is
        // m_last. Picking the value already set, cancelling, or confirming with no click all count
        // as no change.
        for (const auto kind : {TopicPickerKind::RecordSource, TopicPickerKind::RoleTarget}) {
            const char *prefix = kind == TopicPickerKind::RecordSource ? "source" : "role";
            QTest::addRow("%s: another topic", prefix) << kind << 1 << "okBtn"
                                                       << ""
                                                       << "first" << true;
            QTest::addRow("%s: itself", prefix) << kind << 2 << "okBtn"
                                                << "last"
                                                << "self" << true;
            QTest::addRow("%s: first row clears", prefix) << kind << 0 << "okBtn"
                                                          << "last"
                                                          << "" << true;
            QTest::addRow("%s: same again", prefix) << kind << 3 << "okBtn"
                                                    << "last"
                                                    << "last" << false;
            QTest::addRow("%s: cancelled", prefix) << kind << 1 << "cancelBtn"
                                                   << "last"
                                                   << "last" << false;
            QTest::addRow("%s: nothing chosen", prefix) << kind << -1 << "okBtn"
                                                        << "last"
                                                        << "last" << false;
        }
    }

    void choosing()
    {
        QFETCH(TopicPickerKind, kind);
        QFETCH(int, row);
        QFETCH(QString, button);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, changed);
        // Maps a data name to a GUID; any unknown name, including the empty string, maps to an
        // empty GUID, meaning no link.
        const auto guidOf = [this](const QString &name) {
            return name == QLatin1String("first")  ? m_first->chatGuid()
                   : name == QLatin1String("self") ? m_topic->chatGuid()
                   : name == QLatin1String("last") ? m_last->chatGuid()
                                                   : QString();
        };
        setField(kind, m_topic, guidOf(before));

        const bool result = pick(kind, [&](QDialog *dialog) {
            if (row >= 0)
                clickRow(listOf(dialog), row);
            press(dialog, qPrintable(button));
        });
        QCOMPARE(result, changed);
        QCOMPARE(fieldOf(kind, m_topic), guidOf(after));
        // The other field is never touched.
        const TopicPickerKind other =
            kind == TopicPickerKind::RecordSource ? TopicPickerKind::RoleTarget : TopicPickerKind::RecordSource;
        // init's topics start with both fields empty, so the field of the other kind must still be
        // empty.
        QCOMPARE(fieldOf(other, m_topic), QString());
    }

    void focusAloneChoosesNothing()
    {
        // Keyboard focus makes the list's first row current without selecting it; confirming then
        // must not clear the link the topic has.
        m_topic->setInvokingGuid(m_last->chatGuid());
        const bool result = pick(TopicPickerKind::RecordSource, [&](QDialog *dialog) {
            // The window must be active for the tab focus to land on the list; otherwise hasFocus
            // would fail.
            QApplication::setActiveWindow(dialog);
            QListWidget *list = listOf(dialog);
            list->setFocus(Qt::TabFocusReason);
            QVERIFY(list->hasFocus());
            QCOMPARE(list->currentRow(), 0);
            press(dialog, "okBtn");
        });
        QVERIFY(!result);
        QCOMPARE(m_topic->invokingGuid(), m_last->chatGuid());
    }

    void keyboardChoice()
    {
        const bool result = pick(TopicPickerKind::RoleTarget, [&](QDialog *dialog) {
            QApplication::setActiveWindow(dialog);
            QListWidget *list = listOf(dialog);
            list->setFocus(Qt::TabFocusReason);
            // Focus makes row 0 current; Down then moves to row 1, m_first, and selects it, which
            // is why the role target ends up as m_first.
            QTest::keyClick(list, Qt::Key_Down);
            press(dialog, "okBtn");
        });
        QVERIFY(result);
        QCOMPARE(m_topic->roleHandlingGuid(), m_first->chatGuid());
    }

    void nothingOpens()
    {
        TestSupport::DialogDriver driver;
        ChatManager empty(m_logger);
        // A topic made outside any store, used with an empty store, so the picker has nothing to
        // list it against.
        MChatUnit loose;
        QVERIFY(!runTopicPicker(TopicPickerKind::RecordSource, &empty, &loose, &m_tab));
        // A null topic and, below, a null store must both return false without showing a dialog.
        QVERIFY(!runTopicPicker(TopicPickerKind::RecordSource, m_store.get(), nullptr, &m_tab));
        QVERIFY(!runTopicPicker(TopicPickerKind::RoleTarget, nullptr, m_topic, &m_tab));
        // The picker runs modally, so a dialog that had opened would have been answered by now.
        QCOMPARE(driver.seen().size(), 0);
    }

    void topicDeletedWhileOpen()
    {
        const bool result = pick(TopicPickerKind::RecordSource, [&](QDialog *dialog) {
            clickRow(listOf(dialog), 1);
            // Deleting the topic and flushing deferred deletes while the dialog is still open
            // destroys the topic before the dialog is confirmed.
            QVERIFY(m_store->deleteChatUnit(m_topic->chatGuid()));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            press(dialog, "okBtn");
        });
        // Confirming after the topic is gone must report no change even though a row was chosen.
        QVERIFY(!result);
    }

    void sizing_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QList<int>>("request"); // preferred width, height, minimum width, height
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QSize>("minimum");

        // Preferred width and height, then minimum width and height, in the order fitDialogToArea
        // takes them.
        const QList<int> picker{420, 520, 300, 320};
        const QList<int> consumption{300, 230, 260, 200};
        // Traced: width = min(420, 300 − 16) = 284 and height = min(520, 640 − 24) = 520; centred
        // at x = (300 − 284) / 2 = 8 and y = (640 − 520) / 2 = 60; the minimum width is capped to
        // the width, min(300, 284) = 284.
        QTest::addRow("picker, 300 wide screen")
            << QRect(0, 0, 300, 640) << picker << QRect(8, 60, 284, 520) << QSize(284, 320);
        QTest::addRow("picker, large screen")
            << QRect(0, 0, 1920, 1080) << picker << QRect(750, 280, 420, 520) << QSize(300, 320);
        // Centring is relative to the area's origin: x = 100 + (800 − 420) / 2 = 290 and y = 50 +
        // (600 − 520) / 2 = 90.
        QTest::addRow("picker, offset area")
            << QRect(100, 50, 800, 600) << picker << QRect(290, 90, 420, 520) << QSize(300, 320);
        // The height is capped to 300 − 24 = 276, and the minimum height follows it down from 320
        // to 276.
        QTest::addRow("picker, short screen")
            << QRect(0, 0, 800, 300) << picker << QRect(190, 12, 420, 276) << QSize(300, 276);
        QTest::addRow("consumption, no screen area")
            << QRect(0, 0, 360, 640) << consumption << QRect(30, 205, 300, 230) << QSize(260, 200);
        // Both sizes shrink to the margins, 184 × 126, and both minimums shrink with them.
        QTest::addRow("consumption, tiny")
            << QRect(0, 0, 200, 150) << consumption << QRect(8, 12, 184, 126) << QSize(184, 126);
        QTest::addRow("odd sizes round down")
            << QRect(0, 0, 301, 301) << QList<int>{101, 101, 1, 1} << QRect(100, 100, 101, 101) << QSize(1, 1);
    }

    void sizing()
    {
        QFETCH(QRect, area);
        QFETCH(QList<int>, request);
        QFETCH(QRect, geometry);
        QFETCH(QSize, minimum);
        QDialog dialog;
        fitDialogToArea(&dialog, area, request.at(0), request.at(1), request.at(2), request.at(3));
        QCOMPARE(QRect(dialog.pos(), dialog.size()), geometry);
        QCOMPARE(dialog.minimumSize(), minimum);
        // Passing no dialog must simply return; the test only checks that this does not crash.
        fitDialogToArea(nullptr, area, 1, 1, 1, 1);
    }
};

QM_TEST_MAIN(TestTopicPicker)
#include "tst_topicpicker.moc"
