#pragma once

#include <QString>

namespace BenchSupport {

// Chinese text of the given length, the same for the same seed.
QString chineseText(int seed, int length);

// Writes a store of about the given size through a started ChatManager in the current profile:
// topics of 200 records, each answer about 2,500 characters.
void generateChatStore(qint64 targetBytes);

} // namespace BenchSupport
