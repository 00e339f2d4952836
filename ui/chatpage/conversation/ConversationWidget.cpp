/*
 * Builds the conversation tab and keeps it following the topic on show. The constructor fills one
 * ConversationContext that every part holds by reference, makes the parts in order, and wires
 * their signals to the tab's signals and to each other. It then creates the question and answer
 * views and follows the theme. setChatUnit is the entry point when a topic comes on show: it works
 * out whether it is the same topic and whether that topic is streaming, points the context at it,
 * lets each part follow it, and chooses what to display. Resize and show events re-run the
 * responsive layout.
 */
#include "ui/chatpage/conversation/ConversationWidget.h"

#include "ui_ConversationWidget.h"

#include "chat/MChatUnit.h"
#include "chat/asking/QuestionSession.h"
#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "toolkitui/ThemeManager.h"
#include "ui/chatpage/conversation/ConversationAnswer.h"
#include "ui/chatpage/conversation/ConversationAsking.h"
#include "ui/chatpage/conversation/ConversationCopyMenu.h"
#include "ui/chatpage/conversation/ConversationPanes.h"
#include "ui/chatpage/conversation/ConversationPickers.h"
#include "ui/chatpage/conversation/RecordNavigation.h"
#include "webview/AnswerViewContract.h"
#include "webview/AskViewContract.h"
#include "webview/ViewFactory.h"

#include <QResizeEvent>
#include <QShowEvent>

ConversationWidget::ConversationWidget(Logger *logger, AppSettings *settings, ApiClient *api, ChatManager *chatManager,
                                       QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::ConversationWidget>())
{
    LogStream(logger, Logger::Info, QStringLiteral("CvW: 构造开始"));
    m_ui->setupUi(this);
    LogStream(logger, Logger::Info, QStringLiteral("CvW: setupUi 完成"));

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

    // Filled before any part is made, because the constructors read these fields.
    // ConversationPickers, for one, copies the logger, API client and chat manager once, in its
    // constructor.
    m_context.tab = this;
    m_context.ui = m_ui.get();
    m_context.logger = logger;
    m_context.settings = settings;
    m_context.api = api;
    m_context.chatManager = chatManager;
    // Parented to the tab, so Qt deletes it with the tab.
    m_context.session = new QuestionSession(logger, settings, api, chatManager, this);

    // In the order the parts make their buttons and tiles, which is the order they come in.
    m_answer = std::make_unique<ConversationAnswer>(m_context);
    // Each part is put in the context as soon as it exists, so later parts and later calls can
    // reach it.
    m_context.answer = m_answer.get();
    m_navigation = std::make_unique<RecordNavigation>(m_context);
    m_context.navigation = m_navigation.get();
    m_pickers = std::make_unique<ConversationPickers>(m_context);
    m_context.pickers = m_pickers.get();
    m_asking = std::make_unique<ConversationAsking>(m_context);
    m_context.asking = m_asking.get();
    m_copyMenu = std::make_unique<ConversationCopyMenu>(m_context);
    m_context.copyMenu = m_copyMenu.get();
    m_panes = std::make_unique<ConversationPanes>(m_context);
    m_context.panes = m_panes.get();

    connect(m_asking.get(), &ConversationAsking::messageSent, this, &ConversationWidget::messageSent);
    connect(m_asking.get(), &ConversationAsking::topicEdited, this, &ConversationWidget::topicEdited);
    connect(m_navigation.get(), &RecordNavigation::topicEdited, this, &ConversationWidget::topicEdited);
    // Navigation decides whether asking again is allowed, and the asking side enables its control
    // to match.
    connect(m_navigation.get(), &RecordNavigation::askAgainAvailable, m_asking.get(),
            &ConversationAsking::setAskAgainEnabled);
    connect(m_pickers.get(), &ConversationPickers::topicEdited, this, &ConversationWidget::topicEdited);
    // The consumption button's text depends on the layout width, so it is redone after each
    // layout.
    connect(m_panes.get(), &ConversationPanes::layoutUpdated, m_navigation.get(),
            &RecordNavigation::updateConsumptionLabel);

    // Runs after the parts exist, because the view signals connect to m_asking.
    setUpViews();
    LogStream(logger, Logger::Info, QStringLiteral("CvW: 开关连接完成"));
    m_ui->m_askStack->setCurrentIndex(0);
    m_ui->m_answerStack->setCurrentIndex(0);
    LogStream(logger, Logger::Info, QStringLiteral("CvW: stack index 设置完成"));
    LogStream(logger, Logger::Info, QStringLiteral("CvW: 按钮连接完成"));
    LogStream(logger, Logger::Info, QStringLiteral("CvW: 消耗按钮 tooltip 设置完成"));
    // The first layout always runs because m_layoutReady starts false. Its updateStacks call then
    // re-derives both stack pages from the ticks.
    m_panes->updateResponsiveLayout();
    LogStream(logger, Logger::Info, QStringLiteral("CvW: 构造完成"));
}

// Defined here, where the part types are complete, as std::unique_ptr of a forward-declared type
// requires.
ConversationWidget::~ConversationWidget() = default;

