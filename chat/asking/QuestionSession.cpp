/*
 * Runs one question at a time for a topic. send() checks the topic and question, builds the
 * request and keeps it in m_sent with the service, model and painter state of the moment, so
 * retry() can resend it unchanged. dispatch() sends it either as a painting or as a streamed chat.
 * Each reply is tagged with the serial of its dispatch, so replies from a cancelled or superseded
 * dispatch are dropped. Deltas build up the answer; the outcome, stop() or the topic's deletion
 * ends the wait through finish(), and storeRecord() files the answer under the asking topic and
 * saves it on the next turn of the event loop.
 */
#include "chat/asking/QuestionSession.h"

#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/ContentPart.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/TextFormat.h"
#include "chat/ChatDataKeys.h"
#include "chat/asking/QuestionRequest.h"
#include "framework/HtmlEscape.h"
#include "services/ApiTypes.h"
#include "services/AppSettings.h"

#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace {

// The note appended to the footer of an answer that did not end whole; a whole answer adds
// nothing.
QString endNote(AnswerEnding answerEnd)
{
    if (answerEnd == AnswerEnding::Stopped)
        return QStringLiteral("（已停止）");
    if (answerEnd == AnswerEnding::Interrupted)
        return QStringLiteral("（回答中断）");
    return QString();
}

} // namespace

QuestionSession::QuestionSession(Logger *logger, AppSettings *settings, ApiClient *api, ChatManager *chatManager,
                                 QObject *parent)
    : QObject(parent)
    , m_logger(logger)
    , m_settings(settings)
    , m_api(api)
    , m_chatManager(chatManager)
{
    // Registered so QuestionFailure can be carried by queued signals and QVariant.
    qRegisterMetaType<QuestionFailure>();
    if (m_chatManager) {
        connect(m_chatManager, &ChatManager::chatUnitDeleted, this, [this](const QString &guid) {
            // Only deleting the topic being asked ends the request; other deletions are ignored.
            if (m_waiting && guid == m_guid)
                abandon();
        });
        // A reload replaces every topic: the request belongs to none of them any more, from the
        // moment they are dropped, however long the file then takes to read.
        const auto endWithTheTopics = [this] {
            if (m_waiting)
                abandon();
        };
        connect(m_chatManager, &ChatManager::chatUnitsCleared, this, endWithTheTopics);
        connect(m_chatManager, &ChatManager::dataLoaded, this, endWithTheTopics);
    }
}

QuestionSession::~QuestionSession()
{
    // A request still out is cancelled with the session. Its callbacks hold a QPointer, so they
    // find the session gone either way.
    if (m_api && m_request)
        m_api->cancel(m_request);
}

QString QuestionSession::ask(MChatUnit *unit, const QString &html, bool participate, bool fromDraft)
{
    return send(unit, html, participate, fromDraft, nullptr);
}

QString QuestionSession::askAgain(MChatUnit *unit, const MessageRecord *record, bool participate)
{
    // The record must belong to the topic. The const_cast serves only the lookup.
    if (!unit || !record || !unit->records().contains(const_cast<MessageRecord *>(record)))
        return QStringLiteral("没有可重新回答的记录");
    // The question is rebuilt from the record's stored parts, or from its plain text escaped as
    // HTML when it has none.
    const QString html = record->AskContents.isEmpty() ? escapeHtml(record->Ask) : partsToHtml(record->AskContents);
    // The record is passed so the context is the one it was asked in. fromDraft is false, so a
    // pending draft survives.
    return send(unit, html, participate, false, record);
}

