#include "control/front_door.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "words/numbers.h"

namespace otnsim {
namespace {

static_assert(kMaxControlBody <= 0xFFFF'FFFF, "a chunk size is written in eight hex digits");

// A chunked body is handed on as one chunk; its size is written over this
// once the body is complete (leading zeros are valid in a chunk size).
constexpr std::string_view kChunkSizePlaceholder = "00000000\r\n";

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

struct Counters {
  std::atomic<uint64_t> connectionsRefused{0};
  std::atomic<uint64_t> headsRefused{0};
  std::atomic<uint64_t> bodiesRefused{0};
  std::atomic<uint64_t> encodingsRefused{0};
  std::atomic<uint64_t> malformed{0};
  std::atomic<uint64_t> timeouts{0};
  std::atomic<uint64_t> openConnections{0};
};
Counters counters;

}  // namespace

RequestFramer::RequestFramer(size_t maxBody) : maxBody_(std::min<size_t>(maxBody, 0xFFFF'FFFF)) {
  // The parser's head limit is one for the process. It counts the head's
  // last line end twice (once where it stops for us, once when it goes on
  // from there), hence the one byte more.
  static std::once_flag once;
  std::call_once(once, [] { http_parser_set_max_header_size(kMaxControlHead + 1); });
  parser_.data = this;
  reset();
}

void RequestFramer::reset() {
  http_parser_init(&parser_, HTTP_REQUEST);
  started_ = headComplete_ = complete_ = false;
  expectsContinue_ = sawExpect_ = encoded_ = bodyOver_ = chunked_ = inValue_ = false;
  bodyBytes_ = 0;
  chunkSizeAt_ = 0;
  field_ = std::string();
  value_ = std::string();
  message_ = std::string();
}

Frame RequestFramer::feed(std::string_view data, size_t* used) {
  static const http_parser_settings settings = [] {
    http_parser_settings s;
    http_parser_settings_init(&s);
    s.on_message_begin = onMessageBegin;
    s.on_header_field = onHeaderField;
    s.on_header_value = onHeaderValue;
    s.on_headers_complete = onHeadersComplete;
    s.on_body = onBody;
    s.on_chunk_header = onChunkHeader;
    s.on_message_complete = onMessageComplete;
    return s;
  }();
  *used = 0;
  size_t offset = 0;
  if (!started_) {
    while (offset < data.size() && (data[offset] == '\r' || data[offset] == '\n')) ++offset;
    if (offset == data.size()) {
      *used = offset;
      return Frame::kNeedMore;
    }
  }
  if (!headComplete_) {
    const std::string_view rest = data.substr(offset);
    const size_t parsed = http_parser_execute(&parser_, &settings, rest.data(), rest.size());
    const http_errno error = HTTP_PARSER_ERRNO(&parser_);
    if (error == HPE_OK && parsed == rest.size() && !headComplete_) {
      message_.append(rest);
      *used = data.size();
      return Frame::kNeedMore;
    }
    // The parser counts the head in runs of bytes, so where it notices the
    // limit depends on how the bytes came; a head that went past the limit
    // before it turned out malformed is too large however it came.
    if (error != HPE_PAUSED && message_.size() + parsed > kMaxControlHead) {
      return Frame::kHeadTooLarge;
    }
    // Paused at the end of the head, on its last line feed.
    if (error != HPE_PAUSED || !headComplete_ || parsed >= rest.size()) return failure();
    message_.append(rest.substr(0, parsed + 1));
    if (const Frame head = endHead(); head != Frame::kNeedMore) return head;
    http_parser_pause(&parser_, 0);
    // The parser goes on from the line feed it stopped on.
    offset += parsed;
  }
  const std::string_view rest = data.substr(offset);
  const size_t parsed = http_parser_execute(&parser_, &settings, rest.data(), rest.size());
  const http_errno error = HTTP_PARSER_ERRNO(&parser_);
  if (error == HPE_PAUSED && complete_) {
    endBody();
    *used = offset + parsed;
    return Frame::kComplete;
  }
  if (error != HPE_OK || parsed != rest.size()) return failure();
  *used = data.size();
  return Frame::kNeedMore;
}

Frame RequestFramer::failure() const {
  switch (HTTP_PARSER_ERRNO(&parser_)) {
    case HPE_HEADER_OVERFLOW:
      return Frame::kHeadTooLarge;
    case HPE_CB_body:
    case HPE_CB_chunk_header:
      return bodyOver_ ? Frame::kBodyTooLarge : Frame::kMalformed;
    default:
      return Frame::kMalformed;
  }
}

Frame RequestFramer::endHead() {
  if (encoded_) return Frame::kEncodedBody;
  if ((parser_.flags & F_CONTENTLENGTH) != 0) {
    if (parser_.content_length > maxBody_) return Frame::kBodyTooLarge;
    message_.reserve(message_.size() + parser_.content_length);
  }
  chunked_ = (parser_.flags & F_CHUNKED) != 0;
  if (chunked_) {
    chunkSizeAt_ = message_.size();
    message_.append(kChunkSizePlaceholder);
  }
  return Frame::kNeedMore;
}

void RequestFramer::endBody() {
  if (!chunked_) return;
  if (bodyBytes_ == 0) {
    message_.replace(chunkSizeAt_, kChunkSizePlaceholder.size(), "0\r\n\r\n");
    return;
  }
  char digits[9];
  (void)std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(bodyBytes_));
  message_.replace(chunkSizeAt_, 8, digits, 8);
  message_.append("\r\n0\r\n\r\n");
}

void RequestFramer::finishHeader() {
  if (sameWord(field_, "Expect") && !sawExpect_) {
    sawExpect_ = true;
    expectsContinue_ = trimmed(value_) == "100-continue";
  }
  if (sameWord(field_, "Content-Encoding") && !sameWord(trimmed(value_), "identity")) {
    encoded_ = true;
  }
  field_.clear();
  value_.clear();
  inValue_ = false;
}

int RequestFramer::onMessageBegin(http_parser* parser) {
  static_cast<RequestFramer*>(parser->data)->started_ = true;
  return 0;
}

// Header names and values come in pieces when they span two reads; both
// are bounded by the head limit. Trailers (after a chunked body) are not
// looked at.
int RequestFramer::onHeaderField(http_parser* parser, const char* at, size_t length) {
  auto* self = static_cast<RequestFramer*>(parser->data);
  if (self->headComplete_) return 0;
  if (self->inValue_) self->finishHeader();
  self->field_.append(at, length);
  return 0;
}

int RequestFramer::onHeaderValue(http_parser* parser, const char* at, size_t length) {
  auto* self = static_cast<RequestFramer*>(parser->data);
  if (self->headComplete_) return 0;
  self->value_.append(at, length);
  self->inValue_ = true;
  return 0;
}

int RequestFramer::onHeadersComplete(http_parser* parser) {
  auto* self = static_cast<RequestFramer*>(parser->data);
  self->finishHeader();
  self->field_ = std::string();
  self->value_ = std::string();
  self->headComplete_ = true;
  // Stopping here tells feed() where the head ends.
  http_parser_pause(parser, 1);
  return 0;
}

int RequestFramer::onBody(http_parser* parser, const char* at, size_t length) {
  auto* self = static_cast<RequestFramer*>(parser->data);
  if (length > self->maxBody_ - self->bodyBytes_) {
    self->bodyOver_ = true;
    return 1;
  }
  self->message_.append(at, length);
  self->bodyBytes_ += length;
  return 0;
}

// A chunk that would take the body over the limit is refused at its size
// line, before its bytes come.
int RequestFramer::onChunkHeader(http_parser* parser) {
  auto* self = static_cast<RequestFramer*>(parser->data);
  if (parser->content_length > self->maxBody_ - self->bodyBytes_) {
    self->bodyOver_ = true;
    return 1;
  }
  return 0;
}

int RequestFramer::onMessageComplete(http_parser* parser) {
  auto* self = static_cast<RequestFramer*>(parser->data);
  self->complete_ = true;
  // Stopping here leaves the bytes after the message to the next one.
  http_parser_pause(parser, 1);
  return 0;
}

FrontDoorStats frontDoorStats() {
  FrontDoorStats stats;
  stats.connectionsRefused = counters.connectionsRefused.load(std::memory_order_relaxed);
  stats.headsRefused = counters.headsRefused.load(std::memory_order_relaxed);
  stats.bodiesRefused = counters.bodiesRefused.load(std::memory_order_relaxed);
  stats.encodingsRefused = counters.encodingsRefused.load(std::memory_order_relaxed);
  stats.malformed = counters.malformed.load(std::memory_order_relaxed);
  stats.timeouts = counters.timeouts.load(std::memory_order_relaxed);
  stats.openConnections = counters.openConnections.load(std::memory_order_relaxed);
  return stats;
}

void countFrontDoor(FrontDoorEvent event) {
  constexpr auto relaxed = std::memory_order_relaxed;
  switch (event) {
    case FrontDoorEvent::kConnectionRefused:
      counters.connectionsRefused.fetch_add(1, relaxed);
      break;
    case FrontDoorEvent::kHeadRefused:
      counters.headsRefused.fetch_add(1, relaxed);
      break;
    case FrontDoorEvent::kBodyRefused:
      counters.bodiesRefused.fetch_add(1, relaxed);
      break;
    case FrontDoorEvent::kEncodingRefused:
      counters.encodingsRefused.fetch_add(1, relaxed);
      break;
    case FrontDoorEvent::kMalformed:
      counters.malformed.fetch_add(1, relaxed);
      break;
    case FrontDoorEvent::kTimeout:
      counters.timeouts.fetch_add(1, relaxed);
      break;
    case FrontDoorEvent::kOpened:
      counters.openConnections.fetch_add(1, relaxed);
      break;
    case FrontDoorEvent::kClosed:
      counters.openConnections.fetch_sub(1, relaxed);
      break;
  }
}

}  // namespace otnsim
