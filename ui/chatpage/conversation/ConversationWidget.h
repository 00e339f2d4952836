#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class AnswerViewContract;
class ApiClient;
class AppSettings;
class AskViewContract;
class ChatManager;
class CheckTile;
class Logger;
class MChatUnit;
class MessageRecord;
class PictureKeeper;
class QAction;
class QCheckBox;
class QPushButton;
class QuestionSession;
struct QuestionFailure;
struct ServiceCatalogue;
struct ServiceCatalogueResult;
enum class AnswerEnding;

namespace Ui {
class ConversationWidget;
}

// The conversation tab of the chat page: the question editor and the answer viewer of one topic,
// the role, raw-answer and reasoning panes, record navigation, and what a question's session
// (QuestionSession) reports while it runs. The topic is held by guarded pointer, so a topic deleted
// or reloaded meanwhile is never used.
class ConversationWidget : public QWidget
{
    Q_OBJECT
public:
    ConversationWidget(Logger *logger, AppSettings *settings, ApiClient *api, ChatManager *chatManager,
                       QWidget *parent = nullptr);
    ~ConversationWidget() override;

    void setChatUnit(MChatUnit *unit);
    void showRecord(MessageRecord *record);
    bool isWaiting() const;
    // The GUID of the topic whose answer is awaited; empty when none is.
    QString askingGuid() const;
    QuestionSession *session() const { return m_session; }

    MChatUnit *chatUnit() const { return m_chatUnit.data(); }
    bool isAtNewQuestion() const { return m_atNewQuestion; }
    bool isWide() const { return m_wide; }

    // "data:image/<subtype>;base64,..." of an image file; empty when it cannot be read.
    static QString imageDataUrl(const QString &filePath);
    // The answer and, for a model's answer, the blank line and the statement under it.
    static QString recordPlainText(const MessageRecord *record);
    // The question as text: one line per text part or table row (cells split by tabs), "[图片]"
    // for an image, an empty line for a line break; lines end in "\n", none after the last.
    static QString questionPlainText(const MessageRecord *record);

signals:
    void messageSent();
    // The topic's role text was edited here.
    // A stored value of the topic or of its records changed here (role, ticks, draft, model,
    // linked topics); the page saves it shortly after.
    void topicEdited();

public slots:
    void onAskButtonClicked();
    void onPrevButtonClicked();
    void onNextButtonClicked();
    void onImgButtonClicked();
    void onSelectServiceModelClicked();
    void onRecordSourceClicked();
    void onRoleTargetClicked();
    void onDraftChanged(const QString &html);
    void onStopButtonClicked();
    void onAskAgainClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setUpTiles();
    void setUpAnswerButtons();
    void setUpCopyMenu();
    void setUpViews();
    void connectControls();

    // Showing the topic and its records.
    void showRecordContent(MessageRecord *record);
    void showRecordAnswer(const MessageRecord *record);
    // A painting's picture under the answer: the kept copy, else the service's address, whose
    // picture is then asked to be kept (again, after a failed download).
    void showRecordPicture(const MessageRecord *record);
    void showCurrentOrLast();
    void showAnswerInProgress();
    void enterNewQuestion();
    void onRoleEdited();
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
    // The record whose question and answer are on show: none at the new question, nor while the
    // topic's answer streams in.
    const MessageRecord *recordOnShow() const;
    void updateCopyActions();
    void copyAnswer();
    void copyQuestion();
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
    void onServiceModelsFetched(const ServiceCatalogueResult &result);
    void applyServiceModelChoice(const ServiceCatalogue &catalogue);
    void showRecordSourcePicker();
    void showRoleTargetPicker();
    void showConsumptionDialog();

    // Asking a question: what the session reports.
    void sendStreamMessage(const QString &html);
    void onWaitingChanged(bool waiting);
    void onStreamDelta(const QString &content, const QString &reasoning);
    void onStreamRevoked(const QString &reason);
    void onRecordStored(MChatUnit *topic, MessageRecord *record);
    void announceStoredAnswer(const QString &topicGuid, AnswerEnding answerEnd);
    void onQuestionFailed(const QuestionFailure &failure);
    void onStoppedEmpty();
    bool showsAskingTopic() const;
    void refuse(const QString &reason);
    void showAnswerNotice(const QString &text);
    void showRequestFailedDialog(const QString &message, bool offerRetry);
    bool canRetry() const;

    std::unique_ptr<Ui::ConversationWidget> m_ui;
    Logger *m_logger;
    AppSettings *m_settings;
    ApiClient *m_api;
    ChatManager *m_chatManager;
    QPointer<MChatUnit> m_chatUnit;
    QuestionSession *m_session = nullptr;
    PictureKeeper *m_pictures = nullptr;
    bool m_userToggledReason = false;
    bool m_atNewQuestion = false;

    QMetaObject::Connection m_consumptionConnection;
    QMetaObject::Connection m_participateConnection;
    QMetaObject::Connection m_currentRecordConnection;
    QMetaObject::Connection m_recordSelectionConnection;
    QMetaObject::Connection m_askWrapConnection;
    QMetaObject::Connection m_rawAnswerConnection;

    AskViewContract *m_askView = nullptr;
    AnswerViewContract *m_answerView = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_askAgainButton = nullptr;
    // "复制" opens a menu of "复制回答" and "复制问题": one button keeps both tool bar layouts small.
    QPushButton *m_copyButton = nullptr;
    QAction *m_copyAnswerAction = nullptr;
    QAction *m_copyQuestionAction = nullptr;
    CheckTile *m_participateTile = nullptr;
    CheckTile *m_showAskTile = nullptr;
    CheckTile *m_showRoleTile = nullptr;
    CheckTile *m_showAnswerTile = nullptr;
    CheckTile *m_showReasonTile = nullptr;
    int m_layoutMode = 0;
    bool m_wide = true;
    bool m_layoutReady = false;
};
