#include "ui/chatpage/conversation/ConversationWidget.h"

#include "ui_ConversationWidget.h"

#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/ContentPart.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/PictureStore.h"
#include "chat/TextFormat.h"
#include "chat/asking/PictureKeeper.h"
#include "chat/asking/QuestionSession.h"
#include "framework/Disclaimer.h"
#include "framework/HtmlEscape.h"
#include "services/AppSettings.h"
#include "toolkitui/DesignTokens.h"
#include "toolkitui/ThemeManager.h"
#include "ui/common/CheckTile.h"
#include "ui/common/FileDialogs.h"
#include "webview/AnswerViewContract.h"
#include "webview/AskViewContract.h"
#include "webview/ViewFactory.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMainWindow>
#include <QMenu>
#include <QResizeEvent>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

namespace {

constexpr int kNoticeMs = 4000;
constexpr int kRoleLabelChars = 20;

void setTickSilently(QCheckBox *box, bool ticked)
{
    const QSignalBlocker blocker(box);
    box->setChecked(ticked);
}

// Links take the accent of the mode, which reads on the page's background in both.
QString linkHtml(const QString &target, const QString &escapedText, bool dark)
{
    return QStringLiteral("<a href='%1' style='text-decoration:none;color:%2;'>%3</a>")
        .arg(target, ToolkitUI::DesignTokens::value(QStringLiteral("accent"), dark), escapedText);
}

} // namespace

ConversationWidget::ConversationWidget(Logger *logger, AppSettings *settings, ApiClient *api, ChatManager *chatManager,
                                       QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::ConversationWidget>())
    , m_logger(logger)
    , m_settings(settings)
    , m_api(api)
    , m_chatManager(chatManager)
{
    LogStream(m_logger, Logger::Info, QStringLiteral("CvW: 构造开始"));
    m_ui->setupUi(this);
    LogStream(m_logger, Logger::Info, QStringLiteral("CvW: setupUi 完成"));

    setProperty("role", QStringLiteral("page"));
    m_ui->m_requestFrame->setProperty("role", QStringLiteral("card"));
    m_ui->m_responseFrame->setProperty("role", QStringLiteral("card"));
    m_ui->m_requestLabel->setProperty("role", QStringLiteral("sectionTitle"));
    m_ui->m_responseLabel->setProperty("role", QStringLiteral("sectionTitle"));
    m_ui->m_toolBar->setProperty("role", QStringLiteral("toolbar"));
    m_ui->m_statusBar->setProperty("role", QStringLiteral("statusbar"));
    for (QWidget *button : {static_cast<QWidget *>(m_ui->m_prevButton), static_cast<QWidget *>(m_ui->m_nextButton),
                            static_cast<QWidget *>(m_ui->m_imgButton), static_cast<QWidget *>(m_ui->m_consumptionBtn)})
        button->setProperty("role", QStringLiteral("secondary"));
    // Topic titles and server-supplied names reach these labels; only the links are markup.
    m_ui->m_roleLabel->setTextFormat(Qt::PlainText);

    m_session = new QuestionSession(m_logger, m_settings, m_api, m_chatManager, this);
    m_pictures = new PictureKeeper(m_logger, m_api, m_chatManager, this);
    setUpAnswerButtons();
    setUpCopyMenu();
    setUpTiles();
    setUpViews();
    connectControls();
    updateResponsiveLayout();
    LogStream(m_logger, Logger::Info, QStringLiteral("CvW: 构造完成"));
}

ConversationWidget::~ConversationWidget() = default;

void ConversationWidget::setUpTiles()
{
    const int participateIndex = m_ui->aButtonLayout->indexOf(m_ui->m_participateCheck);
    m_ui->aButtonLayout->removeWidget(m_ui->m_participateCheck);
    m_participateTile = new CheckTile(m_ui->m_participateCheck, QStringLiteral("参与上文"), m_ui->m_aButtonGroup);
    if (participateIndex >= 0)
        m_ui->aButtonLayout->insertWidget(participateIndex, m_participateTile);
    else
        m_ui->aButtonLayout->addWidget(m_participateTile);

    const auto wrap = [this](QCheckBox *check, const QString &caption) {
        m_ui->toolBarLayout->removeWidget(check);
        auto *tile = new CheckTile(check, caption, m_ui->m_toolBar);
        m_ui->toolBarLayout->addWidget(tile);
        return tile;
    };
    m_showAskTile = wrap(m_ui->m_showAskCheck, QStringLiteral("显示提问"));
    m_showRoleTile = wrap(m_ui->m_showRoleCheck, QStringLiteral("显示角色"));
    m_showAnswerTile = wrap(m_ui->m_showAnswerCheck, QStringLiteral("显示回答"));
    m_showReasonTile = wrap(m_ui->m_showReasonCheck, QStringLiteral("显示思考"));
}

