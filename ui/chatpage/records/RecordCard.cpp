/*
 * Draws one record as a card. The header holds the number, role, points and the participate tick,
 * followed by the start of the question and the answer and an optional picture. contentOf computes
 * the texts apart from any widget, and setContent applies them. setRecord does both steps. The ask
 * and answer labels can take their sizes and painting from RecordCardText's laid-out texts.
 * paintDirectly draws a whole card onto a painter without a paint event when no picture is shown
 * and every nonempty text label uses those texts. Pictures come from RemoteThumbnails. A thumbnail
 * still loading appears when its finished signal names this card's address.
 */
#include "ui/chatpage/records/RecordCard.h"

#include "chat/MessageRecord.h"
#include "chat/PictureStore.h"
#include "chat/PlainAnswer.h"
#include "chat/TextFormat.h"
#include "ui/chatpage/records/RecordCardText.h"
#include "ui/chatpage/records/RemoteThumbnails.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>

#include <cmath>

namespace {

// These are the characters kept of the question, the answer and each half of the tool tip before
// elide adds "...".
constexpr int kAskLimit = 100;
constexpr int kAnswerLimit = 150;
constexpr int kToolTipLimit = 400;

// A word-wrapped label that can take its sizes from texts laid out once.
class RecordTextLabel : public QLabel
{
public:
    RecordTextLabel(QWidget *parent, RecordCardText *texts)
        : QLabel(parent)
        , m_texts(texts)
    {}

    void setKeepsLaidOutTexts(bool keep)
    {
        m_keep = keep;
        // The size hints change with the mode, so the layout is told to ask again.
        updateGeometry();
    }

    // Whether sizes and painting come from the laid-out texts.
    bool usesLaidOutText() const
    {
        // Any setting the laid-out text does not honour falls back to QLabel's own sizing and
        // painting: markup, a margin, an indent, a frame or a minimum width. A text RecordCardText
        // does not handle falls back too.
        return m_keep && wordWrap() && textFormat() == Qt::PlainText && margin() == 0 && indent() < 0 &&
               frameWidth() == 0 && minimumWidth() == 0 && RecordCardText::handles(text());
    }

    const RecordCardText::Laid *laidAt(int width) const
    {
        const QMargins margins = contentsMargins();
        // Remembered so sizeHint and minimumSizeHint measure at the width the layout last asked
        // for.
        m_lastWidth = width;
        // RecordCardText receives the width inside the contents margins.
        return m_texts->laid(text(), font(), width - margins.left() - margins.right());
    }

