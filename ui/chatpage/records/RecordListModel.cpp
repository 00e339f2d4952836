/*
 * Lists a topic's records for the grid. Each record shown has a cached Entry holding its row
 * number, a snapshot of the fields its card shows, the built card content, and a height measured
 * for one width and marked state. entryAt builds or rebuilds that entry lazily, even from const
 * calls, whenever the snapshot or number no longer match. The view asks measuredHeight, gets -1
 * when it has to measure, and stores the result with setMeasuredHeight. The check state mirrors
 * the record's IsSelected, and marking comes from the MarkTest callback.
 */
#include "ui/chatpage/records/RecordListModel.h"

#include "chat/MessageRecord.h"

#include <utility>

RecordListModel::RecordListModel(MarkTest isMarked, QObject *parent)
    : QAbstractListModel(parent)
    , m_isMarked(std::move(isMarked))
{}

void RecordListModel::setRecords(const QList<MessageRecord *> &records)
{
    beginResetModel();
    // Held as QPointer, so a record deleted elsewhere reads as null; recordAt then returns null,
    // and data and flags give nothing for it.
    m_records = QList<QPointer<MessageRecord>>(records.cbegin(), records.cend());
    // Entries of records no longer shown go; the others stay for the next look.
    QHash<const MessageRecord *, Entry> kept;
    for (const MessageRecord *record : records) {
        const auto found = m_entries.find(record);
        if (found != m_entries.end())
            kept.insert(record, std::move(*found));
    }
    m_entries = std::move(kept);
    endResetModel();
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

MessageRecord *RecordListModel::recordAt(int row) const
{
    return row >= 0 && row < m_records.size() ? m_records.at(row).data() : nullptr;
}

// The fields a card shows.
bool RecordListModel::Entry::readsAs(const RecordData &record, int recordNumber) const
{
    // The download address counts only for image records, so changing it on a text record keeps
    // the cached card.
    return number == recordNumber && source.Ask == record.Ask && source.Answer == record.Answer &&
           source.Role == record.Role && source.Info == record.Info && source.IsImage == record.IsImage &&
           (!record.IsImage || source.DownloadImageUrl == record.DownloadImageUrl) &&
           source.LocalImageFile == record.LocalImageFile;
}

RecordListModel::Entry *RecordListModel::entryAt(int row) const
{
    const MessageRecord *record = recordAt(row);
    if (!record)
        return nullptr;
    // operator[] adds an entry for a record seen for the first time; the snapshot check below
    // decides whether it must be built.
    Entry &entry = m_entries[record];
    if (!entry.readsAs(*record, row + 1)) {
        // A fresh Entry drops the height measured for the old content along with it.
        entry = Entry();
        entry.number = row + 1;
        entry.source = record->data();
        entry.content = RecordCard::contentOf(record, row + 1, m_pictureFolder);
    }
    return &entry;
}

const RecordCard::Content *RecordListModel::contentAt(int row) const
{
    const Entry *entry = entryAt(row);
    return entry ? &entry->content : nullptr;
}

int RecordListModel::measuredHeight(int row, int width, bool marked) const
{
    const Entry *entry = entryAt(row);
    // Example: measured at width 300 while unmarked, then asked for width 320, it returns -1 and
    // the card is measured again.
    return entry && entry->width == width && entry->marked == marked ? entry->height : -1;
}

void RecordListModel::setMeasuredHeight(int row, int width, bool marked, int height) const
{
    if (Entry *entry = entryAt(row)) {
        entry->width = width;
        entry->marked = marked;
        entry->height = height;
    }
}

void RecordListModel::forgetMeasuredHeights()
{
    // Width and marked state stay, but -1 makes every measuredHeight ask for a new measure.
    for (Entry &entry : m_entries)
        entry.height = -1;
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    const MessageRecord *record = index.isValid() ? recordAt(index.row()) : nullptr;
    if (!record)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return contentAt(index.row())->ask;
    case Qt::ToolTipRole:
        return contentAt(index.row())->toolTip;
    case Qt::CheckStateRole:
        return record->IsSelected ? Qt::Checked : Qt::Unchecked;
    case RecordRole:
        return QVariant::fromValue(const_cast<MessageRecord *>(record));
    case MarkedRole:
        // Without a test, no record is marked.
        return m_isMarked && m_isMarked(*record);
    default:
        return QVariant();
    }
}

bool RecordListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    MessageRecord *record = index.isValid() ? recordAt(index.row()) : nullptr;
    if (!record || role != Qt::CheckStateRole)
        return false;
    // dataChanged repaints the card first; participationEdited then tells listeners the topic's
    // selection changed.
    record->setIsSelected(value.value<Qt::CheckState>() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit participationEdited();
    return true;
}

Qt::ItemFlags RecordListModel::flags(const QModelIndex &index) const
{
    // A vanished record is neither enabled nor checkable, so the view cannot toggle it.
    if (!index.isValid() || !recordAt(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

void RecordListModel::marksChanged(const QString &guid)
{
    for (int row = 0; row < m_records.size(); ++row) {
        const MessageRecord *record = m_records.at(row);
        // A null guid means every row is told its marking may have changed.
        if (record && (guid.isNull() || record->GUID == guid))
            emit dataChanged(index(row), index(row), {MarkedRole});
    }
}

void RecordListModel::pictureSettled(const QString &address)
{
    for (int row = 0; row < m_records.size(); ++row) {
        const MessageRecord *record = m_records.at(row);
        const auto entry = m_entries.constFind(record);
        // constFind never adds entries, so only rows whose content was built with this picture
        // address are reset.
        if (record && entry != m_entries.constEnd() && entry->content.pictureAddress == address) {
            // The picture, or the words in its place, take another height.
            m_entries[record].height = -1;
            emit dataChanged(index(row), index(row));
        }
    }
}
