#pragma once

#include <QGroupBox>
#include <QPointer>
#include <QString>

#include <memory>

class MessageRecord;
class QPainter;
class RecordCardText;
class QCheckBox;
class QLabel;
class RemoteThumbnails;

// One record on the record tab: its number, role, consumption, participation box and the start of
// its question and answer as plain text, without markdown markers; a painting also its picture,
// small, from thumbnails. A card can be filled again with another record: the record tab keeps one
// card and paints every record with it.
class RecordCard : public QGroupBox
{
    Q_OBJECT
public:
    // The texts of a card, worked out once per record and number.
    struct Content
    {
        QString number;
        QString role;
        QString consume;
        QString consumeToolTip;
        QString ask;
        QString answer;
        QString toolTip;
        // The address of a painting's picture, empty for other records.
        QString pictureAddress;
    };

    explicit RecordCard(QWidget *parent = nullptr, RemoteThumbnails *thumbnails = nullptr);
    ~RecordCard() override;

    // A painting shows its copy kept in pictureFolder when there is one, else its address.
    static Content contentOf(const MessageRecord *record, int number, const QString &pictureFolder = QString());

    // Shows the record as the card with this 1-based number. Changes nothing in the record.
    void setRecord(const MessageRecord *record, int number);
    // Shows texts worked out earlier, for the record given.
    void setContent(const Content &content, const MessageRecord *record);
    // The record shown, or null once it was destroyed. The address is also in the card's
    // "recordPtr" property. Check that the record still belongs to the topic before acting on it.
    const MessageRecord *record() const;
    // The "selected" look, for records marked for deletion.
    void setMarked(bool marked);

    // The question and answer are laid out once per text and width and kept for the last few
    // records: for a card filled again and again. Their labels' size hints are then cheap ones,
    // right for a card given its size, not for one placed by a layout.
    void setKeepsLaidOutTexts(bool keep);
    // Paints the card at the painter's origin as rendering it would, without going through its
    // widgets; false, having painted nothing, for a card showing a picture or a text only its
    // labels lay out.
    bool paintDirectly(QPainter *painter) const;

    QCheckBox *participateCheck() const { return m_participate; }
    QLabel *consumeLabel() const { return m_consume; }

    // The first limit characters, with "..." when the text is longer.
    static QString elide(const QString &text, int limit);
    // The tool tip: question and answer as plain text (markdown markers dropped), each cut at 400
    // characters.
    static QString toolTipFor(const MessageRecord *record);

private:
    void showPicture();

    void paintLabel(QPainter *painter, const QLabel *label) const;

    std::unique_ptr<RecordCardText> m_texts;
    QPointer<const MessageRecord> m_record;
    QPointer<RemoteThumbnails> m_thumbnails;
    // The address of the painting shown, empty for other records.
    QString m_pictureAddress;
    bool m_pictureSettled = false;
    QLabel *m_index;
    QLabel *m_role;
    QLabel *m_consume;
    QCheckBox *m_participate;
    QLabel *m_ask;
    QLabel *m_answer;
    QLabel *m_picture;
};
