// The control server over loopback TCP, in process, with short deadlines:
// what the front door refuses and how, that slow or greedy clients delay
// only themselves, and that every other answer is still the library's.
#include "control/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <http_parser.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "control_fixture.h"

namespace otnsim::controltest {
namespace {

using namespace std::chrono_literals;

// Bounds every wait for something that should come at once.
constexpr int kPatienceMs = 10'000;

// A blocking TCP client on loopback that owns its descriptor. Each wait for input goes through
// readable(), so a silent server ends in a failed check and not in a hang.
class Client {
 public:
  // receiveBuffer: the socket's SO_RCVBUF, when not 0.
  explicit Client(uint16_t port, int receiveBuffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The buffer size is set before connect() because TCP settles its window scaling during the
    // handshake. A small buffer makes unread answers pile up on the server's side.
    if (receiveBuffer != 0) {
      (void)setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    // The result is kept for connected(). Success only means that the kernel finished the
    // handshake; the server may still close the connection without serving it.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  // A copy would close the same descriptor a second time.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  // Sends all of `bytes`; false when the server closed first.
  bool send(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
      // and end the whole test program. send() may also take only part of the bytes, hence the
      // loop.
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }

  // Whether bytes (or the end) are waiting, within `ms`.
  bool readable(int ms) const {
    pollfd ready = {fd_, POLLIN, 0};
    // poll() reports a hang-up or an error even though only POLLIN was asked for, so a closed
    // connection counts as readable and the recv() that follows finds the end.
    return ::poll(&ready, 1, ms) == 1;
  }

  // Reads on until the server has closed (or kPatienceMs passed).
  std::string readToEnd() {
    std::string got;
    char buffer[4096];
    while (readable(kPatienceMs)) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // Zero is an orderly close and a negative value an error such as a reset. Both end the
      // answer, and what came before is returned.
      if (n <= 0) return got;
      got.append(buffer, static_cast<size_t>(n));
    }
    ADD_FAILURE() << "the server did not close";
    return got;
  }

  // The next `count` answers, framed with the same parser the server uses
  // ("100 Continue" left out).
  struct Reply {
    int status = 0;
    std::string body;
  };
  // A single read may complete more than `count` answers, and those are returned too. Bytes of an
  // unfinished answer after them are dropped, so a later call on the same connection works only if
  // this one stopped between two answers.
  std::vector<Reply> replies(size_t count) {
    // http_parser takes plain function pointers, so the lambdas can't capture anything. They reach
    // this struct through parser.data.
    struct Got {
      std::vector<Reply> replies;
      size_t complete = 0;
    } got;
    http_parser_settings settings;
    http_parser_settings_init(&settings);
    settings.on_message_begin = [](http_parser* p) {
      static_cast<Got*>(p->data)->replies.emplace_back();
      return 0;
    };
    // The parser may hand over one body in several parts, so they are appended.
    settings.on_body = [](http_parser* p, const char* at, size_t length) {
      static_cast<Got*>(p->data)->replies.back().body.append(at, length);
      return 0;
    };
    settings.on_message_complete = [](http_parser* p) {
      auto* got = static_cast<Got*>(p->data);
      // An interim answer is a complete message to the parser. Removing it keeps it out of the
      // count, so the loop reads on to the final answer.
      if (p->status_code == 100) {
        got->replies.pop_back();
      } else {
        got->replies.back().status = static_cast<int>(p->status_code);
        ++got->complete;
      }
      return 0;
    };
    http_parser parser;
    http_parser_init(&parser, HTTP_RESPONSE);
    parser.data = &got;
    char buffer[4096];
    while (got.complete < count && readable(kPatienceMs)) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      (void)http_parser_execute(&parser, &settings, buffer, static_cast<size_t>(n));
      if (HTTP_PARSER_ERRNO(&parser) != HPE_OK) break;
    }
    // Cuts off an answer that had begun but not finished. It can only be the last entry, because
    // the answers come one after another.
    got.replies.resize(got.complete);
    return got.replies;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The status of a refusal: it is the whole of what the server sends
// before it closes.
int refusalStatus(const std::string& answer) {
  // "HTTP/1.1 " is 9 characters long and the status takes the next 3, so "HTTP/1.1 431" is the
  // shortest text that will do. Anything else gives 0, which no test expects.
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return 0;
  return std::stoi(answer.substr(9, 3));
}

// Runs a real ControlServer on the context_ of the base fixture. A test calls start() first, since
// ask() and the clients take the port from server_.
class ControlServerTest : public ControlTest {
 protected:
  void start(FrontDoorLimits limits) {
    std::string error;
    // Port 0 lets the system pick a free port, so the tests don't collide with other programs;
    // server_->port() tells which one it was.
    server_ = ControlServer::start(htonl(INADDR_LOOPBACK), 0, context_, limits, &error);
    ASSERT_NE(server_, nullptr) << error;
  }
  void TearDown() override {
    // The server works on context_, so it is taken down before the base fixture is.
    server_.reset();
    ControlTest::TearDown();
  }

  // One request on a connection of its own; its answer.
  Client::Reply ask(const std::string& request) {
    Client client(server_->port());
    EXPECT_TRUE(client.send(request));
    std::vector<Client::Reply> got = client.replies(1);
    // No answer gives a Reply with status 0, so the caller's status check fails without reading an
    // empty vector.
    return got.empty() ? Client::Reply{} : got.front();
  }

  // The deadlines are short so that the tests which wait for one finish quickly. Idle is longer
  // than the others, and fields not set here, such as maxConnections, keep their defaults.
  static FrontDoorLimits shortLimits() {
    FrontDoorLimits limits;
    limits.idle = 2000ms;
    limits.head = 300ms;
    limits.body = 300ms;
    limits.write = 500ms;
    limits.linger = 200ms;
    return limits;
  }

  std::unique_ptr<ControlServer> server_;
};

constexpr char kHealth[] = "GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n";

// Builds a chunked body of blanks. A chunk size of 65536 is written as 10000 in hex, and the sizes
// give the total only as the chunks come in, so the server can't refuse it at the head.
std::string chunkedPut(size_t chunks, size_t chunkSize) {
  std::string bytes =
      "PUT /v1/elements/1/objects/1.3.6.1.2.1.1.5.0 HTTP/1.1\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  char size[16];
  (void)std::snprintf(size, sizeof size, "%zx\r\n", chunkSize);
  for (size_t i = 0; i < chunks; ++i) bytes += size + std::string(chunkSize, ' ') + "\r\n";
  return bytes + "0\r\n\r\n";
}

TEST_F(ControlServerTest, RefusesWhatIsOverTheLimitsNamingTheLimitAndCloses) {
  start(shortLimits());
  // Four times the limit and no empty line at the end: the head never completes, so the refusal
  // must come while it is still arriving.
  std::string manyLines = "GET /healthz HTTP/1.1\r\n";
  while (manyLines.size() < 4 * kMaxControlHead) manyLines += "X-Line: 1\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    const char* reason;  // a piece of the error text
  };
  // The declared length of 1048577 is one byte over and no body follows. Sixteen chunks of 64 KiB
  // would be exactly 1048576 bytes, so the seventeenth goes over. The two slow cases stop in the
  // middle and are answered once the 300 ms deadline for the head or the body has passed.
  const Case cases[] = {
      {"a header over the limit",
       "GET /healthz HTTP/1.1\r\nX: " + std::string(kMaxControlHead, 'a') + "\r\n\r\n", 431,
       "over 16384 bytes"},
      {"many header lines", manyLines, 431, "over 16384 bytes"},
      {"a declared body over the limit",
       "PUT /v1/elements/1 HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", 413, "over 1048576 bytes"},
      {"a chunked body over the limit", chunkedPut(17, 64 * 1024), 413, "over 1048576 bytes"},
      {"a compressed body", "PUT /x HTTP/1.1\r\nContent-Encoding: gzip\r\n\r\n", 415,
       "Content-Encoding"},
      {"not HTTP", "\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 400, "could not be read"},
      {"a slow head", "GET /healthz HTTP/1.1\r\nHost:", 408, "headers did not come"},
      {"a slow body", "PUT /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n{", 408, "body did not come"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(server_->port());
    (void)client.send(c.bytes);
    // The result of the send is ignored, as the server may close before it has taken everything.
    // readToEnd() fails the test if the server keeps the connection open.
    const std::string answer = client.readToEnd();
    EXPECT_EQ(refusalStatus(answer), c.status) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
  }
  // After all the refusals the server must still answer an ordinary request.
  EXPECT_EQ(ask(kHealth).status, 200);
}

TEST_F(ControlServerTest, CountsWhatItRefused) {
  start(shortLimits());
  // The counters are read through a free function and may already hold counts from earlier tests,
  // so only differences are compared.
  const FrontDoorStats before = frontDoorStats();
  // One input for each counter, in the order of the checks below except that the last two are a
  // malformed line and a head that is never finished, which runs into its deadline.
  for (const std::string& bytes :
       {std::string("GET / HTTP/1.1\r\nX: ") + std::string(kMaxControlHead, 'a'),
        std::string("PUT / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n"),
        std::string("PUT / HTTP/1.1\r\nContent-Encoding: br\r\n\r\n"), std::string("\x01\r\n"),
        std::string("GET / HTTP/1.1\r\n")}) {
    Client client(server_->port());
    (void)client.send(bytes);
    (void)client.readToEnd();
  }
  const FrontDoorStats after = frontDoorStats();
  EXPECT_EQ(after.headsRefused - before.headsRefused, 1u);
  EXPECT_EQ(after.bodiesRefused - before.bodiesRefused, 1u);
  EXPECT_EQ(after.encodingsRefused - before.encodingsRefused, 1u);
  EXPECT_EQ(after.malformed - before.malformed, 1u);
  EXPECT_EQ(after.timeouts - before.timeouts, 1u);
}

TEST_F(ControlServerTest, SlowClientsHoldOnlyTheirOwnConnections) {
  FrontDoorLimits limits = shortLimits();
  // The head deadline must outlast the three health checks below; otherwise the slow clients would
  // be gone before they could be shown to hold nobody up.
  limits.head = 1500ms;
  start(limits);
  std::vector<std::unique_ptr<Client>> slow;
  // There are twice as many slow clients as worker threads, so if each waiting head took a worker,
  // none would be left for /healthz.
  for (int i = 0; i < 2 * kControlThreads; ++i) {
    slow.push_back(std::make_unique<Client>(server_->port()));
    ASSERT_TRUE(slow.back()->send("GET /healthz HTTP/1.1\r\nX-Slow: "));
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask(kHealth).status, 200);
  // A timeout of 0 only looks. Nothing has arrived and nothing was closed, so the slow connections
  // really were open during the health checks.
  for (auto& client : slow) EXPECT_FALSE(client->readable(0)) << "held while /healthz answered";
  // Each slow client then gets its own 408 when its deadline passes.
  for (auto& client : slow) EXPECT_EQ(refusalStatus(client->readToEnd()), 408);
}

TEST_F(ControlServerTest, AnswersNobodyReadsWaitWithoutAWorker) {
  FrontDoorLimits limits = shortLimits();
  limits.write = 60'000ms;  // longer than any wait here: a held worker would show
  start(limits);
  // More connections than workers, each asking for more than its socket
  // buffers hold and reading nothing yet.
  constexpr size_t kAsked = 1000;  // of about 8 KB each
  // A thousand answers of about 8 KB come to some 8 MB for each connection, against a receive
  // buffer set to 4096 bytes.
  std::string many;
  for (size_t i = 0; i < kAsked; ++i) {
    many += "GET /metrics?elements=all HTTP/1.1\r\n\r\n";
  }
  std::vector<std::unique_ptr<Client>> greedy;
  for (int i = 0; i < kControlThreads + 1; ++i) {
    greedy.push_back(std::make_unique<Client>(server_->port(), 4096));
    ASSERT_TRUE(greedy.back()->send(many));
  }
  // Time enough for the answers to fill every socket buffer.
  std::this_thread::sleep_for(600ms);
  // With one greedy client more than there are workers, these answers come only if a blocked write
  // gives its worker back.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask(kHealth).status, 200);
  for (auto& client : greedy) {
    // Once the client starts to read, the answer that was waiting goes on, so the connection was
    // parked and not dropped.
    const std::vector<Client::Reply> got = client->replies(1);
    ASSERT_EQ(got.size(), 1u) << "kept while it did not read";
    EXPECT_EQ(got[0].status, 200);
  }
}

TEST_F(ControlServerTest, ConnectionsOverTheCapAreClosedAtOnce) {
  FrontDoorLimits limits = shortLimits();
  limits.maxConnections = 4;
  // The held connections sit idle for the rest of the test. A short idle limit could close one of
  // them and make room too early.
  limits.idle = 10'000ms;
  start(limits);
  const FrontDoorStats before = frontDoorStats();
  std::vector<std::unique_ptr<Client>> held;
  for (size_t i = 0; i < limits.maxConnections; ++i) {
    held.push_back(std::make_unique<Client>(server_->port()));
    // Served, so surely accepted before the next one comes.
    ASSERT_TRUE(held.back()->send(kHealth));
    // Reading the answer leaves the connection open, so it still counts towards the cap.
    ASSERT_EQ(held.back()->replies(1).size(), 1u);
  }
  Client over(server_->port());
  // The handshake is completed by the kernel, so the client sees a good connection at first. The
  // refusal shows only as a close without a single byte of HTTP.
  EXPECT_TRUE(over.connected());
  EXPECT_EQ(over.readToEnd(), "");
  EXPECT_EQ(frontDoorStats().connectionsRefused - before.connectionsRefused, 1u);
  // Destroying the client closes its socket, which is what frees a place.
  held.pop_back();
  // The server sees that one go when it next reads it; then there is room.
  std::vector<Client::Reply> answered;
  // A try that comes too early is closed without an answer and leaves the vector empty. The loop
  // allows 100 tries with a pause of 20 ms before each, so at least 2 seconds in all.
  for (int attempt = 0; attempt < 100 && answered.empty(); ++attempt) {
    std::this_thread::sleep_for(20ms);
    Client again(server_->port());
    if (again.send(kHealth)) answered = again.replies(1);
  }
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].status, 200);
}

TEST_F(ControlServerTest, PipelinedRequestsAreAnsweredInOrderOnOneConnection) {
  start(shortLimits());
  Client client(server_->port());
  // All five requests go out in one send. The body of the PUT is split within the word "type": 5
  // bytes, then hex 2c, which is 44, together 49 bytes of JSON.
  ASSERT_TRUE(client.send(std::string(kHealth) +
                          "GET /nothing HTTP/1.1\r\n\r\n"
                          "POST /v1/elements/2/restart HTTP/1.1\r\n\r\n"
                          "PUT /v1/elements/1/objects/1.3.6.1.2.1.1.5.0 HTTP/1.1\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n"
                          "5\r\n{\"typ\r\n"
                          "2c\r\ne\": \"OCTET STRING\", \"value\": {\"text\": \"ne\"}}\r\n"
                          "0\r\n\r\n" +
                          kHealth));
  const std::vector<Client::Reply> got = client.replies(5);
  ASSERT_EQ(got.size(), 5u);
  // The 404 in second place must not close the connection or shift the answers after it.
  const int statuses[] = {200, 404, 200, 200, 200};
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].status, statuses[i]) << got[i].body;
  EXPECT_NE(got[2].body.find("restarted"), std::string::npos) << "a bodiless POST: empty body";
  // Reading the object back shows that the two chunks were joined correctly before the body was
  // parsed.
  EXPECT_EQ(value(1, kSysName)["value"]["text"], "ne");
}

// A Range is ignored: the whole answer comes once, however many ranges
// ask for it again (the library would make a multipart answer with a copy
// for each).
TEST_F(ControlServerTest, ARangeGetsTheWholeAnswerOnce) {
  start(shortLimits());
  Client plain(server_->port());
  ASSERT_TRUE(plain.send("GET /v1/elements/1 HTTP/1.1\r\n\r\n"));
  const std::vector<Client::Reply> whole = plain.replies(1);
  ASSERT_EQ(whole.size(), 1u);
  // This gives 201 ranges, each of which asks for the whole body.
  std::string ranges = "bytes=0-";
  for (int i = 0; i < 200; ++i) ranges += ",0-";
  for (const std::string& range : {std::string("bytes=0-0"), std::string("bytes=5-9"), ranges}) {
    SCOPED_TRACE(range.substr(0, 20));
    Client client(server_->port());
    ASSERT_TRUE(client.send("GET /v1/elements/1 HTTP/1.1\r\nRange: " + range + "\r\n\r\n"));
    const std::vector<Client::Reply> got = client.replies(1);
    ASSERT_EQ(got.size(), 1u);
    // The status is 200 and not 206, and the body equals the one fetched without a Range.
    EXPECT_EQ(got[0].status, 200);
    EXPECT_EQ(got[0].body, whole[0].body);
  }
}

TEST_F(ControlServerTest, TheLibrarysOwnLimitsNameTheirLimit) {
  start(shortLimits());
  // 9000 bytes is over the 8192 allowed for a form but far below the front door's 1048576, so the
  // request passes the front door and is refused further in.
  const std::string form(9000, 'a');
  const Client::Reply formReply =
      ask("POST /v1/elements/1/restart HTTP/1.1\r\n"
          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
          std::to_string(form.size()) + "\r\n\r\n" + form);
  EXPECT_EQ(formReply.status, 413);
  EXPECT_NE(formReply.body.find("a form-encoded body is over 8192 bytes"), std::string::npos)
      << formReply.body;
  // The same length as a request target stays below the head limit of 16384 bytes, so the answer
  // is 414 and not the front door's 431.
  const Client::Reply longLine = ask("GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(longLine.status, 414);
  // A client that waits for "100 Continue" gets it once, before the answer.
  Client client(server_->port());
  const std::string body = R"({"type": "OCTET STRING", "value": {"text": "x"}})";
  // Only the head is sent. The body waits until the interim answer has come, as a real client with
  // this header would do.
  ASSERT_TRUE(
      client.send("PUT /v1/elements/1/objects/1.3.6.1.2.1.1.5.0 HTTP/1.1\r\n"
                  "Expect: 100-continue\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n"));
  ASSERT_TRUE(client.readable(kPatienceMs));
  char interim[64] = {};
  // The interim answer is read raw because replies() leaves it out.
  const ssize_t n = ::recv(client.fd(), interim, sizeof interim, 0);
  // recv() gives -1 on failure, which would turn into a huge length, so negative values become 0
  // and the comparison fails cleanly.
  EXPECT_EQ(std::string(interim, static_cast<size_t>(std::max<ssize_t>(n, 0))),
            "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(client.send(body));
  const std::vector<Client::Reply> got = client.replies(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 200) << got[0].body;
}

TEST_F(ControlServerTest, ServesConnectionsWhoseDescriptorIsPastSelectsLimit) {
  start(shortLimits());
  std::vector<int> filler;
  // The system hands out the lowest free descriptor, so once one past FD_SETSIZE + 8 comes back,
  // the lower ones are taken. The sockets that ask() and the server then open lie beyond what an
  // fd_set can hold, and /healthz is answered only if the server doesn't depend on select() for
  // them.
  while (filler.empty() || filler.back() < FD_SETSIZE + 8) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Where the descriptor limit of the process is too low to get that far, the test can't show
    // anything and is skipped.
    if (fd < 0) GTEST_SKIP() << "SKIPPED: no descriptors past " << FD_SETSIZE;
    filler.push_back(fd);
  }
  EXPECT_EQ(ask(kHealth).status, 200);
  for (const int fd : filler) ::close(fd);
}

TEST_F(ControlServerTest, ATakenAddressIsRefusedWithTheSystemsReason) {
  start(shortLimits());
  std::string error;
  // The first server still holds the port, so the second start must return null and fill in the
  // error.
  EXPECT_EQ(ControlServer::start(htonl(INADDR_LOOPBACK), server_->port(), context_,
                                 FrontDoorLimits{}, &error),
            nullptr);
  // The message names the address and port that were tried and ends with the system's own text for
  // the failed bind.
  EXPECT_EQ(error, "cannot bind the control API to 127.0.0.1:" + std::to_string(server_->port()) +
                       ": Address already in use");
}

}  // namespace
}  // namespace otnsim::controltest