QString QuestionSession::send(MChatUnit *unit, const QString &html, bool participate, bool fromDraft,
                              const MessageRecord *contextOf)
{
    if (!unit)
        return QStringLiteral("请先选择话题");
    if (m_waiting)
        return QStringLiteral("等待回答中，暂不能再次提问");
    if (unit->selectedService().isEmpty())
        return QStringLiteral("提问前请先选择服务！");
    if (unit->selectedModel().isEmpty())
        return QStringLiteral("提问前请先选择模型！");

    // The HTML becomes content parts. A question with nothing left after requestParts() is
    // refused.
    const QList<ContentPart> question = requestParts(partsFromHtml(html));
    if (question.isEmpty()) {
        LogStream(m_logger, Logger::Info, QStringLiteral("SEND: 内容为空，跳过"));
        return QStringLiteral("提问前请先输入提问内容！");
    }
    const bool hasImage = std::any_of(question.cbegin(), question.cend(),
                                      [](const ContentPart &part) { return part.type == ContentPartType::Image; });
    // Pictures may only go to a topic whose model can view them.
    if (hasImage && !unit->isViewer())
        return QStringLiteral("当前所选择的模型并没有图像识别功能，请移除提问中的图片后再试一次");

    const QuestionRequest request =
        buildQuestionRequest(unit, question, m_settings ? m_settings->defaultEffort() : QString(), contextOf);

    // These fields are set only after every check passes, so a refused question leaves the
    // previous request intact for retry().
    m_html = html;
    m_participate = participate;
    m_fromDraft = fromDraft;
    m_request = 0;
    m_sent = request;
    m_guid = unit->chatGuid();
    m_service = unit->selectedService();
    m_model = unit->selectedModel();
    m_modelShowName = unit->selectedModelShowName();
    // Fixed now, so changing the topic's model later does not change how this request is sent,
    // retried or labelled.
    m_painter = unit->isPainter();
    dispatch(unit);
    return QString();
}

QString QuestionSession::retry()
{
    if (m_waiting)
        return QStringLiteral("等待回答中，暂不能再次提问");
    // The asking topic is found again by the saved guid. A deleted topic leaves nothing to retry.
    MChatUnit *unit = askingTopic();
    if (m_sent.body.isEmpty() || !unit)
        return QStringLiteral("没有可重试的提问");
    LogStream(m_logger, Logger::Info, QStringLiteral("SEND: 重试上一次的请求"));
    dispatch(unit);
    return QString();
}

// Sends the request in m_sent for the topic that asked it.
void QuestionSession::dispatch(MChatUnit *unit)
{
    // Each dispatch starts with an empty answer. Raising the serial makes the callbacks of any
    // earlier dispatch stop passing isCurrent().
    m_revoked = false;
    m_answer.clear();
    m_reasoning.clear();
    m_unit = unit;
    m_waiting = true;
    const int serial = ++m_serial;
    if (m_chatManager)
        m_chatManager->setAwaitingAnswerGuid(m_guid);
    emit waitingChanged(true);

    // The topic's consumption counters are zeroed before the reply arrives.
    unit->setPromptConsume(0);
    unit->setCompletionConsume(0);

    if (m_api) {
        // The extra headers are replaced as a whole, so nothing from an earlier request carries
        // over.
        m_api->clearExtraHeaders();
        for (const auto &[name, value] : std::as_const(m_sent.headers))
            m_api->setExtraHeader(name, value);
    }
    LogStream(m_logger, Logger::Info, QStringLiteral("SEND: 即将调用 API (painter=%1)")).arg(m_painter ? 1 : 0);
    if (!m_api)
        return;

    const QPointer<QuestionSession> self(this);
    const auto current = [self, serial] { return self && self->isCurrent(serial); };
    // A painting arrives as one reply with no deltas. A streamed chat delivers deltas, an outcome
    // and possibly a revocation.
    if (m_painter) {
        m_request = m_api->paint(m_sent.body, [self, current](const ChatResult &result) {
            if (current())
                self->onOutcome(result, false);
        });
        return;
    }
    m_request = m_api->streamChat(
        m_sent.body,
        [self, current](const QString &content, const QString &reasoning) {
            if (current())
                self->onDelta(content, reasoning);
        },
        [self, current](const ChatResult &result) {
            if (current())
                self->onOutcome(result, true);
        },
        [self, current](const QString &reason) {
            if (current())
                self->onRevoked(reason);
        });
}

