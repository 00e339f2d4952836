#pragma once

#include <QObject>

struct ConversationContext;
class CheckTile;
class MChatUnit;
class QCheckBox;
class QWidget;

// Which panes of the conversation tab are on show: the 显示提问/角色/回答/思考 ticks and their tiles,
// the stacks and frames they choose, and the wide or narrow layout of the tab (side by side with a
// tool bar below, or one pane at a time with the tool bar beside it).
class ConversationPanes : public QObject
{
    Q_OBJECT
public:
    explicit ConversationPanes(ConversationContext &context);

    bool isWide() const { return m_wide; }
    // The topic's own ticks, for a topic newly on show.
    void showTopicTicks(const MChatUnit *unit);
    // Lays the tab out again, whether or not its shape changed.
    void relayout();
    void updateResponsiveLayout();
    void updateStacks();
    // Ticks or unticks "显示思考" without the pane rules, then shows the matching panes.
    void setReasonPaneShown(bool shown);

    // While an answer streams, its reasoning is shown as it comes and hidden when the answer
    // begins, unless the person chose otherwise since the question was sent.
    void forgetReasonChoice();
    void reasoningArrived();
    void answerArrived();
    // In the narrow layout the answer pane comes forward while an answer is awaited, and the
    // question pane at the new question.
    void setAnswerPaneForward(bool forward);

signals:
    // The layout was set again; what depends on the width follows.
    void layoutUpdated();

private:
    void setUpTiles();
    void onShowToggleChanged(QCheckBox *box, bool checked);
    void updateFrames();
    void rebuildMainGrid(bool narrow);
    void rebuildButtonRow(QWidget *row, bool narrow, int sideMargin);

    ConversationContext &m_context;
    CheckTile *m_participateTile = nullptr;
    CheckTile *m_showAskTile = nullptr;
    CheckTile *m_showRoleTile = nullptr;
    CheckTile *m_showAnswerTile = nullptr;
    CheckTile *m_showReasonTile = nullptr;
    bool m_userToggledReason = false;
    bool m_wide = true;
    bool m_layoutReady = false;
};
