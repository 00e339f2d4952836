#pragma once

#include "tools/standin/ScriptedReply.h"

#include <QByteArray>
#include <QString>

namespace StandIn {

// Replies of a service that means harm or has gone wrong, for tests and benchmarks. Large ones are
// written piece by piece, never held whole.
namespace Hostile {

// A redirect to location. Its body is a log-in success with the token kRedirectToken, so a client
// that took the redirect's body for an answer is caught using it.
ScriptedReply redirect(int status, const QByteArray &location);
constexpr const char kRedirectToken[] = "token-from-a-redirect";

// A log-in success whose token is the given one.
ScriptedReply loginWithToken(const QString &token);
// A token that, written raw into a header, adds the header kInjectedHeader and a second request to
// kSmuggledApi.
QString injectingToken();
constexpr const char kInjectedHeader[] = "X-Injected";
constexpr const char kSmuggledApi[] = "Smuggled";

// An answer stream: the partial pieces (StreamScenarios::partialPieces), then an event line of
// about `bytes` bytes that never ends, then the end of the reply.
ScriptedReply hugeLine(qint64 bytes);
// Answer (or reasoning) events of `chars` characters each, at full speed, until the client goes.
ScriptedReply flood(int chars, bool reasoning);
// The partial pieces, then one byte every intervalMs that never completes an event, without end.
ScriptedReply byteDrip(int intervalMs);
// A plain reply body of about `bytes` bytes (without end when negative), with its Content-Length
// given up front or sent chunked.
ScriptedReply hugeBody(qint64 bytes, bool declaredLength);
// A body sent with "Content-Encoding: deflate" that inflates to endless copies of `byte`, about 160
// times its size, chunked, until the client goes.
ScriptedReply compressionBomb(char byte, const QByteArray &contentType);
// A service catalogue of `services` services, the first with a name of `nameBytes` bytes.
ScriptedReply hugeCatalogue(int services, qint64 nameBytes);

} // namespace Hostile
} // namespace StandIn
