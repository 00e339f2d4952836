#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

class QNetworkRequest;

// What may go into a request's header lines: nothing that could end a line or the header block.
namespace HeaderSafety {

// A character below U+0020 or U+007F: a value holding one never becomes part of the identity.
bool hasControlCharacters(QStringView text);

// The name is an HTTP token and the value holds no control character but the tab.
bool isSendable(QByteArrayView name, QByteArrayView value);

// The name of the first header of the request that is not sendable; empty when all are.
QByteArray firstUnsendable(const QNetworkRequest &request);

} // namespace HeaderSafety
