/*
 * Decides which of the conversation tab's request and response panes are on show and how they are
 * laid out. Toggling any of the four show checks runs one set of pane rules. Ask pairs with role
 * and answer pairs with reason as partners that exclude each other, and in the narrow layout only
 * one side may hold a tick. updateStacks then picks each stack's page and section title, and
 * updateFrames shows or hides the frames. updateResponsiveLayout switches between wide and narrow,
 * rebuilds the grid and button rows, reapplies the ticks, stacks and frames, and emits
 * layoutUpdated. Tick changes made through setTickSilently fire no signals, so each caller
 * refreshes the stacks and frames itself.
 */
#include "ui/chatpage/conversation/ConversationPanes.h"

#include "ui_ConversationWidget.h"

#include "chat/MChatUnit.h"
#include "ui/chatpage/conversation/ConversationContext.h"
#include "ui/common/CheckTile.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QSignalBlocker>

namespace {

// Blocks the box's signals for the change, so neither onShowToggleChanged nor the reason-choice
// lambda runs.
void setTickSilently(QCheckBox *box, bool ticked)
{
    const QSignalBlocker blocker(box);
    box->setChecked(ticked);
}

} // namespace

ConversationPanes::ConversationPanes(ConversationContext &context)
    : m_context(context)
{
    // Must run while the form's own layouts still exist, because updateResponsiveLayout later
    // replaces them and nulls those pointers.
    setUpTiles();
    Ui::ConversationWidget *ui = m_context.ui;
    // Each box passes itself, so the one handler can work out that box's partner and the other
    // side's boxes.
    for (QCheckBox *box : {ui->m_showAskCheck, ui->m_showRoleCheck, ui->m_showAnswerCheck, ui->m_showReasonCheck})
        connect(box, &QCheckBox::toggled, this, [this, box](bool checked) { onShowToggleChanged(box, checked); });
    // Any unblocked toggle of the reason box marks the choice as the person's. That includes a
    // setChecked from showTopicTicks that changes its state. Silent ticks from reasoningArrived
    // and answerArrived do not mark it.
    connect(ui->m_showReasonCheck, &QCheckBox::toggled, this, [this] { m_userToggledReason = true; });
}

void ConversationPanes::setUpTiles()
{
    Ui::ConversationWidget *ui = m_context.ui;
    // Keeps the check's slot so its tile lands in the same place. indexOf gives -1 when the check
    // is not in that layout, and then the tile is appended.
    const int participateIndex = ui->aButtonLayout->indexOf(ui->m_participateCheck);
    ui->aButtonLayout->removeWidget(ui->m_participateCheck);
    m_participateTile = new CheckTile(ui->m_participateCheck, QStringLiteral("参与上文"), ui->m_aButtonGroup);
    if (participateIndex >= 0)
        ui->aButtonLayout->insertWidget(participateIndex, m_participateTile);
    else
        ui->aButtonLayout->addWidget(m_participateTile);

    // Each tool bar check is taken out of the tool bar layout and appended again inside a tile, so
    // the four tiles follow the tool bar's other items in this order.
    const auto wrap = [ui](QCheckBox *check, const QString &caption) {
        ui->toolBarLayout->removeWidget(check);
        auto *tile = new CheckTile(check, caption, ui->m_toolBar);
        ui->toolBarLayout->addWidget(tile);
        return tile;
    };
    m_showAskTile = wrap(ui->m_showAskCheck, QStringLiteral("显示提问"));
    m_showRoleTile = wrap(ui->m_showRoleCheck, QStringLiteral("显示角色"));
    m_showAnswerTile = wrap(ui->m_showAnswerCheck, QStringLiteral("显示回答"));
    m_showReasonTile = wrap(ui->m_showReasonCheck, QStringLiteral("显示思考"));
}

// Uses unblocked setChecked, so the pane rules run on each change. Ask is set before role, so a
// topic with both true ends with role ticked and ask unticked. The answer tick is not taken from
// the topic.
void ConversationPanes::showTopicTicks(const MChatUnit *unit)
{
    m_context.ui->m_showAskCheck->setChecked(unit->showAsk());
    m_context.ui->m_showRoleCheck->setChecked(unit->showRole());
    m_context.ui->m_showReasonCheck->setChecked(unit->showReason());
}

// Lets answerArrived hide the reasoning pane again.
void ConversationPanes::forgetReasonChoice()
{
    m_userToggledReason = false;
}

// The tick is silent, so the answer tick keeps its state. When both are ticked, updateStacks puts
// the reasoning page in front.
void ConversationPanes::reasoningArrived()
{
    if (!m_context.ui->m_showReasonCheck->isChecked())
        setReasonPaneShown(true);
}

