// The control API's front door: the limits every connection and request
// meets before it reaches a worker thread, the framing of one request from
// the bytes of a connection (libhttp-parser, the streaming C parser), and
// the counters of what the front door refused.
#pragma once

#include <http_parser.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/control_api.h"

namespace otnsim {

// The request line and the headers together, blank line included; beyond:
// 431. The parser's own limit (http_parser_set_max_header_size), set once
// for the process. Chunked trailers count against it too.
inline constexpr uint32_t kMaxControlHead = 16 * 1024;

// Bounds of the front door (ControlServer takes them so that the tests can
// shorten the times; the agent runs with these defaults).
struct FrontDoorLimits {
  // Open connections; beyond, a new one is closed at once and counted.
  size_t maxConnections = 128;
  // A kept-alive connection that starts no new request in this time is
  // closed (the library's keep-alive timeout, which its answers announce).
  std::chrono::milliseconds idle{5000};
  // From the request's first byte to the end of its headers; beyond: 408.
  std::chrono::milliseconds head{10'000};
  // From the end of the headers to the end of the body; beyond: 408.
  std::chrono::milliseconds body{20'000};
  // An answer the client does not take: closed after this long without the
  // socket taking a byte.
  std::chrono::milliseconds write{5000};
  // After a refusal: how long the rest of the client's request is read and
  // dropped, so that its connection does not end in a reset before it has
  // read the answer.
  std::chrono::milliseconds linger{2000};
};

// What RequestFramer::feed found.
enum class Frame {
  kNeedMore,      // the message is not complete yet
  kComplete,      // message() holds it
  kHeadTooLarge,  // over kMaxControlHead: 431
  kBodyTooLarge,  // a body over the limit, declared or chunked: 413
  kEncodedBody,   // a Content-Encoding (the library would inflate it unbounded): 415
  kMalformed,     // not HTTP/1.x the parser can frame: 400
};

// Frames one request at a time from a connection's bytes. Holds at most the
// head (kMaxControlHead) and the body (maxBody) plus a few bytes of chunk
// framing. Not thread-safe; one per connection.
class RequestFramer {
 public:
  explicit RequestFramer(size_t maxBody = kMaxControlBody);
  RequestFramer(const RequestFramer&) = delete;
  RequestFramer& operator=(const RequestFramer&) = delete;

  // Reads on in the current message from `data`. *used is how many bytes of
  // `data` belong to it: all of them for kNeedMore; for kComplete the rest
  // begins the next message. Empty lines before a request line are skipped.
  // After anything but kNeedMore, reset() before the next feed.
  [[nodiscard]] Frame feed(std::string_view data, size_t* used);

  // The message's first byte has come (empty lines before it do not count).
  bool started() const { return started_; }
  // Its headers are complete.
  bool headComplete() const { return headComplete_; }
  // The headers ask for "100 Continue" before the body (as the library
  // reads them: the first Expect header, exactly "100-continue").
  bool expectsContinue() const { return expectsContinue_; }
  // The message as the HTTP library reads it, valid after kComplete until
  // reset(): the head as it came, then the body, a chunked body as one chunk
  // of its whole length (trailers dropped).
  const std::string& message() const { return message_; }

  // Ready for the next message; releases what the last one held.
  void reset();

 private:
  static int onMessageBegin(http_parser* parser);
  static int onHeaderField(http_parser* parser, const char* at, size_t length);
  static int onHeaderValue(http_parser* parser, const char* at, size_t length);
  static int onHeadersComplete(http_parser* parser);
  static int onBody(http_parser* parser, const char* at, size_t length);
  static int onChunkHeader(http_parser* parser);
  static int onMessageComplete(http_parser* parser);

  void finishHeader();
  Frame failure() const;
  Frame endHead();
  void endBody();

  size_t maxBody_;
  http_parser parser_{};
  bool started_ = false;
  bool headComplete_ = false;
  bool complete_ = false;
  bool expectsContinue_ = false;
  bool sawExpect_ = false;
  bool encoded_ = false;
  bool bodyOver_ = false;
  bool chunked_ = false;
  bool inValue_ = false;
  size_t bodyBytes_ = 0;
  size_t chunkSizeAt_ = 0;  // where the chunk-size placeholder sits in message_
  std::string field_;       // the header being read: its name and value
  std::string value_;
  std::string message_;
};

// What the front door refused since the process started (all servers).
struct FrontDoorStats {
  uint64_t connectionsRefused = 0;  // over the connection cap or out of descriptors
  uint64_t headsRefused = 0;        // 431
  uint64_t bodiesRefused = 0;       // 413
  uint64_t encodingsRefused = 0;    // 415
  uint64_t malformed = 0;           // 400 from the front door (the parser cannot frame it)
  uint64_t timeouts = 0;            // 408 (head or body too slow), and answers not taken
  uint64_t openConnections = 0;     // now
};
FrontDoorStats frontDoorStats();

// Counting, for the server.
enum class FrontDoorEvent {
  kConnectionRefused,
  kHeadRefused,
  kBodyRefused,
  kEncodingRefused,
  kMalformed,
  kTimeout,
  kOpened,
  kClosed,
};
void countFrontDoor(FrontDoorEvent event);

}  // namespace otnsim
