/*
 * Holds one chat topic as a QObject. Each setting is a property whose setter stores the value and
 * signals only on change. The records are a list of owned pointers with a guarded pointer to the
 * current one, and two token counters feed three label texts. toJson writes the settings and every
 * record; fromJson reads them back, using defaults for missing or ill-typed values and falling
 * back to older key names, then replaces any records held with new ones built from the array.
 * Records leave the topic through removeRecord, clearRecords or the destructor, and each of these
 * keeps the current pointer from naming a removed record.
 */
#include "chat/MChatUnit.h"

#include "chat/ChatDataKeys.h"
#include "chat/MessageRecord.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// A whole number, or decimal digits written as text; anything else gives the default.
int readInt(const QJsonValue &value, int fallback)
{
    // Text is parsed as base 10: "42" gives 42, while "4x" or "" gives the fallback.
    if (value.isString()) {
        bool ok = false;
        const int parsed = value.toString().toInt(&ok, 10);
        return ok ? parsed : fallback;
    }
    // Booleans, null, arrays, objects and a missing key are not doubles, so true or an absent
    // value both give the fallback.
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    // Only finite whole numbers inside int's range pass: 3.0 gives 3, but 2.5, NaN or 3e9 give the
    // fallback, so the cast below never truncates or overflows.
    if (!std::isfinite(number) || std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(number);
}

// Shared body of the signalling setters: it compares first so an unchanged value emits nothing,
// stores the value, then emits the signal named by the member pointer on the given unit.
template<typename T, typename Signal> void assign(MChatUnit *unit, T &field, const T &value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    emit(unit->*signal)();
}

} // namespace

MChatUnit::MChatUnit(QObject *parent)
    : QObject(parent)
{}

// Deletes every listed record here, whatever its parent, before QObject's own destructor deletes
// children; a record deleted this way is no longer among the children by then.
MChatUnit::~MChatUnit()
{
    deleteAllRecords();
}

void MChatUnit::setChatGuid(const QString &value)
{
    assign(this, m_chatGuid, value, &MChatUnit::chatGuidChanged);
}

void MChatUnit::setChatTitle(const QString &value)
{
    assign(this, m_chatTitle, value, &MChatUnit::chatTitleChanged);
}

void MChatUnit::setRole(const QString &value)
{
    assign(this, m_role, value, &MChatUnit::roleChanged);
}

void MChatUnit::setSelectedService(const QString &value)
{
    assign(this, m_selectedService, value, &MChatUnit::selectedServiceChanged);
}

void MChatUnit::setSelectedModel(const QString &value)
{
    assign(this, m_selectedModel, value, &MChatUnit::selectedModelChanged);
}

void MChatUnit::setSelectedModelShowName(const QString &value)
{
    assign(this, m_selectedModelShowName, value, &MChatUnit::selectedModelShowNameChanged);
}

void MChatUnit::setViewer(bool value)
{
    assign(this, m_isViewer, value, &MChatUnit::viewerChanged);
}

void MChatUnit::setPainter(bool value)
{
    assign(this, m_isPainter, value, &MChatUnit::painterChanged);
}

void MChatUnit::setPinned(bool value)
{
    assign(this, m_isPinned, value, &MChatUnit::pinnedChanged);
}

void MChatUnit::setInvokingGuid(const QString &value)
{
    assign(this, m_invokingGuid, value, &MChatUnit::invokingGuidChanged);
}

void MChatUnit::setRoleHandlingGuid(const QString &value)
{
    assign(this, m_roleHandlingGuid, value, &MChatUnit::roleHandlingGuidChanged);
}

void MChatUnit::setThinkCache(int value)
{
    assign(this, m_thinkCache, value, &MChatUnit::thinkCacheChanged);
}

void MChatUnit::setThinkEffortCache(const QString &value)
{
    assign(this, m_thinkEffortCache, value, &MChatUnit::thinkEffortCacheChanged);
}

void MChatUnit::setLimitCache(int value)
{
    assign(this, m_limitCache, value, &MChatUnit::limitCacheChanged);
}

void MChatUnit::setShowAsk(bool value)
{
    assign(this, m_showAsk, value, &MChatUnit::showAskChanged);
}

void MChatUnit::setShowRole(bool value)
{
    assign(this, m_showRole, value, &MChatUnit::showRoleChanged);
}

void MChatUnit::setShowReason(bool value)
{
    assign(this, m_showReason, value, &MChatUnit::showReasonChanged);
}

void MChatUnit::setRawAnswerCache(bool value)
{
    assign(this, m_rawAnswerCache, value, &MChatUnit::rawAnswerCacheChanged);
}

void MChatUnit::setAskWrapCache(bool value)
{
    assign(this, m_askWrapCache, value, &MChatUnit::askWrapCacheChanged);
}

// The topic takes ownership: the record is deleted later by removeRecord, clearRecords or the
// destructor. The current record is left unchanged.
void MChatUnit::addRecord(MessageRecord *record)
{
    m_records.append(record);
    emit recordsChanged();
}