// Leaves the reasoning pane alone once the person has toggled it since forgetReasonChoice.
void ConversationPanes::answerArrived()
{
    if (!m_userToggledReason && m_context.ui->m_showReasonCheck->isChecked())
        setReasonPaneShown(false);
}

// The wide layout always shows both frames, so the answer tick is left alone there. In narrow, the
// unblocked setChecked runs the pane rules: ticking answer unticks reason and both request ticks.
void ConversationPanes::setAnswerPaneForward(bool forward)
{
    if (!m_wide)
        m_context.ui->m_showAnswerCheck->setChecked(forward);
}

// Ticking a box unticks its partner, and in narrow also the other side. Unticking in narrow while
// the other side holds a tick clears this side, so the other side's pane shows. Otherwise the
// partner is ticked so the side keeps one tick; for example, unticking ask in wide ticks role.
void ConversationPanes::onShowToggleChanged(QCheckBox *box, bool checked)
{
    Ui::ConversationWidget *ui = m_context.ui;
    const bool requestSide = box == ui->m_showAskCheck || box == ui->m_showRoleCheck;
    QCheckBox *partner = requestSide ? (box == ui->m_showAskCheck ? ui->m_showRoleCheck : ui->m_showAskCheck)
                                     : (box == ui->m_showAnswerCheck ? ui->m_showReasonCheck : ui->m_showAnswerCheck);
    QCheckBox *otherA = requestSide ? ui->m_showAnswerCheck : ui->m_showAskCheck;
    QCheckBox *otherB = requestSide ? ui->m_showReasonCheck : ui->m_showRoleCheck;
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
    // The silent changes above emit nothing, so the panes are refreshed here.
    updateStacks();
    updateFrames();
}

void ConversationPanes::setReasonPaneShown(bool shown)
{
    setTickSilently(m_context.ui->m_showReasonCheck, shown);
    updateStacks();
    updateFrames();
}

// The ask stack shows page 1 for role and page 0 for ask. The answer stack prefers reasoning (2),
// then the raw answer when the topic asks for it (1), then the answer (0). The answer tick is not
// read here; it only matters to updateFrames.
void ConversationPanes::updateStacks()
{
    Ui::ConversationWidget *ui = m_context.ui;
    const bool role = ui->m_showRoleCheck->isChecked();
    ui->m_askStack->setCurrentIndex(role ? 1 : 0);
    ui->m_requestLabel->setText(role ? QStringLiteral("角色") : QStringLiteral("提问"));
    if (ui->m_showReasonCheck->isChecked()) {
        ui->m_answerStack->setCurrentIndex(2);
        ui->m_responseLabel->setText(QStringLiteral("思考过程"));
    } else if (m_context.chatUnit && m_context.chatUnit->rawAnswerCache()) {
        ui->m_answerStack->setCurrentIndex(1);
        ui->m_responseLabel->setText(QStringLiteral("原始答案"));
    } else {
        ui->m_answerStack->setCurrentIndex(0);
        ui->m_responseLabel->setText(QStringLiteral("回答"));
    }
}

// In narrow exactly one frame shows: the response frame when answer or reason is ticked, otherwise
// the request frame, even when nothing is ticked.
void ConversationPanes::updateFrames()
{
    Ui::ConversationWidget *ui = m_context.ui;
    if (m_wide) {
        ui->m_requestFrame->setVisible(true);
        ui->m_responseFrame->setVisible(true);
        return;
    }
    const bool responseShown = ui->m_showAnswerCheck->isChecked() || ui->m_showReasonCheck->isChecked();
    ui->m_requestFrame->setVisible(!responseShown);
    ui->m_responseFrame->setVisible(responseShown);
}

void ConversationPanes::relayout()
{
    // Clearing the flag defeats the early return in updateResponsiveLayout.
    m_layoutReady = false;
    updateResponsiveLayout();
}

