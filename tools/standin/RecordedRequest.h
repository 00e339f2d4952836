#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace StandIn {

// One request as the stand-in received it.
struct RecordedRequest
{
    QByteArray method;
    QByteArray rawPath;                           // as written on the request line, query included
    QList<QPair<QByteArray, QByteArray>> headers; // in arrival order
    QByteArray body;
    QStringList problems; // what the identity and body checks found wrong

    // The api name: the path without its leading "/" and without the query.
    QString apiName() const;
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QList<QByteArray> headerNames() const;
};

} // namespace StandIn