void MChatUnit::removeRecord(const QString &guid)
{
    // Linear scan; only the first record whose GUID matches is removed, and an unknown GUID
    // changes nothing and emits nothing.
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        MessageRecord *record = m_records.at(i);
        if (record->GUID != guid)
            continue;
        // Checked before the deletion is scheduled: deleteLater keeps the object alive until the
        // event loop runs, so the QPointer would still point at it and must be cleared by hand.
        const bool wasCurrent = (m_current == record);
        record->deleteLater();
        m_records.removeAt(i);
        if (wasCurrent)
            m_current.clear();
        // Signals follow the list and pointer updates, so handlers already see the record gone and
        // currentMessage returning null.
        emit recordsChanged();
        if (wasCurrent)
            emit currentMessageChanged();
        return;
    }
}

void MChatUnit::clearRecords()
{
    // Captured before deleteAllRecords clears the pointer, so currentMessageChanged fires only if
    // a record was current.
    const bool hadCurrent = !m_current.isNull();
    deleteAllRecords();
    emit recordsChanged();
    if (hadCurrent)
        emit currentMessageChanged();
}

void MChatUnit::deleteAllRecords()
{
    // The current pointer is cleared and the list swapped out empty before any deletion, so while
    // records are destroyed the topic already reports no records and no current one. Emits
    // nothing; callers signal as they need.
    m_current.clear();
    const QList<MessageRecord *> records = std::exchange(m_records, {});
    qDeleteAll(records);
}

MessageRecord *MChatUnit::currentMessage() const
{
    // QPointer yields null once the record has been destroyed by any path.
    return m_current.data();
}

void MChatUnit::setCurrentMessage(int index)
{
    // An out-of-range index is ignored without a signal: with three records, 3 or -1 leave the
    // current record as it was.
    if (index < 0 || index >= m_records.size())
        return;
    m_current = m_records.at(index);
    emit currentMessageChanged();
}

void MChatUnit::setCurrentMessage(MessageRecord *record)
{
    // Emits even when the record is already current, and stores the pointer as given.
    m_current = record;
    emit currentMessageChanged();
}

int MChatUnit::currentMessageIndex() const
{
    // -1 when nothing is current; indexOf also gives -1 if the current record is not in the list.
    if (m_records.isEmpty() || m_current.isNull())
        return -1;
    return int(m_records.indexOf(m_current.data()));
}

void MChatUnit::setPromptConsume(int value)
{
    // Both the specific signal and consumeChanged fire, because the total label depends on either
    // counter.
    if (m_promptConsume == value)
        return;
    m_promptConsume = value;
    emit promptConsumeChanged();
    emit consumeChanged();
}

void MChatUnit::setCompletionConsume(int value)
{
    if (m_completionConsume == value)
        return;
    m_completionConsume = value;
    emit completionConsumeChanged();
    emit consumeChanged();
}

QString MChatUnit::promptConsumeText() const
{
    return QStringLiteral("提问消耗:%1").arg(m_promptConsume);
}

QString MChatUnit::completionConsumeText() const
{
    return QStringLiteral("生成消耗:%1").arg(m_completionConsume);
}

// Example: 2,000,000,000 prompt plus 2,000,000,000 completion is shown as 4000000000, which is
// beyond int's range.
QString MChatUnit::consumeText() const
{
    // Summed wide: two large figures must not wrap around.
    return QStringLiteral("总计消耗:%1").arg(qint64(m_promptConsume) + qint64(m_completionConsume));
}

QString MChatUnit::contextSourceText(const QString &name) const
{
    // An empty invoking GUID gives the label for context taken from this topic itself. Otherwise
    // the given name is shown in brackets, or the GUID when the name is empty.
    if (m_invokingGuid.isEmpty())
        return QStringLiteral("上文来自自身");
    return QStringLiteral("上文来自[") + (name.isEmpty() ? m_invokingGuid : name) + QStringLiteral("]");
}

QString MChatUnit::roleOutputText(const QString &name) const
{
    // Same rule for role output: the handling GUID is shown when the name is empty.
    if (m_roleHandlingGuid.isEmpty())
        return QStringLiteral("未输出角色");
    return QStringLiteral("输出成[") + (name.isEmpty() ? m_roleHandlingGuid : name) + QStringLiteral("]");
}

