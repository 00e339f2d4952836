/*
 * Answers questions about one recorded request: its api name from the raw path, and
 * case-insensitive header lookups that return the first header of a given name.
 */
#include "tools/standin/RecordedRequest.h"

#include <QUrl>

namespace StandIn {

QString RecordedRequest::apiName() const
{
    QByteArray path = rawPath;
    const qsizetype query = path.indexOf('?');
    if (query >= 0)
        path.truncate(query);
    // Strips every leading slash, so "//Login/v2" still names Login/v2; decoding comes after the
    // query is cut, so an encoded '?' stays in the name.
    while (path.startsWith('/'))
        path.remove(0, 1);
    return QUrl::fromPercentEncoding(path);
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QByteArray();
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QByteArray> RecordedRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto &pair : headers)
        names.append(pair.first);
    return names;
}

} // namespace StandIn