void ConversationWidget::setUpAnswerButtons()
{
    m_stopButton = new QPushButton(QStringLiteral("停止"), m_ui->m_aButtonGroup);
    m_stopButton->setObjectName(QStringLiteral("m_stopButton"));
    m_stopButton->setToolTip(QStringLiteral("停止回答（Esc）"));
    m_stopButton->setProperty("danger", true);
    // Always in its place, so the tool bar does not shift when an answer begins.
    m_stopButton->setEnabled(false);
    m_ui->aButtonLayout->insertWidget(m_ui->aButtonLayout->indexOf(m_ui->m_askButton) + 1, m_stopButton);

    m_askAgainButton = new QPushButton(QStringLiteral("重新回答"), m_ui->m_aButtonGroup);
    m_askAgainButton->setObjectName(QStringLiteral("m_askAgainButton"));
    m_askAgainButton->setToolTip(QStringLiteral("以同样的问题和上文再问一次"));
    m_askAgainButton->setProperty("role", QStringLiteral("secondary"));
    m_ui->aButtonLayout->insertWidget(m_ui->aButtonLayout->indexOf(m_stopButton) + 1, m_askAgainButton);

    // Esc anywhere in the window, the question editor included, ends an answer in progress.
    auto *stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopKey->setContext(Qt::WindowShortcut);
    connect(stopKey, &QShortcut::activated, this, [this] {
        if (isWaiting() && isVisible())
            onStopButtonClicked();
    });

    connect(m_stopButton, &QPushButton::clicked, this, &ConversationWidget::onStopButtonClicked);
    connect(m_askAgainButton, &QPushButton::clicked, this, &ConversationWidget::onAskAgainClicked);
    connect(m_session, &QuestionSession::waitingChanged, this, &ConversationWidget::onWaitingChanged);
    connect(m_session, &QuestionSession::reasoningArrived, this,
            [this](const QString &piece) { onStreamDelta(QString(), piece); });
    connect(m_session, &QuestionSession::contentArrived, this,
            [this](const QString &piece) { onStreamDelta(piece, QString()); });
    connect(m_session, &QuestionSession::revoked, this, &ConversationWidget::onStreamRevoked);
    connect(m_session, &QuestionSession::recordStored, this, &ConversationWidget::onRecordStored);
    connect(m_session, &QuestionSession::recordStored, m_pictures, &PictureKeeper::keep);
    connect(m_pictures, &PictureKeeper::kept, this, [this](MChatUnit *, MessageRecord *record) {
        if (record == recordOnShow())
            showRecordPicture(record);
    });
    connect(m_pictures, &PictureKeeper::notKept, this, &ConversationWidget::showStatus);
    connect(m_session, &QuestionSession::answerSaved, this, &ConversationWidget::announceStoredAnswer);
    connect(m_session, &QuestionSession::failed, this, &ConversationWidget::onQuestionFailed);
    connect(m_session, &QuestionSession::stoppedEmpty, this, &ConversationWidget::onStoppedEmpty);
}

void ConversationWidget::setUpCopyMenu()
{
    m_copyButton = new QPushButton(QStringLiteral("复制"), m_ui->m_cButtonGroup);
    m_copyButton->setObjectName(QStringLiteral("m_copyButton"));
    m_copyButton->setToolTip(QStringLiteral("复制当前记录的回答或问题"));
    m_copyButton->setProperty("role", QStringLiteral("secondary"));
    auto *menu = new QMenu(m_copyButton);
    m_copyAnswerAction = menu->addAction(QStringLiteral("复制回答"), this, &ConversationWidget::copyAnswer);
    m_copyAnswerAction->setObjectName(QStringLiteral("m_copyAnswerAction"));
    m_copyQuestionAction = menu->addAction(QStringLiteral("复制问题"), this, &ConversationWidget::copyQuestion);
    m_copyQuestionAction->setObjectName(QStringLiteral("m_copyQuestionAction"));
    m_copyButton->setMenu(menu);
    m_ui->cButtonLayout->addWidget(m_copyButton);
    updateCopyActions();
}

