#pragma once

#include "chat/ChatDataFile.h"

#include <QByteArray>

#include <optional>

class QThread;

// Spare capacity the fast reader needs behind the bytes of the file; with less it copies them.
inline constexpr qsizetype kChatDataReadPadding = 64;

// Reads the data file's bytes with simdjson straight into topics, without a QJsonDocument, and
// releases the bytes as soon as they are parsed. Gives no value when the file needs
// readChatDataJson(): JSON that does not parse (its reason is worded there), a top level that is
// not what the store wrote, and the few inputs QJsonDocument reads differently (a byte order mark,
// lone surrogates, control characters in strings, numbers it rejects or keeps apart).
std::optional<ChatDataRead> readChatDataFast(QByteArray &bytes, QThread *home);