void ConversationWidget::setUpViews()
{
    Logger *logger = m_context.logger;
    // Either view may fail to be created. Its context pointer then stays null, and every use in
    // this file checks it first.
    AskViewContract *askView = createAskView(logger, m_ui->m_askWebViewContainer);
    m_context.askView = askView;
    if (askView) {
        askView->setObjectName(QStringLiteral("askWebView"));
        m_ui->askWebViewContainerLayout->addWidget(askView);
        ConversationAsking *asking = m_asking.get();
        connect(askView, &AskViewContract::sendMessageRequested, asking, &ConversationAsking::onAskButtonClicked);
        // Theme and word wrap are applied once the editor reports it is ready, for whichever topic
        // is on show at that moment.
        connect(askView, &AskViewContract::editorReady, this, [this, askView] {
            askView->applyTheme(m_context.isDark());
            if (m_context.chatUnit)
                askView->setWordWrap(m_context.chatUnit->askWrapCache());
        });
        connect(askView, &AskViewContract::contentReady, asking, &ConversationAsking::sendStreamMessage);
        connect(askView, &AskViewContract::draftChanged, asking, &ConversationAsking::onDraftChanged);
        connect(askView, &AskViewContract::rendererCrashed, this,
                [this](const QString &text) { m_context.showStatus(text); });
    } else {
        LogStream(logger, Logger::Error, QStringLiteral("CvW: 提问编辑器创建失败"));
    }

    AnswerViewContract *answerView = createAnswerView(logger, m_ui->m_answerWebViewContainer);
    m_context.answerView = answerView;
    LogStream(logger, Logger::Info, QStringLiteral("CvW: AnswerWebView 创建"));
    if (answerView) {
        m_ui->answerWebViewContainerLayout->addWidget(answerView);
        connect(answerView, &AnswerViewContract::answerReady, this,
                [this, answerView] { answerView->applyTheme(m_context.isDark()); });
        connect(answerView, &AnswerViewContract::rendererCrashed, this,
                [this](const QString &text) { m_context.showStatus(text); });
    } else {
        LogStream(logger, Logger::Error, QStringLiteral("CvW: 回答视图创建失败"));
    }
    LogStream(logger, Logger::Info, QStringLiteral("CvW: WebView 布局完成"));
    // The question view is themed at once as well as on editorReady. The answer view waits for
    // answerReady.
    if (askView)
        askView->applyTheme(m_context.isDark());

    // Without a theme manager, the views do not follow theme or font size changes.
    if (auto *theme = ToolkitUI::ThemeManager::instance()) {
        connect(theme, &ToolkitUI::ThemeManager::themeChanged, this, [this](ToolkitUI::ThemeManager::ThemeMode mode) {
            const bool dark = mode == ToolkitUI::ThemeManager::Dark;
            if (m_context.askView)
                m_context.askView->applyTheme(dark);
            if (m_context.answerView)
                m_context.answerView->applyTheme(dark);
            // The status row's links embed the accent colour, so they are rebuilt with the theme.
            m_pickers->updateLinks();
        });
        // The pages take the text size with the theme's variables.
        connect(theme, &ToolkitUI::ThemeManager::fontSizeChanged, this, [this] {
            if (m_context.askView)
                m_context.askView->applyTheme(m_context.isDark());
            if (m_context.answerView)
                m_context.answerView->applyTheme(m_context.isDark());
        });
    }
    LogStream(logger, Logger::Info, QStringLiteral("CvW: 信号连接完成"));
}

void ConversationWidget::setChatUnit(MChatUnit *unit)
{
    // Coming back from another tab keeps what was on show; another topic starts afresh.
    const bool sameTopic = unit && unit == m_context.chatUnit;
    // True when the awaited answer belongs to this very topic. Such a topic keeps its current
    // record and is not reloaded.
    const bool streamingHere = isWaiting() && unit && unit == m_context.session->askingTopic();

    // Set before the parts follow, because they read the topic from the context.
    m_context.chatUnit = unit;
    if (!sameTopic)
        m_context.atNewQuestion = false;
    // A null topic clears the context but leaves every part as it was.
    if (!unit)
        return;

    if (!sameTopic && !streamingHere)
        unit->setCurrentMessage(unit->recordCount() - 1);
    LogStream(m_context.logger, Logger::Info, QStringLiteral("切换到话题: %1")).arg(unit->chatTitle());

    m_pickers->updateLinks();
    m_asking->followTopic(unit);
    m_navigation->followTopic(unit);
    // The topic's ticks are loaded only for another topic, so a return keeps the ticks changed
    // since.
    if (!sameTopic)
        m_panes->showTopicTicks(unit);
    m_answer->followTopic(unit);

    // While this topic streams, the content is not reloaded. The in-progress answer is shown again
    // only when arriving from another topic.
    if (streamingHere) {
        if (!sameTopic)
            m_asking->showAnswerInProgress();
        m_navigation->updateNavButtons();
    } else if (m_context.atNewQuestion || unit->recordCount() == 0) {
        m_navigation->enterNewQuestion();
    } else {
        m_navigation->showCurrentOrLast();
    }

    // Forced even when the shape is unchanged, so the tick settling and the frames apply to the
    // new topic.
    m_panes->relayout();
}

void ConversationWidget::showRecord(MessageRecord *record)
{
    m_navigation->showRecord(record);
}

bool ConversationWidget::isWaiting() const
{
    return m_context.isWaiting();
}

QString ConversationWidget::askingGuid() const
{
    return m_context.session->askingGuid();
}

bool ConversationWidget::isWide() const
{
    return m_panes->isWide();
}

void ConversationWidget::onPrevButtonClicked()
{
    m_navigation->onPrevButtonClicked();
}

void ConversationWidget::onNextButtonClicked()
{
    m_navigation->onNextButtonClicked();
}

void ConversationWidget::onSelectServiceModelClicked()
{
    m_pickers->onSelectServiceModelClicked();
}

void ConversationWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Cheap when the shape has not changed, because updateResponsiveLayout returns early.
    m_panes->updateResponsiveLayout();
}

void ConversationWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_panes->updateResponsiveLayout();
}
