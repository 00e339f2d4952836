#pragma once

#include "chat/RecordData.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVector>

class MChatUnit;

// What a search reads of the topics, copied on the thread that owns them for a worker to read.
// Every text of the records is an implicitly shared copy of the record's own.
struct SourceTopic
{
    QString guid;
    QString title;
    QVector<RecordData> records;
};

using SearchSource = QVector<SourceTopic>;

// Copies the topics a slice at a time, so that a store of hundreds of megabytes never holds its
// thread long. A topic whose records still share every text with their last copy costs a
// comparison of pointers instead of a copy.
class SearchSourceTaker
{
public:
    // Starts a copy of these topics, in this order.
    void begin(const QList<MChatUnit *> &units);
    // Copies topics until the deadline passes; true once every topic is copied. A topic deleted
    // in the meantime is left out.
    bool proceed(const QDeadlineTimer &deadline);
    bool isTaking() const { return m_next < m_units.size(); }
    // The copy taken since begin(); the next copy starts empty.
    SearchSource takeResult();

private:
    QList<QPointer<MChatUnit>> m_units;
    qsizetype m_next = 0;
    SearchSource m_result;
    QHash<const MChatUnit *, QVector<RecordData>> m_last;
    QHash<const MChatUnit *, QVector<RecordData>> m_current;
};
