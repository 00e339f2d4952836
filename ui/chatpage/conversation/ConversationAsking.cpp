// The sending side of the conversation tab: what the person does to ask, stop and ask again, and
// how the tab shows what the question's session reports.

#include "ui/chatpage/conversation/ConversationAsking.h"

#include "ui_ConversationWidget.h"

#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/asking/PictureKeeper.h"
#include "chat/asking/QuestionSession.h"
#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "ui/chatpage/conversation/ConversationAnswer.h"
#include "ui/chatpage/conversation/ConversationContext.h"
#include "ui/chatpage/conversation/ConversationPanes.h"
#include "ui/chatpage/conversation/ConversationPickers.h"
#include "ui/chatpage/conversation/RecordNavigation.h"
#include "ui/common/FileDialogs.h"
#include "webview/AskViewContract.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>

#include <algorithm>
#include <array>

namespace {

// The role label shows at most this many characters of the role; the editor holds the whole text.
constexpr int kRoleLabelChars = 20;

} // namespace

ConversationAsking::ConversationAsking(ConversationContext &context)
    : m_context(context)
{
    // setUpAnswerButtons uses m_context.answer->pictures(), so the context's answer part must
    // exist before this object is built.
    setUpAnswerButtons();
    Ui::ConversationWidget *ui = m_context.ui;
    connect(ui->m_roleEditor, &QTextEdit::textChanged, this, &ConversationAsking::onRoleEdited);
    connect(ui->m_askButton, &QPushButton::clicked, this, &ConversationAsking::onAskButtonClicked);
    connect(ui->m_imgButton, &QPushButton::clicked, this, &ConversationAsking::onImgButtonClicked);
}

void ConversationAsking::setUpAnswerButtons()
{
    Ui::ConversationWidget *ui = m_context.ui;
    m_stopButton = new QPushButton(QStringLiteral("停止"), ui->m_aButtonGroup);
    m_stopButton->setObjectName(QStringLiteral("m_stopButton"));
    m_stopButton->setToolTip(QStringLiteral("停止回答（Esc）"));
    m_stopButton->setProperty("danger", true);
    // Always in its place, so the tool bar does not shift when an answer begins.
    m_stopButton->setEnabled(false);
    // Each button goes right after the previous one, so the order is ask, stop, ask again,
    // whatever else the layout holds.
    ui->aButtonLayout->insertWidget(ui->aButtonLayout->indexOf(ui->m_askButton) + 1, m_stopButton);

    m_askAgainButton = new QPushButton(QStringLiteral("重新回答"), ui->m_aButtonGroup);
    m_askAgainButton->setObjectName(QStringLiteral("m_askAgainButton"));
    m_askAgainButton->setToolTip(QStringLiteral("以同样的问题和上文再问一次"));
    m_askAgainButton->setProperty("role", QStringLiteral("secondary"));
    ui->aButtonLayout->insertWidget(ui->aButtonLayout->indexOf(m_stopButton) + 1, m_askAgainButton);

    // Esc anywhere in the window, the question editor included, ends an answer in progress.
    auto *stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), m_context.tab);
    stopKey->setContext(Qt::WindowShortcut);
    connect(stopKey, &QShortcut::activated, this, [this] {
        // Also guarded on the tab being visible, so Esc does nothing to the answer while the
        // window shows another page.
        if (m_context.isWaiting() && m_context.tab->isVisible())
            onStopButtonClicked();
    });

    QuestionSession *session = m_context.session;
    connect(m_stopButton, &QPushButton::clicked, this, &ConversationAsking::onStopButtonClicked);
    connect(m_askAgainButton, &QPushButton::clicked, this, &ConversationAsking::onAskAgainClicked);
    connect(session, &QuestionSession::waitingChanged, this, &ConversationAsking::onWaitingChanged);
    // Each stream signal is passed to onStreamDelta with the other half empty, so a single handler
    // decides what is shown.
    connect(session, &QuestionSession::reasoningArrived, this,
            [this](const QString &piece) { onStreamDelta(QString(), piece); });
    connect(session, &QuestionSession::contentArrived, this,
            [this](const QString &piece) { onStreamDelta(piece, QString()); });
    connect(session, &QuestionSession::revoked, this, &ConversationAsking::onStreamRevoked);
    connect(session, &QuestionSession::recordStored, this, &ConversationAsking::onRecordStored);
    // A stored record is also handed straight to PictureKeeper::keep, so a painting's picture is
    // asked to be kept whether or not its topic is on show.
    connect(session, &QuestionSession::recordStored, m_context.answer->pictures(), &PictureKeeper::keep);
    connect(session, &QuestionSession::answerSaved, this, &ConversationAsking::announceStoredAnswer);
    connect(session, &QuestionSession::failed, this, &ConversationAsking::onQuestionFailed);
    connect(session, &QuestionSession::stoppedEmpty, this, &ConversationAsking::onStoppedEmpty);
}

