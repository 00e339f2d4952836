/*
 * Declares the chat topic: its settings exposed as Qt properties with change signals, an owned
 * record list with a guarded current record, token counters with their label texts, and conversion
 * to and from JSON.
 */
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class MessageRecord;

// One chat topic with its settings and its records. The topic owns its records.
class MChatUnit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString chatGuid READ chatGuid WRITE setChatGuid NOTIFY chatGuidChanged)
    Q_PROPERTY(QString chatTitle READ chatTitle WRITE setChatTitle NOTIFY chatTitleChanged)
    Q_PROPERTY(QString role READ role WRITE setRole NOTIFY roleChanged)
    Q_PROPERTY(int thinkCache READ thinkCache WRITE setThinkCache NOTIFY thinkCacheChanged)
    Q_PROPERTY(QString thinkEffortCache READ thinkEffortCache WRITE setThinkEffortCache NOTIFY thinkEffortCacheChanged)
    Q_PROPERTY(int limitCache READ limitCache WRITE setLimitCache NOTIFY limitCacheChanged)
    Q_PROPERTY(bool showAsk READ showAsk WRITE setShowAsk NOTIFY showAskChanged)
    Q_PROPERTY(bool showRole READ showRole WRITE setShowRole NOTIFY showRoleChanged)
    Q_PROPERTY(bool showReason READ showReason WRITE setShowReason NOTIFY showReasonChanged)
    Q_PROPERTY(bool rawAnswerCache READ rawAnswerCache WRITE setRawAnswerCache NOTIFY rawAnswerCacheChanged)
    Q_PROPERTY(bool askWrapCache READ askWrapCache WRITE setAskWrapCache NOTIFY askWrapCacheChanged)

public:
    // Defaults for the think and limit settings. They serve both as member initialisers and as
    // fromJson's fallback when the stored value is missing or not a whole number.
    static constexpr int kDefaultThink = 80;
    static constexpr int kDefaultLimit = 2000;

    explicit MChatUnit(QObject *parent = nullptr);
    ~MChatUnit() override;

    // Public for the conversation tab, which writes the draft directly.
    QString DraftAsk;
    // Like DraftAsk, this is written without a signal and saved by toJson.
    bool DraftParticipate = false;

    QString chatGuid() const { return m_chatGuid; }
    QString chatTitle() const { return m_chatTitle; }
    QString role() const { return m_role; }
    QString selectedService() const { return m_selectedService; }
    QString selectedModel() const { return m_selectedModel; }
    QString selectedModelShowName() const { return m_selectedModelShowName; }
    bool isViewer() const { return m_isViewer; }
    bool isPainter() const { return m_isPainter; }
    // Pinned topics are listed before the others.
    bool isPinned() const { return m_isPinned; }
    QString invokingGuid() const { return m_invokingGuid; }
    QString roleHandlingGuid() const { return m_roleHandlingGuid; }
    int thinkCache() const { return m_thinkCache; }
    QString thinkEffortCache() const { return m_thinkEffortCache; }
    int limitCache() const { return m_limitCache; }
    bool showAsk() const { return m_showAsk; }
    bool showRole() const { return m_showRole; }
    bool showReason() const { return m_showReason; }
    bool rawAnswerCache() const { return m_rawAnswerCache; }
    bool askWrapCache() const { return m_askWrapCache; }
    QString askCache() const { return m_askCache; }
    QString answerCache() const { return m_answerCache; }
    QString draftAsk() const { return DraftAsk; }
    bool draftParticipate() const { return DraftParticipate; }

    void setChatGuid(const QString &value);
    void setChatTitle(const QString &value);
    void setRole(const QString &value);
    void setSelectedService(const QString &value);
    void setSelectedModel(const QString &value);
    void setSelectedModelShowName(const QString &value);
    void setViewer(bool value);
    void setPainter(bool value);
    void setPinned(bool value);
    void setInvokingGuid(const QString &value);
    void setRoleHandlingGuid(const QString &value);
    void setThinkCache(int value);
    void setThinkEffortCache(const QString &value);
    void setLimitCache(int value);
    void setShowAsk(bool value);
    void setShowRole(bool value);
    void setShowReason(bool value);
    void setRawAnswerCache(bool value);
    void setAskWrapCache(bool value);
    // These two store the value without a change check or a signal, and they are not exposed as
    // properties.
    void setAskCache(const QString &value) { m_askCache = value; }
    void setAnswerCache(const QString &value) { m_answerCache = value; }

    // Returns a copy of the pointer list. The pointers stay owned by the topic and may be deleted
    // by removeRecord or clearRecords.
    QList<MessageRecord *> records() const { return m_records; }
    int recordCount() const { return int(m_records.size()); }
    // Appends the record and emits recordsChanged; the topic deletes the record when it is cleared
    // or destroyed.
    void addRecord(MessageRecord *record);
    // Schedules the first record with this GUID for deletion; a removed current record stops
    // being current at once.
    void removeRecord(const QString &guid);
    // Deletes every record at once, clears the current one, and emits recordsChanged, plus
    // currentMessageChanged if a record was current.
    void clearRecords();

    // The current record, or null; never a record that was removed from the topic.
    MessageRecord *currentMessage() const;
    // By index: ignored when the index is out of range.
    void setCurrentMessage(int index);
    // By pointer: emits on every call.
    void setCurrentMessage(MessageRecord *record);
    // Position of the current record in records(), or -1.
    int currentMessageIndex() const;

    int promptConsume() const { return m_promptConsume; }
    int completionConsume() const { return m_completionConsume; }
    // Each counter setter also emits consumeChanged, because the total depends on both counters.
    void setPromptConsume(int value);
    void setCompletionConsume(int value);
    QString promptConsumeText() const;
    QString completionConsumeText() const;
    QString consumeText() const;

    // Label texts built from the invoking and role-handling GUIDs; an empty name argument puts the
    // GUID itself in the label.
    QString contextSourceText(const QString &name) const;
    QString roleOutputText(const QString &name) const;

    // Includes every record and both drafts; the pinned flag appears only when it is set.
    QJsonObject toJson() const;
    // Fills a newly constructed topic, without change signals; takes the older key names too.
    void fromJson(const QJsonObject &object);