MChatUnit *QuestionSession::askingTopic() const
{
    if (m_guid.isEmpty())
        return nullptr;
    // The store lookup is preferred, so a deleted topic yields null. m_unit is used only without a
    // store.
    if (m_chatManager)
        return m_chatManager->findChatUnit(m_guid);
    return m_unit.data();
}

void QuestionSession::onDelta(const QString &content, const QString &reasoning)
{
    // After a revocation, further deltas are dropped until the outcome arrives.
    if (m_revoked)
        return;
    if (!reasoning.isEmpty()) {
        m_reasoning += reasoning;
        emit reasoningArrived(reasoning);
    }
    if (content.isEmpty())
        return;
    // first is true only for the first content chunk; chunks of reasoning alone do not count.
    const bool first = m_answer.isEmpty();
    m_answer += content;
    emit contentArrived(content, first);
}

void QuestionSession::onRevoked(const QString &reason)
{
    // A revocation discards what arrived. onOutcome() then only ends the wait and stores no
    // record.
    m_revoked = true;
    m_answer.clear();
    m_reasoning.clear();
    emit revoked(reason);
}

void QuestionSession::stop()
{
    if (!m_waiting)
        return;
    LogStream(m_logger, Logger::Info, QStringLiteral("SEND: 用户停止回答"));
    if (m_api && m_request)
        m_api->cancel(m_request);
    m_request = 0;
    // Only text that arrived and was not revoked is stored, as a Stopped record with no usage.
    // finish() runs first, so the wait has ended before recordStored is emitted.
    const bool keep = !m_revoked && (!m_answer.isEmpty() || !m_reasoning.isEmpty());
    finish();
    if (!keep) {
        emit stoppedEmpty();
        return;
    }
    ChatResult partial;
    partial.success = true;
    partial.message = m_answer;
    partial.think = m_reasoning;
    storeRecord(partial, AnswerEnding::Stopped);
}

void QuestionSession::abandon()
{
    if (!m_waiting)
        return;
    LogStream(m_logger, Logger::Warning, QStringLiteral("SEND: 提问的话题已不在，请求已结束"));
    if (m_api && m_request)
        m_api->cancel(m_request);
    m_request = 0;
    // Nothing is stored, because the asking topic is gone.
    finish();
}

void QuestionSession::finish()
{
    m_waiting = false;
    m_request = 0;
    if (m_chatManager)
        m_chatManager->setAwaitingAnswerGuid(QString());
    emit waitingChanged(false);
}

void QuestionSession::onOutcome(const ChatResult &result, bool streamed)
{
    if (m_revoked) {
        finish();
        return;
    }

    const MChatUnit *asking = askingTopic();
    const bool partial = !m_answer.isEmpty() || !m_reasoning.isEmpty();
    // The fallback applies only to a streamed failure with no error kind, no content yet, and an
    // asking topic that still exists and does not paint. It resends the same body without
    // streaming under the same serial, so its reply still counts, and the session keeps waiting.
    if (!result.success && streamed && result.errorKind() == ChatErrorKind::None && m_answer.isEmpty() && asking &&
        !asking->isPainter() && m_api) {
        LogStream(m_logger, Logger::Info, QStringLiteral("SEND: 流式传输失败，改走非流式兜底"));
        m_answer.clear();
        m_reasoning.clear();
        const int serial = m_serial;
        const QPointer<QuestionSession> self(this);
        m_request = m_api->chat(m_sent.body, [self, serial](const ChatResult &fallback) {
            if (self && self->isCurrent(serial))
                self->onOutcome(fallback, false);
        });
        return;
    }

    // The wait ends before anything is stored or reported.
    finish();

    // A painting often comes without any text: its picture is the answer.
    if (result.success && result.message.isEmpty() && result.think.isEmpty() && result.imageUrl.isEmpty()) {
        emit failed({QStringLiteral("模型未返回内容，请重试或切换模型。"), QStringLiteral("模型未返回内容"),
                     ChatErrorKind::None, false});
        return;
    }
    if (result.success) {
        storeRecord(result, AnswerEnding::Whole);
        return;
    }
    QuestionFailure failure;
    failure.message = result.message;
    failure.errorKind = result.errorKind();
    // keptPartial is true only when storeRecord() found the topic. A notice is set only when
    // nothing was kept.
    if (partial) {
        // What arrived before the failure is kept, like a stopped answer.
        ChatResult kept;
        kept.success = true;
        kept.message = m_answer;
        kept.think = m_reasoning;
        failure.keptPartial = storeRecord(kept, AnswerEnding::Interrupted) != nullptr;
    } else {
        failure.notice = result.errorKind() == ChatErrorKind::Timeout
                             ? QStringLiteral("模型响应超时，请重试或切换模型。")
                             : QStringLiteral("请求失败，请重试或切换模型。");
    }
    emit failed(failure);
}