void ConversationWidget::setUpViews()
{
    m_askView = createAskView(m_logger, m_ui->m_askWebViewContainer);
    if (m_askView) {
        m_askView->setObjectName(QStringLiteral("askWebView"));
        m_ui->askWebViewContainerLayout->addWidget(m_askView);
        connect(m_askView, &AskViewContract::sendMessageRequested, this, &ConversationWidget::onAskButtonClicked);
        connect(m_askView, &AskViewContract::editorReady, this, [this] {
            m_askView->applyTheme(isDark());
            if (m_chatUnit)
                m_askView->setWordWrap(m_chatUnit->askWrapCache());
        });
        connect(m_askView, &AskViewContract::contentReady, this, &ConversationWidget::sendStreamMessage);
        connect(m_askView, &AskViewContract::draftChanged, this, &ConversationWidget::onDraftChanged);
        connect(m_askView, &AskViewContract::rendererCrashed, this, &ConversationWidget::showStatus);
    } else {
        LogStream(m_logger, Logger::Error, QStringLiteral("CvW: 提问编辑器创建失败"));
    }

    m_answerView = createAnswerView(m_logger, m_ui->m_answerWebViewContainer);
    LogStream(m_logger, Logger::Info, QStringLiteral("CvW: AnswerWebView 创建"));
    if (m_answerView) {
        m_ui->answerWebViewContainerLayout->addWidget(m_answerView);
        connect(m_answerView, &AnswerViewContract::answerReady, this, [this] { m_answerView->applyTheme(isDark()); });
        connect(m_answerView, &AnswerViewContract::rendererCrashed, this, &ConversationWidget::showStatus);
    } else {
        LogStream(m_logger, Logger::Error, QStringLiteral("CvW: 回答视图创建失败"));
    }
    LogStream(m_logger, Logger::Info, QStringLiteral("CvW: WebView 布局完成"));
    if (m_askView)
        m_askView->applyTheme(isDark());

    if (auto *theme = ToolkitUI::ThemeManager::instance()) {
        connect(theme, &ToolkitUI::ThemeManager::themeChanged, this, [this](ToolkitUI::ThemeManager::ThemeMode mode) {
            const bool dark = mode == ToolkitUI::ThemeManager::Dark;
            if (m_askView)
                m_askView->applyTheme(dark);
            if (m_answerView)
                m_answerView->applyTheme(dark);
            updateSelectLink();
            updateRecordSourceLink();
            updateRoleTargetLink();
        });
        // The pages take the text size with the theme's variables.
        connect(theme, &ToolkitUI::ThemeManager::fontSizeChanged, this, [this] {
            if (m_askView)
                m_askView->applyTheme(isDark());
            if (m_answerView)
                m_answerView->applyTheme(isDark());
        });
    }
    LogStream(m_logger, Logger::Info, QStringLiteral("CvW: 信号连接完成"));
}

void ConversationWidget::connectControls()
{
    for (QCheckBox *box :
         {m_ui->m_showAskCheck, m_ui->m_showRoleCheck, m_ui->m_showAnswerCheck, m_ui->m_showReasonCheck})
        connect(box, &QCheckBox::toggled, this, [this, box](bool checked) { onShowToggleChanged(box, checked); });
    connect(m_ui->m_showReasonCheck, &QCheckBox::toggled, this, [this] { m_userToggledReason = true; });
    connect(m_ui->m_roleEditor, &QTextEdit::textChanged, this, &ConversationWidget::onRoleEdited);
    LogStream(m_logger, Logger::Info, QStringLiteral("CvW: 开关连接完成"));

    m_ui->m_askStack->setCurrentIndex(0);
    m_ui->m_answerStack->setCurrentIndex(0);
    LogStream(m_logger, Logger::Info, QStringLiteral("CvW: stack index 设置完成"));

    connect(m_ui->m_askButton, &QPushButton::clicked, this, &ConversationWidget::onAskButtonClicked);
    connect(m_ui->m_prevButton, &QPushButton::clicked, this, &ConversationWidget::onPrevButtonClicked);
    connect(m_ui->m_nextButton, &QPushButton::clicked, this, &ConversationWidget::onNextButtonClicked);
    connect(m_ui->m_imgButton, &QPushButton::clicked, this, &ConversationWidget::onImgButtonClicked);
    connect(m_ui->m_selectServiceBtn, &QPushButton::clicked, this, &ConversationWidget::onSelectServiceModelClicked);
    // The row keeps its height when the button gives way to the service link, so the panes do not jump.
    m_ui->m_statusBar->setMinimumHeight(m_ui->m_statusBar->sizeHint().height());
    connect(m_ui->m_serviceModelLabel, &QLabel::linkActivated, this, &ConversationWidget::onSelectServiceModelClicked);
    connect(m_ui->m_recordSourceLabel, &QLabel::linkActivated, this, &ConversationWidget::onRecordSourceClicked);
    connect(m_ui->m_roleTargetLabel, &QLabel::linkActivated, this, &ConversationWidget::onRoleTargetClicked);
    LogStream(m_logger, Logger::Info, QStringLiteral("CvW: 按钮连接完成"));

    m_ui->m_consumptionBtn->setToolTip(QStringLiteral("点击查看消耗明细"));
    LogStream(m_logger, Logger::Info, QStringLiteral("CvW: 消耗按钮 tooltip 设置完成"));
    connect(m_ui->m_consumptionBtn, &QPushButton::clicked, this, [this] {
        if (!m_chatUnit)
            return;
        clearViewFocus();
        QTimer::singleShot(0, this, &ConversationWidget::showConsumptionDialog);
    });
}

