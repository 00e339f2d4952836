#pragma once

#include "chat/RecordData.h"
#include "ui/chatpage/records/RecordCard.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

#include <QHash>
#include <QString>

#include <functional>

class MessageRecord;

// The records of the record tab, one row each, in the order they were handed over. The texts of a
// card are worked out when first asked for and kept, with the card's measured height, while the
// record reads the same: handing the same records over again costs next to nothing, and a record
// changed meanwhile is worked out anew. Participation and the delete mark are read live.
class RecordListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        RecordRole = Qt::UserRole + 1, // MessageRecord *, null once the record is gone
        MarkedRole,                    // bool: marked for deletion
    };

    // Tells whether a record is marked for deletion.
    using MarkTest = std::function<bool(const MessageRecord &)>;

    explicit RecordListModel(MarkTest isMarked, QObject *parent = nullptr);

    void setRecords(const QList<MessageRecord *> &records);
    // Where kept pictures of paintings are (see PictureStore); cards show them from there.
    void setPictureFolder(const QString &folder) { m_pictureFolder = folder; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Qt::CheckStateRole sets the record's participation in the question context.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    MessageRecord *recordAt(int row) const;
    // The card texts of the row; null for a row out of range or a record that is gone.
    const RecordCard::Content *contentAt(int row) const;
    // The height measured for the row's card at this width and mark, or -1.
    int measuredHeight(int row, int width, bool marked) const;
    void setMeasuredHeight(int row, int width, bool marked, int height) const;
    // After a change of look: every card is measured again.
    void forgetMeasuredHeights();

    // The marks of these records changed: their cards are painted again.
    void marksChanged(const QString &guid = QString());
    // The picture of a painting came or failed: cards showing it take their new size.
    void pictureSettled(const QString &address);

signals:
    // A record was ticked or unticked as context through the view.
    void participationEdited();

private:
    struct Entry
    {
        // What the content was worked out from.
        int number = 0;
        RecordData source;
        RecordCard::Content content;
        int width = -1;
        bool marked = false;
        int height = -1;

        bool readsAs(const RecordData &record, int number) const;
    };
    // The row's entry, worked out again when its record changed; null for a record that is gone.
    Entry *entryAt(int row) const;

    QList<QPointer<MessageRecord>> m_records;
    mutable QHash<const MessageRecord *, Entry> m_entries;
    MarkTest m_isMarked;
    QString m_pictureFolder;
};