MessageRecord *QuestionSession::storeRecord(const ChatResult &result, AnswerEnding answerEnd)
{
    // The topic is found by the asking guid, never taken from the one on show.
    MChatUnit *target = askingTopic();
    if (!target) {
        // Never filed under whatever topic is on show instead.
        LogStream(m_logger, Logger::Warning, QStringLiteral("SEND: 提问的话题已删除，回答未保存"));
        return nullptr;
    }
    // The label falls back from the model's display name to its id, then to the topic's current
    // model.
    const QString model = !m_modelShowName.isEmpty() ? m_modelShowName
                          : !m_model.isEmpty()       ? m_model
                                                     : target->selectedModel();
    const QString service = m_service.isEmpty() ? target->selectedService() : m_service;
    const QString footer = composeAnswerFooter(service, model) + endNote(answerEnd);

    QMap<QString, QString> usage;
    // Usage is recorded only for whole answers. The points keys are added only when the service
    // reported points.
    if (answerEnd == AnswerEnding::Whole) {
        usage = {
            {UsageKey::Prompt.toString(), QString::number(result.usage.promptTokens)},
            {UsageKey::Completion.toString(), QString::number(result.usage.completionTokens)},
            {UsageKey::Total.toString(), QString::number(result.usage.totalTokens)},
        };
        if (!result.usage.points.isEmpty()) {
            usage.insert(UsageKey::Points.toString(), result.usage.points);
            usage.insert(UsageKey::PointsPrompt.toString(), result.usage.pointsPrompt);
            usage.insert(UsageKey::PointsCompletion.toString(), result.usage.pointsCompletion);
        }
    }

    // The record is parented to the topic. Its question parts are rebuilt from the HTML that was
    // asked.
    auto *record = new MessageRecord(QUuid::createUuid().toString(QUuid::WithoutBraces), m_html, result.message,
                                     result.think, usage, partsFromHtml(m_html), target);
    record->setModelInfo(footer);
    record->IsModelAnswer = true;
    record->setIsSelected(m_participate);
    record->setDownloadImageUrl(result.imageUrl);
    // A record is a picture exactly when it has an address, which is what PictureKeeper::keep()
    // checks.
    record->setIsImage(!result.imageUrl.isEmpty());
    record->setAnswerEnd(answerEnd);

    target->addRecord(record);
    // A draft kept while another record's question was asked stays.
    if (m_fromDraft) {
        target->DraftAsk.clear();
        target->DraftParticipate = false;
    }
    // The new last record becomes the current one.
    target->setCurrentMessage(target->recordCount() - 1);
    target->setAskCache(m_html);
    target->setAnswerCache(result.message);
    emit recordStored(target, record);

    // Saved on the next turn of the event loop, so that the answer's page update goes out first and
    // the write of the chat data does not add to the same pause of the window.
    QTimer::singleShot(0, this, [this, guid = target->chatGuid(), points = result.usage.points, answerEnd] {
        MChatUnit *saved = m_chatManager ? m_chatManager->findChatUnit(guid) : nullptr;
        if (!saved)
            return;
        m_chatManager->updateChatUnit(saved);
        LogStream(m_logger, Logger::Info, QStringLiteral("消息已发送并保存, 积分=%1")).arg(points);
        emit answerSaved(guid, answerEnd);
    });
    return record;
}