void ConversationWidget::setChatUnit(MChatUnit *unit)
{
    // Coming back from another tab keeps what was on show; another topic starts afresh.
    const bool sameTopic = unit && unit == m_chatUnit;
    const bool streamingHere = isWaiting() && unit && unit == m_session->askingTopic();

    m_chatUnit = unit;
    if (!sameTopic)
        m_atNewQuestion = false;
    if (!unit)
        return;

    if (!sameTopic && !streamingHere)
        unit->setCurrentMessage(unit->recordCount() - 1);
    LogStream(m_logger, Logger::Info, QStringLiteral("切换到话题: %1")).arg(unit->chatTitle());

    updateSelectLink();
    m_ui->m_roleLabel->setText(unit->role().left(kRoleLabelChars));
    if (m_ui->m_roleEditor->toPlainText() != unit->role()) {
        const QSignalBlocker blocker(m_ui->m_roleEditor);
        m_ui->m_roleEditor->setPlainText(unit->role());
    }
    updateRecordSourceLink();
    updateRoleTargetLink();

    updateConsumptionLabel();
    disconnect(m_consumptionConnection);
    m_consumptionConnection =
        connect(unit, &MChatUnit::consumeChanged, this, &ConversationWidget::updateConsumptionLabel);

    if (!sameTopic) {
        m_ui->m_showAskCheck->setChecked(unit->showAsk());
        m_ui->m_showRoleCheck->setChecked(unit->showRole());
        m_ui->m_showReasonCheck->setChecked(unit->showReason());
    }

    disconnect(m_participateConnection);
    m_participateConnection =
        connect(m_ui->m_participateCheck, &QCheckBox::toggled, this, &ConversationWidget::onParticipateToggled);
    disconnect(m_currentRecordConnection);
    m_currentRecordConnection = connect(unit, &MChatUnit::currentMessageChanged, this, [this] {
        attachRecordSelection();
        syncParticipateCheck();
        updateCopyActions();
    });
    attachRecordSelection();

    disconnect(m_askWrapConnection);
    m_askWrapConnection = connect(unit, &MChatUnit::askWrapCacheChanged, this, [this] {
        if (m_askView && m_chatUnit)
            m_askView->setWordWrap(m_chatUnit->askWrapCache());
    });
    disconnect(m_rawAnswerConnection);
    m_rawAnswerConnection =
        connect(unit, &MChatUnit::rawAnswerCacheChanged, this, &ConversationWidget::onRawAnswerSwitched);
    if (m_askView)
        m_askView->setWordWrap(unit->askWrapCache());

    if (streamingHere) {
        if (!sameTopic)
            showAnswerInProgress();
        updateNavButtons();
    } else if (m_atNewQuestion || unit->recordCount() == 0) {
        enterNewQuestion();
    } else {
        showCurrentOrLast();
    }

    m_layoutReady = false;
    updateResponsiveLayout();
}

// The topic's current record, which the record tab may have changed or deleted meanwhile.
void ConversationWidget::showCurrentOrLast()
{
    MessageRecord *current = m_chatUnit->currentMessage();
    if (!current) {
        m_chatUnit->setCurrentMessage(m_chatUnit->recordCount() - 1);
        current = m_chatUnit->currentMessage();
    }
    if (!current) {
        enterNewQuestion();
        return;
    }
    setTickSilently(m_ui->m_participateCheck, current->IsSelected);
    showRecordContent(current);
}

void ConversationWidget::showRecord(MessageRecord *record)
{
    if (!m_chatUnit || !record || isWaiting())
        return;
    const int index = int(m_chatUnit->records().indexOf(record));
    if (index < 0)
        return;
    m_atNewQuestion = false;
    m_chatUnit->setCurrentMessage(index);
    showRecordContent(record);
}

void ConversationWidget::showRecordContent(MessageRecord *record)
{
    if (m_askView)
        m_askView->setContent(partsToHtml(record->AskContents));
    showRecordAnswer(record);
    updateNavButtons();
}

void ConversationWidget::showRecordAnswer(const MessageRecord *record)
{
    if (m_answerView) {
        m_answerView->setAnswer(record->Answer, isDark(), record->IsModelAnswer, record->ModelInfo);
        showRecordPicture(record);
    }
    showRawText(recordPlainText(record));
    m_ui->m_reasonEditor->setPlainText(record->Reason);
}

