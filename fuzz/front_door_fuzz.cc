// The control API's front door: arbitrary bytes of one connection, framed
// request by request, then each framed request run through the HTTP
// library's own request processing as the workers run it.
//
// An input is STEP-BYTE BYTES: the bytes are fed in pieces of 1 + STEP % 64
// bytes to one framer and all at once to another; both must frame the same
// messages from the same bytes and refuse at the same place. A framed
// message stays within its bounds, and the library reads nothing past it.
#include <httplib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "control/front_door.h"

namespace {

using namespace otnsim;

[[noreturn]] void fail(const char* what) {
  __builtin_printf("invariant broken: %s\n", what);
  std::abort();
}

// Small, so that the body limit is within the fuzzer's reach.
constexpr size_t kBody = 512;
// Head, body and the framing of a chunked body as one chunk.
constexpr size_t kMaxMessage = kMaxControlHead + kBody + 32;

struct Step {
  Frame frame;
  size_t end;  // where in the input the message ended (kComplete) or the refusal came
  std::string message;
};

std::vector<Step> frame(std::string_view input, size_t piece) {
  std::vector<Step> steps;
  RequestFramer framer(kBody);
  size_t at = 0;
  while (at < input.size()) {
    const size_t size = std::min(piece, input.size() - at);
    size_t used = 0;
    const Frame got = framer.feed(input.substr(at, size), &used);
    if (used > size) fail("used more than it was given");
    if (got == Frame::kNeedMore) {
      if (used != size) fail("kNeedMore left bytes");
      at += size;
      continue;
    }
    if (got != Frame::kComplete) {
      steps.push_back({got, at, {}});
      return steps;
    }
    if (framer.message().size() > kMaxMessage) fail("a message over its bounds");
    at += used;
    steps.push_back({got, at, framer.message()});
    framer.reset();
  }
  steps.push_back({Frame::kNeedMore, at, {}});
  return steps;
}

// Reads one framed message; answers go nowhere.
class MessageStream final : public httplib::Stream {
 public:
  explicit MessageStream(const std::string& in) : in_(in) {}
  bool is_readable() const override { return offset_ < in_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, in_.size() - offset_);
    __builtin_memcpy(ptr, in_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 1;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 2;
  }
  socket_t socket() const override { return 3; }

 private:
  const std::string& in_;
  size_t offset_ = 0;
};

class Library : public httplib::Server {
 public:
  Library() {
    set_payload_max_length(kBody);
    auto handler = [](const httplib::Request& from, httplib::Response& to) {
      to.set_content(std::to_string(from.body.size()), "text/plain");
    };
    Get(".*", handler);
    Post(".*", handler);
    Put(".*", handler);
    Patch(".*", handler);
    Delete(".*", handler);
    Options(".*", handler);
  }
  void answer(const std::string& message) {
    MessageStream stream(message);
    bool closed = false;
    (void)process_request(stream, false, closed, nullptr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<Step> pieces = frame(input, piece);
  const std::vector<Step> whole = frame(input, input.size() + 1);
  if (pieces.size() != whole.size()) fail("the pieces framed another number of messages");
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].frame != whole[i].frame) fail("the pieces framed another outcome");
    if (pieces[i].message != whole[i].message) fail("the pieces framed another message");
    // A refusal comes in the piece that holds the offending byte, so only
    // complete messages end at the same byte.
    if (pieces[i].frame == Frame::kComplete && pieces[i].end != whole[i].end) {
      fail("the pieces ended a message elsewhere");
    }
  }
  static Library library;
  for (const Step& step : whole) {
    if (step.frame == Frame::kComplete) library.answer(step.message);
  }
  return 0;
}
