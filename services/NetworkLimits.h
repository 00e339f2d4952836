#pragma once

#include "framework/TextBounds.h"

#include <QtGlobal>

// The bounds the client holds the service's replies to. A reply that breaks one is ended and told
// as a failure; what arrived up to the bound is handed over first.
namespace NetworkLimits {

// One line of the answer stream, in bytes. The final event may carry the whole answer and its
// reasoning again; the longest model outputs (about 128k tokens each) stay well below this.
constexpr qsizetype kMaxEventLineBytes = 4 * 1024 * 1024;

// The answer and the reasoning accumulated from the stream, in UTF-16 code units; an imported
// record is held to the same bounds.
constexpr qsizetype kMaxAnswerChars = TextBounds::kMaxAnswerChars;
constexpr qsizetype kMaxReasoningChars = TextBounds::kMaxReasoningChars;

// A whole answer stream. Long reasoning answers take minutes; a stream still going after this
// is stopped, its text kept.
constexpr int kMaxStreamMs = 30 * 60 * 1000;

// An answer stream without a complete event (bytes alone do not count) ends as a time-out.
constexpr int kStreamSilenceMs = 120 * 1000;

// The body of a plain reply (log-in, service catalogue, non-streamed answer, painting), in bytes:
// far above the largest real one, the catalogue, and small enough to hold a few copies of.
constexpr qint64 kMaxReplyBytes = 32 * 1024 * 1024;

// A whole plain reply: longer than the slowest real one (a painting may be silent for ten
// minutes), so only a reply trickling in without end reaches it.
constexpr int kMaxReplyMs = 15 * 60 * 1000;

// A compressed reply body is inflated up to this many bytes before its ratio is judged; past it, a
// body larger than 40 times what came over the wire is ended as a decompression bomb. Qt's own
// default, set here so the bound is the client's.
constexpr qint64 kDecompressionCheckBytes = 10 * 1024 * 1024;

// What the network layer holds of a reply that has not been read yet, in bytes: past it, it stops
// reading from the connection, so a service sending faster than the client reads fills no memory.
constexpr qint64 kUnreadReplyBytes = 1024 * 1024;

// What of a request or reply body goes into the log, in bytes; the rest is counted, not written.
// The log keeps 3 files of 5 MB: one large body must not push out everything before it.
constexpr qsizetype kLoggedBodyBytes = 4 * 1024;

} // namespace NetworkLimits