void ConversationWidget::showRecordPicture(const MessageRecord *record)
{
    if (!m_answerView || !record->IsImage)
        return;
    const QString kept = m_pictures->keptFile(record);
    const QString local = kept.isEmpty() ? QString() : PictureStore(m_chatManager->pictureFolder()).dataUrl(kept);
    if (!local.isEmpty()) {
        m_answerView->setPicture(local);
        return;
    }
    // The service's own picture loads directly meanwhile.
    if (!record->DownloadImageUrl.isEmpty())
        m_answerView->setPicture(record->DownloadImageUrl);
    m_pictures->keep(m_chatUnit, record);
}

QString ConversationWidget::recordPlainText(const MessageRecord *record)
{
    if (!record)
        return QString();
    QString text = record->Answer;
    if (record->IsModelAnswer)
        text += QStringLiteral("\n\n") + textOrDisclaimer(record->ModelInfo);
    return text;
}

QString ConversationWidget::questionPlainText(const MessageRecord *record)
{
    if (!record)
        return QString();
    if (record->AskContents.isEmpty())
        return normaliseLineEndings(record->Ask); // a record of an older file keeps only its text
    QStringList lines;
    for (const ContentPart &part : record->AskContents) {
        if (part.type == ContentPartType::Image)
            lines << QStringLiteral("[图片]");
        else if (part.type == ContentPartType::EmptyLine)
            lines << QString();
        else
            lines << part.content;
    }
    return normaliseLineEndings(lines.join(u'\n'));
}

void ConversationWidget::enterNewQuestion()
{
    if (!m_chatUnit)
        return;
    m_atNewQuestion = true;
    m_chatUnit->setCurrentMessage(static_cast<MessageRecord *>(nullptr));
    if (m_askView)
        m_askView->setContent(m_chatUnit->DraftAsk);
    if (m_answerView)
        m_answerView->setAnswer(QString(), isDark(), false, QString());
    m_ui->m_reasonEditor->clear();
    m_ui->m_rawAnswerEditor->clear();
    setTickSilently(m_ui->m_participateCheck, m_chatUnit->DraftParticipate);
    updateNavButtons();
    if (!m_wide)
        m_ui->m_showAnswerCheck->setChecked(false);
}

void ConversationWidget::onPrevButtonClicked()
{
    if (!m_chatUnit || isWaiting())
        return;
    if (m_atNewQuestion) {
        if (m_chatUnit->recordCount() == 0)
            return;
        m_atNewQuestion = false;
        m_chatUnit->setCurrentMessage(m_chatUnit->recordCount() - 1);
    } else {
        const int index = m_chatUnit->currentMessageIndex();
        if (index <= 0)
            return;
        m_chatUnit->setCurrentMessage(index - 1);
    }
    if (MessageRecord *current = m_chatUnit->currentMessage())
        showRecordContent(current);
    updateNavButtons();
}

void ConversationWidget::onNextButtonClicked()
{
    if (!m_chatUnit || isWaiting() || m_atNewQuestion)
        return;
    const int index = m_chatUnit->currentMessageIndex();
    if (index >= m_chatUnit->recordCount() - 1) {
        enterNewQuestion();
        return;
    }
    m_chatUnit->setCurrentMessage(index + 1);
    if (MessageRecord *current = m_chatUnit->currentMessage())
        showRecordContent(current);
}

void ConversationWidget::onDraftChanged(const QString &html)
{
    if (!m_chatUnit || !m_atNewQuestion || m_chatUnit->DraftAsk == html)
        return;
    m_chatUnit->DraftAsk = html;
    emit topicEdited();
}

void ConversationWidget::onRoleEdited()
{
    if (!m_chatUnit)
        return;
    const QString role = m_ui->m_roleEditor->toPlainText();
    if (role == m_chatUnit->role())
        return;
    m_chatUnit->setRole(role);
    m_ui->m_roleLabel->setText(role.left(kRoleLabelChars));
    emit topicEdited();
}

void ConversationWidget::onParticipateToggled(bool checked)
{
    if (!m_chatUnit)
        return;
    if (m_atNewQuestion) {
        m_chatUnit->DraftParticipate = checked;
    } else if (MessageRecord *current = m_chatUnit->currentMessage()) {
        current->setIsSelected(checked);
    } else {
        return;
    }
    emit topicEdited();
}

void ConversationWidget::syncParticipateCheck()
{
    if (!m_chatUnit || m_atNewQuestion)
        return;
    MessageRecord *current = m_chatUnit->currentMessage();
    setTickSilently(m_ui->m_participateCheck, current ? current->IsSelected : false);
}

