#pragma once

#include <QString>

// Why a chat request failed, as the client decides on it. The text form ("Timeout", ...) is what
// the service sends as "ErrorCode" and what is logged; the client's own kinds use the same form.
enum class ChatErrorKind {
    None,        // no code: a failure the service did not classify
    Timeout,     // no answer, or no complete event, in time
    RateLimited, // the service asked to wait
    ServerError, // the service failed
    Redirected,  // the service named another address; it was not followed
    TooLarge,    // a line, the answer, the reasoning or the body beyond its bound
    TooLong,     // the reply still going at its time bound
    Unsendable,  // a header could not go on the wire as it is; nothing was sent
    Other,       // a code of the service this client does not know
};

ChatErrorKind chatErrorKind(const QString &code);
QString chatErrorCode(ChatErrorKind kind); // empty for None and Other