signals:
    void chatGuidChanged();
    void chatTitleChanged();
    void roleChanged();
    void thinkCacheChanged();
    void thinkEffortCacheChanged();
    void limitCacheChanged();
    void showAskChanged();
    void showRoleChanged();
    void showReasonChanged();
    void rawAnswerCacheChanged();
    void askWrapCacheChanged();
    void selectedServiceChanged();
    void selectedModelChanged();
    void selectedModelShowNameChanged();
    void viewerChanged();
    void painterChanged();
    void pinnedChanged();
    void invokingGuidChanged();
    void roleHandlingGuidChanged();
    // Emitted by addRecord, removeRecord and clearRecords, but not by fromJson.
    void recordsChanged();
    void currentMessageChanged();
    void promptConsumeChanged();
    void completionConsumeChanged();
    void consumeChanged();

private:
    // Deletes all records and clears the current pointer without emitting; clearRecords, fromJson
    // and the destructor all use it.
    void deleteAllRecords();

    QString m_chatGuid;
    QString m_chatTitle;
    QString m_role;
    QString m_selectedService;
    QString m_selectedModel;
    QString m_selectedModelShowName;
    bool m_isViewer = false;
    bool m_isPainter = false;
    bool m_isPinned = false;
    QString m_invokingGuid;
    QString m_roleHandlingGuid;
    // These initial values equal the fromJson fallbacks used for absent keys.
    int m_thinkCache = kDefaultThink;
    QString m_thinkEffortCache;
    int m_limitCache = kDefaultLimit;
    bool m_showAsk = true;
    bool m_showRole = false;
    bool m_showReason = false;
    bool m_rawAnswerCache = false;
    bool m_askWrapCache = true;
    QString m_askCache;
    QString m_answerCache;
    // Owned pointers, in display order.
    QList<MessageRecord *> m_records;
    // Guarded so it turns null if the record is destroyed elsewhere; the removal paths also clear
    // it explicitly.
    QPointer<MessageRecord> m_current;
    int m_promptConsume = 0;
    int m_completionConsume = 0;
};
