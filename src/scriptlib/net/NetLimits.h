// The bounds every protocol client puts on what a peer sends, in one place:
// a peer that goes past one gets a clear failure, never memory or time
// without end.
#pragma once

#include <chrono>
#include <cstdint>

namespace scriptlib::net {

// One line of a reply, a greeting or a header.
inline constexpr int32_t kMaxLineLength = 64 * 1024;
// The lines of one reply (SMTP, FTP), one POP3 capability list or one
// HTTP head.
inline constexpr int kMaxReplyLines = 1000;
// Interim (1xx) HTTP responses before the final one.
inline constexpr int kMaxInterimResponses = 20;
// A mail message or listing read whole into memory (POP3 RETR and TOP, an
// FTP listing).
inline constexpr int64_t kMaxMessageBytes = 64 * 1024 * 1024;
// An HTTP body read into memory, unless the caller gives another limit.
inline constexpr int64_t kDefaultBodyLimit = 64 * 1024 * 1024;
// The whole reply to one command (a greeting, a status line with its
// headers, a multi-line answer) must arrive within the client's Timeout
// times this, however slowly its bytes trickle in.
inline constexpr int kReplyDeadlineFactor = 1;
// A whole transfer (a request with its answer and body, a POP3 message, an
// FTP listing or file, a mail's data) must be done within the client's
// Timeout plus the time its bytes take at this pace: a peer that keeps it
// is never cut off, one that trickles slower is, about Timeout after the
// transfer began.
inline constexpr int64_t kMinTransferPace = 1024;  // bytes a second
// However fast its bytes come, an HTTP transfer ends at the latest the
// client's Timeout times this after it began (30 minutes at the default 90
// seconds): a server that sends without end is cut off there.
inline constexpr int kMaxTransferFactor = 20;

}  // namespace scriptlib::net
