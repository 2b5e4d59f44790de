#include "control/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <sys/socket.h>

#include <csignal>
#include <thread>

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

// The answers the library gives by itself (a body too large, a request it
// cannot read, a method it does not route), as JSON like every other.
httplib::Server::HandlerResponse libraryError(const httplib::Request&, httplib::Response& to) {
  if (!to.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
  std::string message =
      "the request could not be read (a malformed request line or header, or an unknown method)";
  if (to.status == 413) {
    message = "the request body is over " + std::to_string(kMaxControlBody) + " bytes";
  } else if (to.status == 404) {
    message = "no route";
  } else if (to.status == 414) {
    message = "the request line is too long";
  }
  Json body;
  body["error"] = message;
  to.set_content(dumpJson(body) + "\n", "application/json");
  return httplib::Server::HandlerResponse::Handled;
}

}  // namespace

int startControlServer(uint32_t address, uint16_t port, const ControlContext& context,
                       std::string* error) {
  char host[INET_ADDRSTRLEN] = "";
  in_addr local = {};
  local.s_addr = address;
  (void)inet_ntop(AF_INET, &local, host, sizeof host);
  // A client that goes away mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  // Both live as long as the process: the threads never stop.
  auto* server = new httplib::Server;
  auto* shared = new ControlContext(context);
  server->new_task_queue = [] { return new httplib::ThreadPool(kControlThreads); };
  server->set_payload_max_length(kMaxControlBody);
  // The library's default adds SO_REUSEPORT, with which a second agent
  // would share the port rather than fail to start.
  server->set_socket_options([](socket_t sock) {
    const int enable = 1;
    (void)setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
  });
  // Answers go out at once (headers and body are written apart), and a
  // test script keeps one connection for many calls.
  server->set_tcp_nodelay(true);
  server->set_keep_alive_max_count(100'000);
  server->set_error_handler(httplib::Server::HandlerWithResponse(libraryError));
  auto handler = [shared](const httplib::Request& from, httplib::Response& to) {
    serve(*shared, from, to);
  };
  server->Get(".*", handler);
  server->Post(".*", handler);
  server->Put(".*", handler);
  server->Patch(".*", handler);
  server->Delete(".*", handler);
  server->Options(".*", handler);
  if (!server->bind_to_port(host, port)) {
    *error = "cannot bind the control API to " + std::string(host) + ":" + std::to_string(port);
    delete server;
    delete shared;
    return -1;
  }
  std::thread([server] { (void)server->listen_after_bind(); }).detach();
  return 0;
}

}  // namespace otnsim