void ConversationAsking::followTopic(MChatUnit *unit)
{
    Ui::ConversationWidget *ui = m_context.ui;
    // The signal blocker stops onRoleEdited from writing the role back and emitting topicEdited
    // for a change that came from the topic.
    ui->m_roleLabel->setText(unit->role().left(kRoleLabelChars));
    // Rewritten only when it differs, since setPlainText would otherwise reset the editor's cursor
    // and undo history for nothing.
    if (ui->m_roleEditor->toPlainText() != unit->role()) {
        const QSignalBlocker blocker(ui->m_roleEditor);
        ui->m_roleEditor->setPlainText(unit->role());
    }
    // The old topic's wrap connection is dropped so only the topic on show drives wrapping; the
    // lambda reads the guarded chatUnit, not the unit it was made for.
    disconnect(m_askWrapConnection);
    m_askWrapConnection = connect(unit, &MChatUnit::askWrapCacheChanged, this, [this] {
        if (m_context.askView && m_context.chatUnit)
            m_context.askView->setWordWrap(m_context.chatUnit->askWrapCache());
    });
    // Applied once now, because the signal only reports later changes.
    if (m_context.askView)
        m_context.askView->setWordWrap(unit->askWrapCache());
}

void ConversationAsking::setAskAgainEnabled(bool enabled)
{
    m_askAgainButton->setEnabled(enabled);
}

void ConversationAsking::onAskButtonClicked()
{
    LogStream(m_context.logger, Logger::Info, QStringLiteral("SEND: onAskButtonClicked 开始, m_chatUnit=%1"))
        .arg(m_context.chatUnit ? QStringLiteral("ok") : QStringLiteral("null"));
    if (!m_context.chatUnit)
        return;
    // The editor's shortcut reaches here while the button is disabled: one question at a time.
    if (m_context.isWaiting()) {
        m_context.showStatus(QStringLiteral("等待回答中，暂不能再次提问"));
        return;
    }
    // Nothing is sent here; the ask view is only asked for its content.
    if (m_context.askView)
        m_context.askView->requestContent();
}

void ConversationAsking::sendStreamMessage(const QString &html)
{
    LogStream(m_context.logger, Logger::Info, QStringLiteral("SEND: sendStreamMessage 开始"));
    if (!m_context.chatUnit)
        return;
    // The same one-question-at-a-time guard as the button's, since this public method can be
    // reached on its own.
    if (m_context.isWaiting()) {
        m_context.showStatus(QStringLiteral("等待回答中，暂不能再次提问"));
        return;
    }
    // An empty result means the question was taken; anything else is the reason it was refused,
    // shown in a warning box.
    const QString refusal = m_context.session->ask(
        m_context.chatUnit, html, m_context.ui->m_participateCheck->isChecked(), m_context.atNewQuestion);
    if (!refusal.isEmpty())
        refuse(refusal);
}

void ConversationAsking::onAskAgainClicked()
{
    MChatUnit *unit = m_context.chatUnit;
    // Asking again needs a stored record on show: not at the new question and not while any answer
    // is awaited.
    if (!unit || m_context.isWaiting() || m_context.atNewQuestion)
        return;
    MessageRecord *record = unit->currentMessage();
    if (!record)
        return;
    // The record's own IsSelected flag is passed, not the state of the check box.
    const QString refusal = m_context.session->askAgain(unit, record, record->IsSelected);
    if (!refusal.isEmpty())
        refuse(refusal);
}

void ConversationAsking::onStopButtonClicked()
{
    m_context.session->stop();
}

void ConversationAsking::refuse(const QString &reason)
{
    // Modal: returns only once the person closes the box.
    QMessageBox::warning(m_context.tab, QStringLiteral("请检查"), reason, QMessageBox::Ok);
}