void ConversationWidget::attachRecordSelection()
{
    disconnect(m_recordSelectionConnection);
    m_recordSelectionConnection = {};
    if (!m_chatUnit)
        return;
    if (MessageRecord *current = m_chatUnit->currentMessage())
        m_recordSelectionConnection =
            connect(current, &MessageRecord::isSelectedChanged, this, &ConversationWidget::syncParticipateCheck);
}

void ConversationWidget::onRawAnswerSwitched()
{
    updateStacks();
    if (!m_chatUnit || !m_chatUnit->rawAnswerCache())
        return;
    if (isWaiting() && showsAskingTopic())
        m_ui->m_rawAnswerEditor->setPlainText(m_session->answerSoFar());
    else
        m_ui->m_rawAnswerEditor->setPlainText(recordPlainText(m_chatUnit->currentMessage()));
}

void ConversationWidget::onShowToggleChanged(QCheckBox *box, bool checked)
{
    const bool requestSide = box == m_ui->m_showAskCheck || box == m_ui->m_showRoleCheck;
    QCheckBox *partner = requestSide
                             ? (box == m_ui->m_showAskCheck ? m_ui->m_showRoleCheck : m_ui->m_showAskCheck)
                             : (box == m_ui->m_showAnswerCheck ? m_ui->m_showReasonCheck : m_ui->m_showAnswerCheck);
    QCheckBox *otherA = requestSide ? m_ui->m_showAnswerCheck : m_ui->m_showAskCheck;
    QCheckBox *otherB = requestSide ? m_ui->m_showReasonCheck : m_ui->m_showRoleCheck;
    const bool narrow = !m_wide;

    if (checked) {
        setTickSilently(partner, false);
        if (narrow) {
            setTickSilently(otherA, false);
            setTickSilently(otherB, false);
        }
    } else if (narrow && (otherA->isChecked() || otherB->isChecked())) {
        setTickSilently(box, false);
        setTickSilently(partner, false);
    } else {
        setTickSilently(partner, true);
    }
    updateStacks();
    updateFrames();
}

// The raw pane holds text only while the topic shows it: a long answer is not laid out for a hidden
// pane, and switching the pane on fills it.
void ConversationWidget::showRawText(const QString &text)
{
    if (m_chatUnit && m_chatUnit->rawAnswerCache())
        m_ui->m_rawAnswerEditor->setPlainText(text);
    else
        m_ui->m_rawAnswerEditor->clear();
}

void ConversationWidget::setReasonPaneShown(bool shown)
{
    setTickSilently(m_ui->m_showReasonCheck, shown);
    updateStacks();
    updateFrames();
}

void ConversationWidget::updateStacks()
{
    const bool role = m_ui->m_showRoleCheck->isChecked();
    m_ui->m_askStack->setCurrentIndex(role ? 1 : 0);
    m_ui->m_requestLabel->setText(role ? QStringLiteral("角色") : QStringLiteral("提问"));
    if (m_ui->m_showReasonCheck->isChecked()) {
        m_ui->m_answerStack->setCurrentIndex(2);
        m_ui->m_responseLabel->setText(QStringLiteral("思考过程"));
    } else if (m_chatUnit && m_chatUnit->rawAnswerCache()) {
        m_ui->m_answerStack->setCurrentIndex(1);
        m_ui->m_responseLabel->setText(QStringLiteral("原始答案"));
    } else {
        m_ui->m_answerStack->setCurrentIndex(0);
        m_ui->m_responseLabel->setText(QStringLiteral("回答"));
    }
}

void ConversationWidget::updateFrames()
{
    if (m_wide) {
        m_ui->m_requestFrame->setVisible(true);
        m_ui->m_responseFrame->setVisible(true);
        return;
    }
    const bool responseShown = m_ui->m_showAnswerCheck->isChecked() || m_ui->m_showReasonCheck->isChecked();
    m_ui->m_requestFrame->setVisible(!responseShown);
    m_ui->m_responseFrame->setVisible(responseShown);
}

void ConversationWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateResponsiveLayout();
}

void ConversationWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateResponsiveLayout();
}