void ConversationPanes::updateResponsiveLayout()
{
    Ui::ConversationWidget *ui = m_context.ui;
    const QWidget *tab = m_context.tab;
    // The tab is wide only when its width is strictly more than 1.2 times its height. At 1300×1000
    // it is wide (1300 > 1200); at 1200×1000 it is narrow.
    const bool wide = tab->width() > double(tab->height()) * 1.2;
    // Resize and show events call this often, so an unchanged shape does nothing after the first
    // layout.
    if (wide == m_wide && m_layoutReady)
        return;
    m_wide = wide;
    const bool narrow = !wide;

    rebuildMainGrid(narrow);
    rebuildButtonRow(ui->m_toolBar, narrow, narrow ? 0 : 4);
    rebuildButtonRow(ui->m_aButtonGroup, narrow, 0);
    rebuildButtonRow(ui->m_cButtonGroup, narrow, 0);
    // rebuildButtonRow deleted the layouts these pointers held.
    ui->aButtonLayout = nullptr; // the form's layouts were replaced
    ui->cButtonLayout = nullptr;
    ui->toolBarLayout = nullptr;

    ui->m_toolBar->setMaximumWidth(narrow ? 56 : QWIDGETSIZE_MAX);
    ui->m_toolBar->setStyleSheet(narrow ? QStringLiteral("QPushButton { min-height: 22px; padding: 4px 2px; }")
                                        : QString());

    for (CheckTile *tile : {m_participateTile, m_showAskTile, m_showRoleTile, m_showAnswerTile, m_showReasonTile})
        tile->setCompact(narrow);
    // In wide, only the role and reason tiles show. Unticking one of them ticks its partner, so
    // each tile switches its side between its two pages.
    m_showAskTile->setVisible(narrow);
    m_showAnswerTile->setVisible(narrow);
    m_showRoleTile->setVisible(true);
    m_showReasonTile->setVisible(true);
    ui->m_roleLabel->setVisible(wide);

    // Without a topic the ticks are left as they are. In narrow a double tick is settled for the
    // response side. In wide each empty side gets its default tick through setChecked, so the pane
    // rules run.
    if (m_context.chatUnit) {
        const bool requestTicked = ui->m_showAskCheck->isChecked() || ui->m_showRoleCheck->isChecked();
        const bool responseTicked = ui->m_showAnswerCheck->isChecked() || ui->m_showReasonCheck->isChecked();
        if (narrow) {
            if (requestTicked && responseTicked) {
                setTickSilently(ui->m_showAskCheck, false);
                setTickSilently(ui->m_showRoleCheck, false);
            }
        } else {
            if (!requestTicked)
                ui->m_showAskCheck->setChecked(true);
            if (!responseTicked)
                ui->m_showAnswerCheck->setChecked(true);
        }
    }

    updateStacks();
    updateFrames();
    // Emitted after m_wide is set, because slots such as the consumption label read isWide.
    emit layoutUpdated();
    m_layoutReady = true;
}

// In narrow both frames share one cell spanning rows 1–2, and updateFrames keeps one of them
// hidden; the tool bar sits in column 1. In wide the frames sit side by side in row 1, with the
// tool bar below across both columns. Row 0 is not touched here.
void ConversationPanes::rebuildMainGrid(bool narrow)
{
    Ui::ConversationWidget *ui = m_context.ui;
    QGridLayout *grid = ui->mainGridLayout;
    grid->removeWidget(ui->m_requestFrame);
    grid->removeWidget(ui->m_responseFrame);
    grid->removeWidget(ui->m_toolBar);
    if (narrow) {
        grid->addWidget(ui->m_requestFrame, 1, 0, 2, 1);
        grid->addWidget(ui->m_responseFrame, 1, 0, 2, 1);
        grid->addWidget(ui->m_toolBar, 1, 1, 2, 1, Qt::AlignTop);
    } else {
        grid->addWidget(ui->m_requestFrame, 1, 0);
        grid->addWidget(ui->m_responseFrame, 1, 1);
        grid->addWidget(ui->m_toolBar, 2, 0, 1, 2);
    }
    grid->setRowStretch(0, 0);
    grid->setRowStretch(1, 1);
    grid->setRowStretch(2, narrow ? 1 : 0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, narrow ? 0 : 1);
}

// Moves the row's items, in order, into a new vertical layout for narrow or a horizontal one for
// wide. Any item without a widget comes back as a stretch with factor 0.
void ConversationPanes::rebuildButtonRow(QWidget *row, bool narrow, int sideMargin)
{
    struct Entry
    {
        QWidget *widget = nullptr; // null: a stretch
    };
    QList<Entry> entries;
    if (QLayout *old = row->layout()) {
        // takeAt(0) empties the old layout. Deleting a widget item leaves its widget alive as a
        // child of the row.
        while (QLayoutItem *item = old->takeAt(0)) {
            entries.append({item->widget()});
            delete item;
        }
        // The old layout must be gone before setLayout, because QWidget will not install a layout
        // while another is set.
        delete old;
    }
    QBoxLayout *layout = narrow ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
    layout->setSpacing(narrow ? 4 : 8);
    // Only the tool bar gets 4 px top and bottom margins.
    const int vertical = row == m_context.ui->m_toolBar ? 4 : 0;
    layout->setContentsMargins(sideMargin, vertical, sideMargin, vertical);
    for (const Entry &entry : entries) {
        if (entry.widget)
            layout->addWidget(entry.widget);
        else
            layout->addStretch(0);
    }
    row->setLayout(layout);
}