void ConversationAsking::onDraftChanged(const QString &html)
{
    MChatUnit *unit = m_context.chatUnit;
    // Only the new question's draft is stored, and only when it changed, so a stored record's
    // question shown in the editor never overwrites the draft or marks the topic edited.
    if (!unit || !m_context.atNewQuestion || unit->DraftAsk == html)
        return;
    unit->DraftAsk = html;
    emit topicEdited();
}

void ConversationAsking::onRoleEdited()
{
    MChatUnit *unit = m_context.chatUnit;
    if (!unit)
        return;
    const QString role = m_context.ui->m_roleEditor->toPlainText();
    // Equal text leaves nothing to save, for example an edit undone back to the stored role.
    if (role == unit->role())
        return;
    unit->setRole(role);
    m_context.ui->m_roleLabel->setText(role.left(kRoleLabelChars));
    emit topicEdited();
}

void ConversationAsking::onImgButtonClicked()
{
    const QString path = FileDialogs::chooseOpenFile(m_context.tab, QStringLiteral("选择图片"),
                                                     QStringLiteral("图片文件 (*.png *.jpg *.jpeg *.gif *.bmp)"));
    if (path.isEmpty())
        return;
    const QString dataUrl = imageDataUrl(path);
    // A file that cannot be read gives an empty URL, and nothing is inserted.
    if (!dataUrl.isEmpty() && m_context.askView)
        m_context.askView->insertImage(dataUrl);
}

QString ConversationAsking::imageDataUrl(const QString &filePath)
{
    // The whole file is read and encoded; the subtype comes from the suffix only. For example
    // "Photo.JPG" gives "jpg", then "jpeg", so the URL begins "data:image/jpeg;base64,".
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    QString subtype = QFileInfo(filePath).suffix().toLower();
    if (subtype == QLatin1String("jpg"))
        subtype = QStringLiteral("jpeg");
    return QStringLiteral("data:image/%1;base64,%2").arg(subtype, QString::fromLatin1(bytes.toBase64()));
}

void ConversationAsking::onWaitingChanged(bool waiting)
{
    Ui::ConversationWidget *ui = m_context.ui;
    // While waiting, service choice and asking are off and only stop is on; all of them return
    // when waiting ends.
    ui->m_serviceModelLabel->setEnabled(!waiting);
    ui->m_selectServiceBtn->setEnabled(!waiting);
    ui->m_askButton->setEnabled(!waiting);
    ui->m_askButton->setText(waiting ? QStringLiteral("发送中...") : QStringLiteral("提问"));
    m_stopButton->setEnabled(waiting);
    // The end of a wait only refreshes navigation; the stored answer arrives through
    // onRecordStored.
    if (!waiting) {
        m_context.navigation->updateNavButtons();
        return;
    }
    // The start of a wait forgets the panes' reasoning choice, and only when the asking topic is
    // on show puts up the placeholder and brings the answer pane forward.
    m_context.panes->forgetReasonChoice();
    m_context.navigation->updateNavButtons();
    if (!m_context.showsAskingTopic())
        return;
    m_context.answer->beginAnswer();
    m_context.panes->setAnswerPaneForward(true);
}

void ConversationAsking::showAnswerInProgress()
{
    // The question editor is given back the question being answered, since it may have held
    // another record's question meanwhile.
    if (m_context.askView)
        m_context.askView->setContent(m_context.session->lastQuestionHtml());
    m_context.answer->showAnswerSoFar();
    m_context.navigation->updateNavButtons();
}

void ConversationAsking::onStreamDelta(const QString &content, const QString &reasoning)
{
    // Pieces of an answer for a topic that is no longer on show only reach the stored record.
    if (!m_context.showsAskingTopic())
        return;
    // Each delta carries either reasoning or content, as connected above; each kind is appended
    // and its pane told that text arrived.
    if (!reasoning.isEmpty()) {
        m_context.answer->appendReasoning(reasoning);
        m_context.panes->reasoningArrived();
    }
    if (content.isEmpty())
        return;
    m_context.answer->appendContent(content);
    m_context.panes->answerArrived();
}

void ConversationAsking::onStreamRevoked(const QString &reason)
{
    if (!m_context.showsAskingTopic())
        return;
    m_context.answer->showRevoked(reason);
}

void ConversationAsking::onRecordStored(MChatUnit *topic, MessageRecord *record)
{
    if (topic != m_context.chatUnit)
        return;
    // The stored record becomes what the tab shows, so the tab leaves the new question and the
    // participation check follows the record.
    m_context.atNewQuestion = false;
    m_context.navigation->syncParticipateCheck();
    // The question editor keeps the question as it was sent.
    m_context.answer->showRecordAnswer(record);
    m_context.navigation->updateNavButtons();
}