    int heightForWidth(int width) const override
    {
        if (!usesLaidOutText())
            return QLabel::heightForWidth(width);
        const QMargins margins = contentsMargins();
        // Rounded up so a fractional height never clips the last line. A height of 37.2 becomes
        // 38, plus the margins.
        return int(std::ceil(laidAt(width)->height)) + margins.top() + margins.bottom();
    }
    QSize sizeHint() const override
    {
        if (!usesLaidOutText())
            return QLabel::sizeHint();
        const RecordCardText::Laid *laid = laidAt(m_lastWidth);
        return QSize(int(std::ceil(laid->width)), int(std::ceil(laid->height))).grownBy(contentsMargins());
    }
    QSize minimumSizeHint() const override
    {
        if (!usesLaidOutText())
            return QLabel::minimumSizeHint();
        const RecordCardText::Laid *laid = laidAt(m_lastWidth);
        // The narrowest size is the widest word on one line, so the layout cannot make the label
        // narrower than its longest word.
        return QSize(int(std::ceil(laid->widestWord)), fontMetrics().height()).grownBy(contentsMargins());
    }

private:
    RecordCardText *m_texts;
    bool m_keep = false;
    // The width last measured at, for the size hints.
    mutable int m_lastWidth = 2000;
};

QLabel *makeLabel(QLabel *label, const char *name, const char *role)
{
    label->setObjectName(QLatin1String(name));
    label->setProperty("role", QLatin1String(role));
    // Record texts are the person's and the service's: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString infoValue(const MessageRecord *record, const char *key)
{
    return record->Info.value(QLatin1String(key));
}

// The start of a question or answer as the text it reads as, without its markdown markers.
QString plainStart(const QString &markdown, int limit)
{
    // markdownToPlainText receives the limit too. elide then cuts a longer result to limit
    // characters and adds "...".
    return RecordCard::elide(markdownToPlainText(markdown, limit), limit);
}

} // namespace

RecordCard::RecordCard(QWidget *parent, RemoteThumbnails *thumbnails)
    : QGroupBox(parent)
    , m_texts(std::make_unique<RecordCardText>())
    , m_thumbnails(thumbnails)
{
    setObjectName(QStringLiteral("recordCard"));
    setProperty("role", QStringLiteral("recordTile"));
    // Starts false so setMarked's comparison has a known value to compare with.
    setProperty("selected", false);

    auto *column = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    m_index = makeLabel(new QLabel(this), "recordIdxLabel", "index");
    m_role = makeLabel(new QLabel(this), "recordRoleLabel", "metaSecondary");
    m_consume = makeLabel(new QLabel(this), "recordConsumeLabel", "metaMuted");
    m_participate = new QCheckBox(tr("参与上文"), this);
    m_participate->setObjectName(QStringLiteral("recordParticipateCheck"));
    m_participate->setProperty("role", QStringLiteral("meta"));
    header->addWidget(m_index);
    header->addWidget(m_role);
    header->addStretch(1);
    header->addWidget(m_consume);
    header->addWidget(m_participate);
    column->addLayout(header);

    // Only ask and answer are RecordTextLabels. setKeepsLaidOutTexts, paintDirectly and paintLabel
    // cast these two and no other label.
    m_ask = makeLabel(new RecordTextLabel(this, m_texts.get()), "recordAskLabel", "bodyPrimary");
    m_ask->setWordWrap(true);
    m_answer = makeLabel(new RecordTextLabel(this, m_texts.get()), "recordAnswerLabel", "bodySecondary");
    m_answer->setWordWrap(true);
    column->addWidget(m_ask);
    column->addWidget(m_answer);

    m_picture = makeLabel(new QLabel(this), "recordPictureLabel", "metaMuted");
    m_picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_picture->hide();
    column->addWidget(m_picture);
    if (thumbnails) {
        // Tied to this card: a card gone before its picture is never reached.
        connect(thumbnails, &RemoteThumbnails::finished, this, [this](const QString &address) {
            // Only a finished address equal to the one this card shows now redraws it. A picture
            // the card has since replaced is ignored.
            if (address == m_pictureAddress)
                showPicture();
        });
    }
}

RecordCard::~RecordCard() = default;

void RecordCard::setKeepsLaidOutTexts(bool keep)
{
    for (QLabel *label : {m_ask, m_answer})
        static_cast<RecordTextLabel *>(label)->setKeepsLaidOutTexts(keep);
}

bool RecordCard::paintDirectly(QPainter *painter) const
{
    // A shown picture is not drawn here, so such a card needs its normal paint.
    if (!m_picture->isHidden())
        return false;
    for (const QLabel *label : {m_ask, m_answer}) {
        // An empty label draws nothing and does not matter. A nonempty one that QLabel would paint
        // itself sends the card back to normal painting.
        if (!label->text().isEmpty() && !static_cast<const RecordTextLabel *>(label)->usesLaidOutText())
            return false;
    }
    // The card's background and frame, as its paint events draw them.
    painter->save();
    painter->setFont(font());
    painter->setPen(palette().color(foregroundRole()));
    if (autoFillBackground())
        painter->fillRect(rect(), palette().brush(backgroundRole()));
    if (testAttribute(Qt::WA_StyledBackground) && !testAttribute(Qt::WA_OpaquePaintEvent) &&
        !testAttribute(Qt::WA_NoSystemBackground)) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, painter, this);
    }
    painter->restore();
    painter->save();
    painter->setFont(font());
    painter->setPen(palette().color(foregroundRole()));
    QStyleOptionGroupBox frame;
    initStyleOption(&frame);
    // The group box frame and title, in their own save and restore, drawn the way QGroupBox's
    // paint draws them.
    style()->drawComplexControl(QStyle::CC_GroupBox, &frame, painter, this);
    painter->restore();

    // The header labels are always QLabels, so paintLabel draws them through the style's text
    // drawing.
    for (const QLabel *label : {m_index, m_role, m_consume})
        paintLabel(painter, label);

    // The box is small: drawn as itself, its check mark scaled as on screen.
    m_participate->render(painter, m_participate->pos(), QRegion(), QWidget::DrawChildren);

    for (const QLabel *label : {m_ask, m_answer})
        paintLabel(painter, label);
    return true;
}