QJsonObject MChatUnit::toJson() const
{
    // Records are serialised in list order, which fromJson restores one for one.
    QJsonArray records;
    for (const MessageRecord *record : m_records)
        records.append(record->toJson());

    QJsonObject object;
    object.insert(TopicKey::ChatGuid, m_chatGuid);
    object.insert(TopicKey::ChatTitle, m_chatTitle);
    object.insert(TopicKey::Role, m_role);
    object.insert(TopicKey::SelectedService, m_selectedService);
    object.insert(TopicKey::SelectedModel, m_selectedModel);
    object.insert(TopicKey::SelectedModelShowName, m_selectedModelShowName);
    object.insert(TopicKey::IsViewer, m_isViewer);
    object.insert(TopicKey::IsPainter, m_isPainter);
    // Written only when set, so that a file without pins keeps its bytes.
    if (m_isPinned)
        object.insert(TopicKey::IsPinned, true);
    object.insert(TopicKey::InvokingGuid, m_invokingGuid);
    object.insert(TopicKey::RoleHandlingGuid, m_roleHandlingGuid);
    object.insert(TopicKey::ThinkCache, m_thinkCache);
    object.insert(TopicKey::ThinkEffortCache, m_thinkEffortCache);
    object.insert(TopicKey::LimitCache, m_limitCache);
    object.insert(TopicKey::ShowAsk, m_showAsk);
    object.insert(TopicKey::ShowRole, m_showRole);
    object.insert(TopicKey::ShowReason, m_showReason);
    object.insert(TopicKey::RawAnswerCache, m_rawAnswerCache);
    object.insert(TopicKey::AskWrapCache, m_askWrapCache);
    // The ask and answer caches and both drafts are saved, although their setters do not signal.
    object.insert(TopicKey::AskCache, m_askCache);
    object.insert(TopicKey::AnswerCache, m_answerCache);
    object.insert(TopicKey::DraftAsk, DraftAsk);
    object.insert(TopicKey::DraftParticipate, DraftParticipate);
    object.insert(TopicKey::Records, records);
    return object;
}

// The fast reader (ChatDataFastRead.cpp) passes the settings through here and reads the records
// itself, choosing them as below.
void MChatUnit::fromJson(const QJsonObject &object)
{
    // A missing or non-string key reads as empty text.
    auto text = [&object](QLatin1String key) { return object.value(key).toString(); };
    // QJsonValue::toBool returns the fallback for any non-boolean value, so a missing key keeps
    // the default.
    auto flag = [&object](QLatin1String key, bool fallback) { return object.value(key).toBool(fallback); };
    // The newer key wins whenever it is present, even when it holds a non-boolean value, which
    // then reads as false; the older key is read only when the newer one is absent.
    auto flagWithOlder = [&object](QLatin1String key, QLatin1String older) {
        return object.value(object.contains(key) ? key : older).toBool(false);
    };
    // Unlike the flags, text falls back to the older key whenever the newer value is empty,
    // whether the key is present or not.
    auto textWithOlder = [&text](QLatin1String key, QLatin1String older) {
        const QString value = text(key);
        return value.isEmpty() ? text(older) : value;
    };

    m_chatGuid = text(TopicKey::ChatGuid);
    m_chatTitle = text(TopicKey::ChatTitle);
    m_role = text(TopicKey::Role);
    m_selectedService = text(TopicKey::SelectedService);
    m_selectedModel = text(TopicKey::SelectedModel);
    m_selectedModelShowName = text(TopicKey::SelectedModelShowName);
    m_isViewer = flagWithOlder(TopicKey::IsViewer, TopicKey::OlderIsViewer);
    m_isPainter = flagWithOlder(TopicKey::IsPainter, TopicKey::OlderIsPainter);
    // Absent means false, which matches toJson writing this key only when the topic is pinned.
    m_isPinned = flag(TopicKey::IsPinned, false);
    m_invokingGuid = textWithOlder(TopicKey::InvokingGuid, TopicKey::OlderInvokingGuid);
    m_roleHandlingGuid = textWithOlder(TopicKey::RoleHandlingGuid, TopicKey::OlderRoleHandlingGuid);
    // readInt accepts digits written as text: "120" gives 120, while 1.5 or a missing key gives 80
    // for think and 2000 for limit.
    m_thinkCache = readInt(object.value(TopicKey::ThinkCache), kDefaultThink);
    m_limitCache = readInt(object.value(TopicKey::LimitCache), kDefaultLimit);
    m_thinkEffortCache = text(TopicKey::ThinkEffortCache);
    m_askCache = text(TopicKey::AskCache);
    m_answerCache = text(TopicKey::AnswerCache);
    DraftAsk = text(TopicKey::DraftAsk);
    // Show-ask and ask-wrap default to true, matching the member initialisers, so a file without
    // these keys reads like a new topic.
    m_showAsk = flag(TopicKey::ShowAsk, true);
    m_showRole = flag(TopicKey::ShowRole, false);
    m_showReason = flag(TopicKey::ShowReason, false);
    m_rawAnswerCache = flag(TopicKey::RawAnswerCache, false);
    m_askWrapCache = flag(TopicKey::AskWrapCache, true);
    DraftParticipate = flag(TopicKey::DraftParticipate, false);

    // Records already held are deleted, so a repeated call replaces the list instead of appending
    // to it; the current pointer is cleared with them.
    deleteAllRecords();

    const QJsonValue current = object.value(TopicKey::Records);
    QJsonArray array = current.toArray();
    // The older key is consulted when the current one is missing, not an array, or empty: Records
    // [] beside two older entries loads those two.
    if (!current.isArray() || array.isEmpty()) {
        const QJsonValue older = object.value(TopicKey::OlderRecords);
        if (older.isArray())
            array = older.toArray();
    }
    m_records.reserve(array.size());
    for (const QJsonValue &value : array) {
        // Each record is parented to the topic and appended without emitting recordsChanged.
        auto *record = new MessageRecord(this);
        record->fromJson(value.toObject());
        m_records.append(record);
    }
}
