#include "control/http_answers.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "control/json.h"

namespace otnsim {
namespace {

ControlRequest requestOf(const httplib::Request& from) {
  ControlRequest request;
  request.method = from.method;
  request.path = from.path;
  // Only the target's query: the library also files a form-encoded body
  // under the parameters, and a body here is JSON or nothing.
  if (const size_t mark = from.target.find('?'); mark != std::string::npos) {
    httplib::Params params;
    httplib::detail::parse_query_text(from.target.substr(mark + 1), params);
    for (auto& [key, value] : params) request.query.emplace(key, value);
  }
  request.authorization = from.get_header_value("Authorization");
  request.body = from.body;
  return request;
}

void serve(const ControlContext& context, const httplib::Request& from, httplib::Response& to) {
  ControlResponse response;
  handleControlRequest(context, requestOf(from), &response);
  to.status = response.status;
  for (const auto& [name, value] : response.headers) to.set_header(name, value);
  to.set_content(std::move(response.body), response.contentType);
}

// The answers the library gives by itself (a body it will not take, a
// request it cannot read, a method it does not route), as JSON like every
// other.
httplib::Server::HandlerResponse libraryError(const httplib::Request& from, httplib::Response& to) {
  if (!to.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
  std::string message =
      "the request could not be read (a malformed request line or header, or an unknown method)";
  if (to.status == 413) {
    // The front door refuses bodies over kMaxControlBody before the library
    // sees them; the library itself refuses a form-encoded body over its
    // query limit.
    const bool form =
        from.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded");
    const size_t limit = form && from.body.size() > CPPHTTPLIB_REQUEST_URI_MAX_LENGTH
                             ? CPPHTTPLIB_REQUEST_URI_MAX_LENGTH
                             : kMaxControlBody;
    message = std::string(limit == kMaxControlBody ? "the request body" : "a form-encoded body") +
              " is over " + std::to_string(limit) + " bytes";
  } else if (to.status == 404) {
    message = "no route";
  } else if (to.status == 414) {
    message = "the request line is too long";
  }
  to.set_content(errorBody(message), "application/json");
  return httplib::Server::HandlerResponse::Handled;
}

// A request from memory whose answer goes nowhere.
class DiscardStream final : public httplib::Stream {
 public:
  explicit DiscardStream(std::string_view in) : in_(in) {}
  bool is_readable() const override { return !in_.empty(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, in_.size());
    std::memcpy(ptr, in_.data(), n);
    in_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return -1; }

 private:
  std::string_view in_;
};

}  // namespace

std::string errorBody(const std::string& message) {
  Json body;
  body["error"] = message;
  return dumpJson(body) + "\n";
}

HttpAnswers::HttpAnswers(const ControlContext& context) : context_(context) {
  set_payload_max_length(kMaxControlBody);
  set_keep_alive_max_count(kKeepAliveMax);
  set_error_handler(httplib::Server::HandlerWithResponse(libraryError));
  auto handler = [this](const httplib::Request& from, httplib::Response& to) {
    serve(context_, from, to);
  };
  Get(".*", handler);
  Post(".*", handler);
  Put(".*", handler);
  Patch(".*", handler);
  Delete(".*", handler);
  Options(".*", handler);
}

bool HttpAnswers::answer(httplib::Stream& stream, bool last) {
  bool closed = false;
  // Range requests are not served: the library would answer each range of
  // a multipart Range with its own copy of the body, an answer many times
  // the size the routes bound. Without its Range a request gets the whole
  // answer, once, as a server may give it.
  const bool ok = process_request(stream, last, closed, [](httplib::Request& request) {
    request.ranges.clear();
    request.headers.erase("Range");
  });
  return ok && !closed && !last;
}

void HttpAnswers::buildStatics() {
  DiscardStream stream("GET / HTTP/1.1\r\nRange: none\r\n\r\n");
  bool closed = false;
  (void)process_request(stream, true, closed, nullptr);
}

}  // namespace otnsim