// A label's text as the label paints it.
void RecordCard::paintLabel(QPainter *painter, const QLabel *label) const
{
    if (label->isHidden() || label->text().isEmpty())
        return;
    painter->save();
    painter->translate(label->pos());
    painter->setFont(label->font());
    painter->setPen(label->palette().color(label->foregroundRole()));
    // The direction is taken from the text and then forced, so the drawn text keeps it whatever
    // the painter's default.
    const Qt::LayoutDirection direction = label->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int flags = int(QStyle::visualAlignment(direction, label->alignment())) |
                      (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    const QRect area = label->contentsRect();
    QStyleOption option;
    option.initFrom(label);
    // Only ask and answer may be cast. A disabled one goes to drawItemText, which shows it in the
    // style's disabled colours.
    const bool wrapped = (label == m_ask || label == m_answer) &&
                         static_cast<const RecordTextLabel *>(label)->usesLaidOutText() && label->isEnabled();
    if (wrapped) {
        // The pen takes the label's palette brush and keeps the current width.
        painter->setPen(QPen(option.palette.brush(label->foregroundRole()), painter->pen().widthF()));
        m_texts->draw(painter, area, flags, label->text(), label->font());
    } else {
        label->style()->drawItemText(painter, area, flags, option.palette, label->isEnabled(), label->text(),
                                     label->foregroundRole());
    }
    painter->restore();
}

RecordCard::Content RecordCard::contentOf(const MessageRecord *record, int number, const QString &pictureFolder)
{
    Content content;
    // Number 3 gives "#3".
    content.number = QStringLiteral("#%1").arg(number);
    content.role = record->Role.isEmpty() ? tr("用户") : record->Role;
    // The points come from the record's Info entries "Points", "PointsPrompt" and
    // "PointsCompletion", formatted by formatPoints.
    content.consume = tr("消耗:%1 积分").arg(formatPoints(infoValue(record, "Points")));
    content.consumeToolTip =
        QStringLiteral("%1(消耗)=%2(提问)+%3(生成)")
            .arg(formatPoints(infoValue(record, "Points")), formatPoints(infoValue(record, "PointsPrompt")),
                 formatPoints(infoValue(record, "PointsCompletion")));
    content.ask = plainStart(record->Ask, kAskLimit);
    content.answer = plainStart(record->Answer, kAnswerLimit);
    content.toolTip = toolTipFor(record);
    // A stored local copy wins over the download address. With no folder, or a file the store does
    // not hold, the card loads DownloadImageUrl.
    if (record->IsImage) {
        const PictureStore pictures(pictureFolder);
        content.pictureAddress = !pictureFolder.isEmpty() && pictures.holds(record->LocalImageFile)
                                     ? QUrl::fromLocalFile(pictures.pathOf(record->LocalImageFile)).toString()
                                     : record->DownloadImageUrl;
    }
    return content;
}

void RecordCard::setRecord(const MessageRecord *record, int number)
{
    setContent(contentOf(record, number), record);
}

void RecordCard::setContent(const Content &content, const MessageRecord *record)
{
    m_record = record;
    setProperty("recordPtr", QVariant::fromValue(quint64(quintptr(record))));
    setToolTip(content.toolTip);

    m_index->setText(content.number);
    m_role->setText(content.role);
    m_consume->setText(content.consume);
    m_consume->setToolTip(content.consumeToolTip);
    {
        // Showing the record's flag is not a change by the person.
        const QSignalBlocker blocker(m_participate);
        // A null record shows the box unticked.
        m_participate->setChecked(record && record->IsSelected);
    }
    m_ask->setText(content.ask);
    m_answer->setText(content.answer);

    // A refresh fills the card again with the same painting: its picture stays.
    if (content.pictureAddress != m_pictureAddress || !m_pictureSettled) {
        m_pictureAddress = content.pictureAddress;
        showPicture();
    }
}

void RecordCard::showPicture()
{
    // Cleared first so a Loading result leaves the picture unsettled, and the next setContent or
    // finished signal tries again.
    m_pictureSettled = false;
    if (m_pictureAddress.isEmpty()) {
        m_picture->clear();
        m_picture->hide();
        m_pictureSettled = true;
        return;
    }
    QImage thumbnail;
    const RemoteThumbnails::Status status =
        m_thumbnails ? m_thumbnails->request(m_pictureAddress, &thumbnail) : RemoteThumbnails::Status::Unusable;
    switch (status) {
    case RemoteThumbnails::Status::Ready:
        m_picture->setPixmap(QPixmap::fromImage(thumbnail));
        m_pictureSettled = true;
        break;
    // A loading picture is not settled, so the finished signal or a later setContent shows it.
    case RemoteThumbnails::Status::Loading:
        m_picture->setText(tr("图片加载中…"));
        break;
    case RemoteThumbnails::Status::Unusable:
    case RemoteThumbnails::Status::Failed:
        m_picture->setText(tr("图片加载失败"));
        m_pictureSettled = true;
        break;
    }
    m_picture->show();
}

const MessageRecord *RecordCard::record() const
{
    return m_record.data();
}

void RecordCard::setMarked(bool marked)
{
    // An unchanged mark skips the restyle.
    if (property("selected").toBool() == marked)
        return;
    setProperty("selected", marked);
    // Unpolishing and polishing make the style read the "selected" property again, so a style rule
    // on it takes effect.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

QString RecordCard::elide(const QString &text, int limit)
{
    // With a limit of 100, a 105-character text gives its first 100 characters plus "...", and a
    // text of exactly 100 stays whole.
    return text.size() > limit ? text.left(limit) + QStringLiteral("...") : text;
}

QString RecordCard::toolTipFor(const MessageRecord *record)
{
    const QString tip =
        plainStart(record->Ask, kToolTipLimit) + QStringLiteral("\n\n") + plainStart(record->Answer, kToolTipLimit);
    // A tool tip that looks like markup would be rendered as such: show it as the text it is.
    if (Qt::mightBeRichText(tip))
        return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(tip.toHtmlEscaped());
    return tip;
}
