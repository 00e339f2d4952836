#pragma once

#include "chat/ChatMessageItem.h"
#include "chat/ContentPart.h"
#include "ui_ConversationWidget.h"

#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class AnswerViewContract;
class ApiClient;
class AppSettings;
class AskViewContract;
class ChatManager;
class CheckTile;
class Logger;
class MChatUnit;
class MessageRecord;
class QCheckBox;
struct ApiResponse;
struct ServiceCatalogue;
struct ChatResult;

// The conversation tab of the chat page: the question editor and the answer viewer of one topic,
// the role, raw-answer and reasoning panes, record navigation, and the sending of a question with
// its streamed answer. The topic and the asking topic are held by guarded pointer and GUID, so a
// topic deleted or reloaded meanwhile is never used.
class ConversationWidget
    : public QWidget
    , private Ui::ConversationWidget
{
    Q_OBJECT
public:
    ConversationWidget(Logger *logger, AppSettings *settings, ApiClient *api, ChatManager *chatManager,
                       QWidget *parent = nullptr);
    ~ConversationWidget() override;

    void setChatUnit(MChatUnit *unit);
    void showRecord(MessageRecord *record);
    bool isWaiting() const { return m_waiting; }

    MChatUnit *chatUnit() const { return m_chatUnit.data(); }
    bool isAtNewQuestion() const { return m_atNewQuestion; }
    bool isWide() const { return m_wide; }

    // The question's parts as the editor's HTML holds them: text fragments, images, table rows.
    static QList<ContentPart> partsFromDocument(const QString &html);
    // Consecutive "Text" parts become one, joined by line feeds.
    static void mergeAdjacentTextParts(ChatMessageItem &message);
    static QJsonObject buildPromptJson(const ChatMessageItem &message);
    // "data:image/<subtype>;base64,..." of an image file; empty when it cannot be read.
    static QString imageDataUrl(const QString &filePath);
    // The answer and, for a model's answer, the blank line and the statement under it.
    static QString recordPlainText(const MessageRecord *record);

signals:
    void messageSent();

public slots:
    void onAskButtonClicked();
    void onPrevButtonClicked();
    void onNextButtonClicked();
    void onImgButtonClicked();
    void onSelectServiceModelClicked();
    void onRecordSourceClicked();
    void onRoleTargetClicked();
    void onDraftChanged(const QString &html);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setUpTiles();
    void setUpViews();
    void connectControls();

    // Showing the topic and its records.
    void showRecordContent(MessageRecord *record);
    void enterNewQuestion();
    void onParticipateToggled(bool checked);
    void syncParticipateCheck();
    void attachRecordSelection();
    void onRawAnswerSwitched();
    void showRawText(const QString &text);
    void onShowToggleChanged(QCheckBox *box, bool checked);
    // Ticks or unticks "显示思考" without the pane rules, then shows the matching panes.
    void setReasonPaneShown(bool shown);
    void updateStacks();
    void updateFrames();
    void updateResponsiveLayout();
    void rebuildMainGrid(bool narrow);
    void rebuildButtonRow(QWidget *row, bool narrow, int sideMargin);
    void updateNavButtons();
    void updateConsumptionLabel();
    void updateSelectLink();
    void updateRecordSourceLink();
    void updateRoleTargetLink();
    QString topicTitleForGuid(const QString &guid) const;
    void showStatus(const QString &text);
    void clearViewFocus();
    bool isDark() const;

    // The service catalogue, the topic pickers and the consumption dialog.
    void fetchServiceModels();
    void onServiceModelsFetched(const ApiResponse &response);
    void applyServiceModelChoice(const ServiceCatalogue &catalogue);
    void showRecordSourcePicker();
    void showRoleTargetPicker();
    void showConsumptionDialog();

    // Asking a question.
    void sendStreamMessage(const QString &html);
    void setRequestHeaders(const MChatUnit *unit);
    void enterWaiting(MChatUnit *unit);
    void leaveWaiting();
    void onStreamDelta(const QString &content, const QString &reasoning);
    void onStreamRevoked(const QString &reason);
    void handleChatOutcome(const ChatResult &result, bool streamed);
    void onChatSucceeded(const ChatResult &result);
    void announceStoredAnswer(const QString &topicGuid, const QString &points);
    MChatUnit *askingTopic() const;
    void showAnswerNotice(const QString &text);
    void showRequestFailedDialog(const QString &message, bool offerRetry);
    bool canRetry() const;

    Logger *m_logger;
    AppSettings *m_settings;
    ApiClient *m_api;
    ChatManager *m_chatManager;
    QPointer<MChatUnit> m_chatUnit;
    QString m_pendingHtml;
    QJsonObject m_pendingRequest;
    bool m_revoked = false;
    bool m_contentReceived = false;
    bool m_userToggledReason = false;
    bool m_waiting = false;
    QPointer<MChatUnit> m_pendingUnit;
    QString m_pendingGuid;
    QString m_pendingService;
    QString m_pendingModel;
    // Counts the questions sent, so that a late outcome of an earlier one is recognised.
    int m_requestSerial = 0;
    bool m_atNewQuestion = false;

    QMetaObject::Connection m_consumptionConnection;
    QMetaObject::Connection m_participateConnection;
    QMetaObject::Connection m_currentRecordConnection;
    QMetaObject::Connection m_recordSelectionConnection;
    QMetaObject::Connection m_askWrapConnection;
    QMetaObject::Connection m_rawAnswerConnection;

    AskViewContract *m_askView = nullptr;
    AnswerViewContract *m_answerView = nullptr;
    CheckTile *m_participateTile = nullptr;
    CheckTile *m_showAskTile = nullptr;
    CheckTile *m_showRoleTile = nullptr;
    CheckTile *m_showAnswerTile = nullptr;
    CheckTile *m_showReasonTile = nullptr;
    int m_layoutMode = 0;
    bool m_wide = true;
    bool m_layoutReady = false;
};