void ConversationWidget::updateResponsiveLayout()
{
    const bool wide = width() > double(height()) * 1.2;
    if (wide == m_wide && m_layoutReady)
        return;
    m_wide = wide;
    m_layoutMode = wide ? 0 : 1;
    const bool narrow = !wide;

    rebuildMainGrid(narrow);
    rebuildButtonRow(m_ui->m_toolBar, narrow, narrow ? 0 : 4);
    rebuildButtonRow(m_ui->m_aButtonGroup, narrow, 0);
    rebuildButtonRow(m_ui->m_cButtonGroup, narrow, 0);
    m_ui->aButtonLayout = nullptr; // the form's layouts were replaced
    m_ui->cButtonLayout = nullptr;
    m_ui->toolBarLayout = nullptr;

    m_ui->m_toolBar->setMaximumWidth(narrow ? 56 : QWIDGETSIZE_MAX);
    m_ui->m_toolBar->setStyleSheet(narrow ? QStringLiteral("QPushButton { min-height: 22px; padding: 4px 2px; }")
                                          : QString());

    for (CheckTile *tile : {m_participateTile, m_showAskTile, m_showRoleTile, m_showAnswerTile, m_showReasonTile})
        tile->setCompact(narrow);
    m_showAskTile->setVisible(narrow);
    m_showAnswerTile->setVisible(narrow);
    m_showRoleTile->setVisible(true);
    m_showReasonTile->setVisible(true);
    m_ui->m_roleLabel->setVisible(wide);

    if (m_chatUnit) {
        const bool requestTicked = m_ui->m_showAskCheck->isChecked() || m_ui->m_showRoleCheck->isChecked();
        const bool responseTicked = m_ui->m_showAnswerCheck->isChecked() || m_ui->m_showReasonCheck->isChecked();
        if (narrow) {
            if (requestTicked && responseTicked) {
                setTickSilently(m_ui->m_showAskCheck, false);
                setTickSilently(m_ui->m_showRoleCheck, false);
            }
        } else {
            if (!requestTicked)
                m_ui->m_showAskCheck->setChecked(true);
            if (!responseTicked)
                m_ui->m_showAnswerCheck->setChecked(true);
        }
    }

    updateStacks();
    updateFrames();
    updateConsumptionLabel();
    m_layoutReady = true;
}

void ConversationWidget::rebuildMainGrid(bool narrow)
{
    m_ui->mainGridLayout->removeWidget(m_ui->m_requestFrame);
    m_ui->mainGridLayout->removeWidget(m_ui->m_responseFrame);
    m_ui->mainGridLayout->removeWidget(m_ui->m_toolBar);
    if (narrow) {
        m_ui->mainGridLayout->addWidget(m_ui->m_requestFrame, 1, 0, 2, 1);
        m_ui->mainGridLayout->addWidget(m_ui->m_responseFrame, 1, 0, 2, 1);
        m_ui->mainGridLayout->addWidget(m_ui->m_toolBar, 1, 1, 2, 1, Qt::AlignTop);
    } else {
        m_ui->mainGridLayout->addWidget(m_ui->m_requestFrame, 1, 0);
        m_ui->mainGridLayout->addWidget(m_ui->m_responseFrame, 1, 1);
        m_ui->mainGridLayout->addWidget(m_ui->m_toolBar, 2, 0, 1, 2);
    }
    m_ui->mainGridLayout->setRowStretch(0, 0);
    m_ui->mainGridLayout->setRowStretch(1, 1);
    m_ui->mainGridLayout->setRowStretch(2, narrow ? 1 : 0);
    m_ui->mainGridLayout->setColumnStretch(0, 1);
    m_ui->mainGridLayout->setColumnStretch(1, narrow ? 0 : 1);
}

void ConversationWidget::rebuildButtonRow(QWidget *row, bool narrow, int sideMargin)
{
    struct Entry
    {
        QWidget *widget = nullptr; // null: a stretch
    };
    QList<Entry> entries;
    if (QLayout *old = row->layout()) {
        while (QLayoutItem *item = old->takeAt(0)) {
            entries.append({item->widget()});
            delete item;
        }
        delete old;
    }
    QBoxLayout *layout = narrow ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
    layout->setSpacing(narrow ? 4 : 8);
    const int vertical = row == m_ui->m_toolBar ? 4 : 0;
    layout->setContentsMargins(sideMargin, vertical, sideMargin, vertical);
    for (const Entry &entry : entries) {
        if (entry.widget)
            layout->addWidget(entry.widget);
        else
            layout->addStretch(0);
    }
    row->setLayout(layout);
}

void ConversationWidget::updateNavButtons()
{
    updateCopyActions();
    if (!m_chatUnit)
        return;
    const bool waiting = isWaiting();
    const bool canGoBack = m_atNewQuestion ? m_chatUnit->recordCount() > 0 : m_chatUnit->currentMessageIndex() >= 1;
    m_ui->m_prevButton->setEnabled(!waiting && canGoBack);
    // At the new question there is nothing further.
    m_ui->m_nextButton->setEnabled(!waiting && !m_atNewQuestion);
    m_askAgainButton->setEnabled(!waiting && !m_atNewQuestion && m_chatUnit->currentMessage());
    updateConsumptionLabel();
}

const MessageRecord *ConversationWidget::recordOnShow() const
{
    if (!m_chatUnit || m_atNewQuestion || (isWaiting() && showsAskingTopic()))
        return nullptr;
    return m_chatUnit->currentMessage();
}

