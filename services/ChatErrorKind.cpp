/*
 * Maps chat error kinds to and from their text codes through one table. Each of the seven listed
 * kinds round-trips through chatErrorCode and chatErrorKind.
 */
#include "services/ChatErrorKind.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<ChatErrorKind, const char *>, 7> kCodes{{
    {ChatErrorKind::Timeout, "Timeout"},
    {ChatErrorKind::RateLimited, "RateLimited"},
    {ChatErrorKind::ServerError, "ServerError"},
    {ChatErrorKind::Redirected, "Redirected"},
    {ChatErrorKind::TooLarge, "TooLarge"},
    {ChatErrorKind::TooLong, "TooLong"},
    {ChatErrorKind::Unsendable, "Unsendable"},
}};
} // namespace

ChatErrorKind chatErrorKind(const QString &code)
{
    // An empty code means the service gave no class. Any unlisted text, compared case-sensitively,
    // becomes Other.
    if (code.isEmpty())
        return ChatErrorKind::None;
    for (const auto &[kind, text] : kCodes) {
        if (code == QLatin1String(text))
            return kind;
    }
    return ChatErrorKind::Other;
}

QString chatErrorCode(ChatErrorKind kind)
{
    for (const auto &[known, text] : kCodes) {
        if (known == kind)
            return QString::fromLatin1(text);
    }
    // None and Other have no table row, so they give an empty string.
    return QString();
}