void ConversationAsking::announceStoredAnswer(const QString &topicGuid, AnswerEnding answerEnd)
{
    ChatManager *chatManager = m_context.chatManager;
    // The topic is looked up by its guid and may be gone by now; then nothing is announced and
    // messageSent is not emitted.
    const MChatUnit *target = chatManager ? chatManager->findChatUnit(topicGuid) : nullptr;
    if (!target)
        return;
    const bool shown = target == m_context.chatUnit;
    // Stopped and interrupted answers get their own notices whatever is on show; a finished answer
    // names its topic only when another topic is on show.
    if (answerEnd == AnswerEnding::Stopped)
        m_context.showStatus(QStringLiteral("已停止回答，收到的部分已保存"));
    else if (answerEnd == AnswerEnding::Interrupted)
        m_context.showStatus(QStringLiteral("回答中断，收到的部分已保存"));
    else
        m_context.showStatus(shown ? QStringLiteral("回答已生成！")
                                   : QStringLiteral("「%1」的新回答已生成").arg(target->chatTitle()));
    // Emitted for each saved answer, stopped and interrupted ones included.
    emit messageSent();
}

void ConversationAsking::onQuestionFailed(const QuestionFailure &failure)
{
    // The notice reaches the viewer only over the asking topic's own answer, while the dialog
    // below appears in every case.
    if (!failure.notice.isEmpty())
        m_context.answer->showNotice(failure.notice);
    // None is among the retryable kinds, so a failure without a classified kind still offers 重试,
    // provided canRetry allows it.
    constexpr std::array retryKinds{ChatErrorKind::None, ChatErrorKind::RateLimited, ChatErrorKind::Timeout,
                                    ChatErrorKind::ServerError};
    const bool retryable = std::find(retryKinds.begin(), retryKinds.end(), failure.errorKind) != retryKinds.end();
    showRequestFailedDialog(failure.message, retryable && canRetry());
}

void ConversationAsking::onStoppedEmpty()
{
    m_context.answer->showNotice(QStringLiteral("已停止回答"));
    m_context.showStatus(QStringLiteral("已停止回答"));
}

bool ConversationAsking::canRetry() const
{
    // No retry without a topic or for a painter topic.
    return m_context.chatUnit && !m_context.chatUnit->isPainter();
}

void ConversationAsking::showRequestFailedDialog(const QString &message, bool offerRetry)
{
    // On the heap and guarded: the tab may be destroyed while the box runs.
    const QPointer<QMessageBox> box = new QMessageBox(m_context.tab);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("提问失败"));
    box->setText(message.isEmpty() ? QStringLiteral("请求失败") : message);
    // Without retry this stays null, and the retry check below then stays false even when
    // clickedButton is null too.
    QPushButton *retry = offerRetry ? box->addButton(QStringLiteral("重试"), QMessageBox::AcceptRole) : nullptr;
    QPushButton *switchModel = box->addButton(QStringLiteral("切换模型"), QMessageBox::ActionRole);
    box->addButton(QStringLiteral("关闭"), QMessageBox::RejectRole);
    // Focus leaves both views and the input method is hidden before the modal box takes over.
    m_context.clearViewFocus();
    box->exec();
    // A null pointer here means the box went with the tab during exec, so nothing more is done.
    if (!box)
        return;
    // The choice is read before the box is deleted by hand; as a child of the tab it would
    // otherwise live as long as the tab.
    const QAbstractButton *clicked = box->clickedButton();
    const bool retryClicked = retry && clicked == retry;
    const bool switchClicked = clicked == switchModel;
    delete box.data();

    if (retryClicked) {
        // The request that failed, not a new question built from what the editor holds now: a
        // failed 重新回答 is answered again in its own context.
        if (m_context.askView && m_context.atNewQuestion && m_context.showsAskingTopic())
            m_context.askView->setContent(m_context.session->lastQuestionHtml());
        // retry resends the session's last request; a non-empty result is the reason it refused.
        const QString refusal = m_context.session->retry();
        if (!refusal.isEmpty())
            refuse(refusal);
    } else if (switchClicked) {
        // Opens the service and model picker, just as its own button does.
        m_context.pickers->onSelectServiceModelClicked();
    }
}