void ConversationWidget::updateCopyActions()
{
    const MessageRecord *record = recordOnShow();
    m_copyAnswerAction->setEnabled(record && !record->Answer.isEmpty());
    m_copyQuestionAction->setEnabled(record && !questionPlainText(record).isEmpty());
    m_copyButton->setEnabled(m_copyAnswerAction->isEnabled() || m_copyQuestionAction->isEnabled());
}

void ConversationWidget::copyAnswer()
{
    const MessageRecord *record = recordOnShow();
    if (!record || record->Answer.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(record->Answer);
    showStatus(QStringLiteral("已复制"));
}

void ConversationWidget::copyQuestion()
{
    const QString text = questionPlainText(recordOnShow());
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    showStatus(QStringLiteral("已复制"));
}

void ConversationWidget::updateConsumptionLabel()
{
    QString text = QStringLiteral("消耗:- 积分");
    if (m_chatUnit && !m_atNewQuestion) {
        const int index = m_chatUnit->currentMessageIndex();
        if (index >= 0 && index < m_chatUnit->recordCount()) {
            const MessageRecord *record = m_chatUnit->records().at(index);
            text = QStringLiteral("消耗:%1 积分").arg(formatPoints(record->Info.value(QStringLiteral("Points"))));
        }
    }
    const QString hint = QStringLiteral("点击查看消耗明细");
    m_ui->m_consumptionBtn->setText(m_wide ? text : QStringLiteral("积分"));
    m_ui->m_consumptionBtn->setToolTip(m_wide ? hint : text + QStringLiteral("\n") + hint);
}

void ConversationWidget::updateSelectLink()
{
    if (!m_chatUnit)
        return;
    const QString service = m_chatUnit->selectedService();
    m_ui->m_selectServiceBtn->setVisible(service.isEmpty());
    m_ui->m_serviceModelLabel->setVisible(!service.isEmpty());
    if (service.isEmpty())
        return;
    const QString model = m_chatUnit->selectedModelShowName().isEmpty() ? m_chatUnit->selectedModel()
                                                                        : m_chatUnit->selectedModelShowName();
    m_ui->m_serviceModelLabel->setText(
        linkHtml(QStringLiteral("select"), escapeHtml(service) + QStringLiteral(" - ") + escapeHtml(model), isDark()));
}

QString ConversationWidget::topicTitleForGuid(const QString &guid) const
{
    if (guid.isEmpty())
        return QString();
    const MChatUnit *found = m_chatManager ? m_chatManager->findChatUnit(guid) : nullptr;
    return found ? found->chatTitle() : QStringLiteral("已删除话题");
}

void ConversationWidget::updateRecordSourceLink()
{
    if (!m_chatUnit)
        return;
    const QString name = topicTitleForGuid(m_chatUnit->invokingGuid());
    m_ui->m_recordSourceLabel->setText(
        linkHtml(QStringLiteral("record"), escapeHtml(m_chatUnit->contextSourceText(name)), isDark()));
}

void ConversationWidget::updateRoleTargetLink()
{
    if (!m_chatUnit)
        return;
    const QString name = topicTitleForGuid(m_chatUnit->roleHandlingGuid());
    m_ui->m_roleTargetLabel->setText(
        linkHtml(QStringLiteral("role"), escapeHtml(m_chatUnit->roleOutputText(name)), isDark()));
}

void ConversationWidget::onImgButtonClicked()
{
    const QString path = FileDialogs::chooseOpenFile(this, QStringLiteral("选择图片"),
                                                     QStringLiteral("图片文件 (*.png *.jpg *.jpeg *.gif *.bmp)"));
    if (path.isEmpty())
        return;
    const QString dataUrl = imageDataUrl(path);
    if (!dataUrl.isEmpty() && m_askView)
        m_askView->insertImage(dataUrl);
}

QString ConversationWidget::imageDataUrl(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    QString subtype = QFileInfo(filePath).suffix().toLower();
    if (subtype == QLatin1String("jpg"))
        subtype = QStringLiteral("jpeg");
    return QStringLiteral("data:image/%1;base64,%2").arg(subtype, QString::fromLatin1(bytes.toBase64()));
}

void ConversationWidget::showStatus(const QString &text)
{
    if (auto *mainWindow = qobject_cast<QMainWindow *>(window()))
        mainWindow->statusBar()->showMessage(text, kNoticeMs);
}

void ConversationWidget::clearViewFocus()
{
    if (m_askView)
        m_askView->clearFocus();
    if (m_answerView)
        m_answerView->clearFocus();
    if (QInputMethod *im = QGuiApplication::inputMethod())
        im->hide();
}

bool ConversationWidget::isDark() const
{
    return m_settings && m_settings->isDarkTheme();
}
