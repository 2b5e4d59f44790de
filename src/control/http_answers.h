// The HTTP library's side of the control server: one request, already
// framed by the front door, answered through cpp-httplib's own request
// processing, so that routing, the library's own error answers and its
// Keep-Alive headers are the library's.
#pragma once

#include <httplib.h>

#include <string>

#include "control/control_api.h"

namespace otnsim {

// How many requests one connection may carry (the library announces it in
// every Keep-Alive header).
inline constexpr size_t kKeepAliveMax = 100'000;

// The routes of the control API behind the library. Answering is
// thread-safe: the workers answer at once, each from its own stream.
class HttpAnswers : public httplib::Server {
 public:
  explicit HttpAnswers(const ControlContext& context);

  // Reads one request from `stream` and writes its answer there; `last`:
  // the connection closes after it. Returns false when the connection is to
  // be closed after this answer.
  bool answer(httplib::Stream& stream, bool last);

  // The library builds the regular expressions of its request line and
  // Range parsers on first use, as function statics. This builds them on
  // the calling thread, with a request that gets 416 before any route runs;
  // call it before the workers start: ThreadSanitizer cannot see the guard
  // inside the uninstrumented library and would take their first reads for
  // races.
  void buildStatics();

 private:
  ControlContext context_;
};

// {"error": message} and a line end, as every error answer has it.
std::string errorBody(const std::string& message);

}  // namespace otnsim
