// The front door's framing: where a request ends, what the HTTP library is
// handed, and what is refused for its size or form.
#include "control/front_door.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace otnsim {
namespace {

// The outcome of one feedIn() run. If frame is still kNeedMore, the input ran out before the
// framer reached a verdict; for empty input nothing is fed and used stays 0.
struct Fed {
  Frame frame = Frame::kNeedMore;
  size_t used = 0;  // of all the bytes fed
};

// Feeds `bytes` in pieces of `step` (0: at once) until the framer says more
// than kNeedMore or the bytes run out.
Fed feedIn(RequestFramer& framer, const std::string& bytes, size_t step = 0) {
  Fed fed;
  size_t at = 0;
  while (at < bytes.size()) {
    // The last piece may be shorter than the step: 10 bytes in pieces of 7 are fed as 7 and then
    // 3.
    const size_t size = step == 0 ? bytes.size() - at : std::min(step, bytes.size() - at);
    size_t used = 0;
    fed.frame = framer.feed(std::string_view(bytes).substr(at, size), &used);
    EXPECT_LE(used, size);
    // The framer counts within the piece it was given, so the offset of that piece is added. A
    // request that ends 3 bytes into the second piece of 7 gives 7 + 3 = 10.
    fed.used = at + used;
    if (fed.frame != Frame::kNeedMore) return fed;
    // The loop moves on by the piece's size and not by what was used, so bytes left over here
    // would be skipped without notice.
    EXPECT_EQ(used, size) << "kNeedMore takes every byte";
    at += size;
  }
  return fed;
}

// The second line break closes the head, so with no headers the request line is followed directly
// by the empty line. The text has no body; callers append one.
std::string head(const std::string& requestLine, const std::vector<std::string>& headers) {
  std::string text = requestLine + "\r\n";
  for (const std::string& header : headers) text += header + "\r\n";
  return text + "\r\n";
}

// A chunked body as the library is handed it: one chunk of the whole
// length, eight hex digits, or the last chunk alone when empty.
std::string oneChunk(const std::string& body) {
  if (body.empty()) return "0\r\n\r\n";
  // Eight hex digits and the terminating zero take nine bytes. For "hello world", 11 bytes long,
  // the text is 0000000b.
  char size[9];
  (void)std::snprintf(size, sizeof size, "%08x", static_cast<unsigned>(body.size()));
  return size + std::string("\r\n") + body + "\r\n0\r\n\r\n";
}

TEST(FrontDoorTest, FramesCompleteRequestsAsTheyCameWhateverThePieces) {
  const std::string get = head("GET /healthz HTTP/1.1", {"Host: x"});
  const std::string put =
      head("PUT /v1/elements/1/objects/1.3.6.1.2.1.1.5.0 HTTP/1.1", {"Content-Length: 5"}) +
      "{\"a\"}";
  const std::string bodilessPost = head("POST /v1/elements/1/restart HTTP/1.1", {"Host: x"});
  const std::string chunked = head("PUT /x HTTP/1.1", {"Transfer-Encoding: chunked"});
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;  // what the library is handed
  };
  // The message differs from the input in two ways only. Empty lines in front are left out, though
  // they still count as used, and a chunked body is joined into one chunk without extensions or
  // trailers: chunks of 5 and 6 bytes come out as one of 11.
  const Case cases[] = {
      {"get", get, get},
      {"content length", put, put},
      {"bodiless post: an empty body", bodilessPost, bodilessPost},
      {"empty lines before it are skipped", "\r\n\r\n\n" + get, get},
      {"chunked: one chunk", chunked + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
       chunked + oneChunk("hello world")},
      {"chunked with extensions and trailers",
       chunked + "3;name=value\r\nabc\r\n0\r\nTrailer: t\r\n\r\n", chunked + oneChunk("abc")},
      {"chunked and empty", chunked + "0\r\n\r\n", chunked + oneChunk("")},
      {"HTTP/1.0", head("GET / HTTP/1.0", {}), head("GET / HTTP/1.0", {})},
      {"bare line feeds", "GET / HTTP/1.1\nHost: x\n\n", "GET / HTTP/1.1\nHost: x\n\n"},
  };
  for (const Case& c : cases) {
    // Pieces of 1 and 7 bytes cut through line ends, chunk sizes and header names, so the framer
    // must carry its state from call to call. Each run gets a fresh framer.
    for (const size_t step : {size_t{0}, size_t{1}, size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      RequestFramer framer;
      const Fed fed = feedIn(framer, c.bytes, step);
      ASSERT_EQ(fed.frame, Frame::kComplete);
      EXPECT_EQ(fed.used, c.bytes.size());
      EXPECT_EQ(framer.message(), c.message);
    }
  }
}

// The framer must stop at the end of one request even when more bytes are at hand. The caller
// keeps the rest, as `used` tells it where the next request begins.
TEST(FrontDoorTest, LeavesPipelinedRequestsToTheNextMessage) {
  const std::string first = head("POST /a HTTP/1.1", {"Content-Length: 3"}) + "abc";
  const std::string second =
      head("PUT /b HTTP/1.1", {"Transfer-Encoding: chunked"}) + "2\r\nxy\r\n0\r\n\r\n";
  const std::string third = head("GET /c HTTP/1.1", {});
  std::string rest = first + second + third + "GET /d HT";
  RequestFramer framer;
  for (const std::string* want : {&first, &second, &third}) {
    size_t used = 0;
    ASSERT_EQ(framer.feed(rest, &used), Frame::kComplete);
    EXPECT_EQ(used, want->size());
    // Only the first 8 characters are compared, enough to tell the three targets apart. The second
    // request is chunked, so its message is a rewritten form and not the bytes that were sent.
    EXPECT_EQ(framer.message().substr(0, 8), want->substr(0, 8));
    rest.erase(0, used);
    // The reset comes after message() has been read, because it empties the message.
    framer.reset();
  }
  size_t used = 0;
  // What is left is "GET /d HT", a request line without its end: a request has started, but its
  // head isn't complete.
  EXPECT_EQ(framer.feed(rest, &used), Frame::kNeedMore);
  EXPECT_EQ(used, rest.size());
  EXPECT_TRUE(framer.started());
  EXPECT_FALSE(framer.headComplete());
}

TEST(FrontDoorTest, RefusesWhatIsOverItsLimitsOrCannotBeFramed) {
  const std::string line = "GET / HTTP/1.1\r\n";
  // Padding that makes a head of exactly `size` bytes.
  auto headOf = [&](size_t size) {
    // The fixed part is 16 bytes of request line and 7 for "X: " and the two line ends, so the
    // padding is size - 23. A size below 23 would make the unsigned subtraction wrap.
    const size_t fixed = line.size() + std::string("X: \r\n\r\n").size();
    return line + "X: " + std::string(size - fixed, 'a') + "\r\n\r\n";
  };
  // Many short lines must hit the same limit as one long line, since it applies to the head as a
  // whole.
  std::string manyLines = line;
  while (manyLines.size() <= kMaxControlHead) manyLines += "A: b\r\n";
  const std::string chunked = head("PUT /x HTTP/1.1", {"Transfer-Encoding: chunked"});
  // With a limit of 64, a single chunk of hex 40 just fits, while hex 20 and 21 add up to 32 + 33
  // = 65 and go over.
  constexpr size_t kBody = 64;
  struct Case {
    const char* name;
    std::string bytes;
    Frame frame;
  };
  // Where two faults meet, the order of the checks shows: a head that is over its limit before the
  // bad byte counts as too large, not as malformed. The bodies declared too long are never sent,
  // so those refusals must come from the head or the chunk size alone. A Content-Encoding is
  // refused even without a body, unless it is identity.
  const Case cases[] = {
      {"head at the limit", headOf(kMaxControlHead), Frame::kComplete},
      {"head one byte over", headOf(kMaxControlHead + 1), Frame::kHeadTooLarge},
      {"many header lines", manyLines + "\r\n", Frame::kHeadTooLarge},
      {"over, then a byte it cannot take",
       line + "X: " + std::string(kMaxControlHead, 'a') + "\x01\r\n\r\n", Frame::kHeadTooLarge},
      {"request line alone over", "GET /" + std::string(kMaxControlHead, 'a'),
       Frame::kHeadTooLarge},
      {"length at the limit",
       head("PUT / HTTP/1.1", {"Content-Length: 64"}) + std::string(kBody, 'b'), Frame::kComplete},
      {"length over: refused at the head", head("PUT / HTTP/1.1", {"Content-Length: 65"}),
       Frame::kBodyTooLarge},
      {"huge length", head("PUT / HTTP/1.1", {"Content-Length: 99999999999999"}),
       Frame::kBodyTooLarge},
      {"chunked at the limit", chunked + "40\r\n" + std::string(kBody, 'c') + "\r\n0\r\n\r\n",
       Frame::kComplete},
      {"chunked over",
       chunked + "20\r\n" + std::string(32, 'c') + "\r\n21\r\n" + std::string(33, 'c'),
       Frame::kBodyTooLarge},
      {"chunk size over", chunked + "ffffffff\r\n", Frame::kBodyTooLarge},
      {"gzip", head("PUT / HTTP/1.1", {"Content-Encoding: gzip", "Content-Length: 1"}) + "x",
       Frame::kEncodedBody},
      {"encoded without a body", head("GET / HTTP/1.1", {"Content-Encoding: br"}),
       Frame::kEncodedBody},
      {"identity", head("PUT / HTTP/1.1", {"Content-Encoding: Identity "}), Frame::kComplete},
      {"length and chunked",
       head("PUT / HTTP/1.1", {"Content-Length: 3", "Transfer-Encoding: chunked"}) +
           "3\r\nabc\r\n0\r\n\r\n",
       Frame::kMalformed},
      {"two lengths", head("PUT / HTTP/1.1", {"Content-Length: 1", "Content-Length: 2"}),
       Frame::kMalformed},
      {"bad chunk size", chunked + "zz\r\n", Frame::kMalformed},
      {"not HTTP", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", Frame::kMalformed},
      {"no method", " / HTTP/1.1\r\n\r\n", Frame::kMalformed},
      {"bad version", "GET / HTTP/9\r\n\r\n", Frame::kMalformed},
      {"control byte in a header name", "GET / HTTP/1.1\r\nA\x01: x\r\n\r\n", Frame::kMalformed},
      {"control byte in the target", "GET /a\x01 HTTP/1.1\r\n\r\n", Frame::kMalformed},
      {"no line feed", "GET / HTTP/1.1\rX\r\n\r\n", Frame::kMalformed},
  };
  for (const Case& c : cases) {
    // Every verdict must be the same however the bytes arrive. Pieces of 1000 bring an oversized
    // head in over many calls.
    for (const size_t step : {size_t{0}, size_t{1}, size_t{1000}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      RequestFramer framer(kBody);
      EXPECT_EQ(feedIn(framer, c.bytes, step).frame, c.frame);
    }
  }
}

TEST(FrontDoorTest, TellsWhenTheHeadIsCompleteAndWhetherItWaitsForContinue) {
  struct Case {
    std::vector<std::string> headers;
    bool continues;
  };
  const Case cases[] = {
      {{"Expect: 100-continue"}, true},
      {{"expect:   100-continue  "}, true},
      {{"Expect: 100-Continue"}, false},  // the library compares the value exactly
      {{"Expect: something", "Expect: 100-continue"}, false},  // it reads the first
      {{"X-Expect: 100-continue"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> headers = c.headers;
    // The declared length keeps the request open after its head, the point where a client waiting
    // for "100 Continue" would pause. Adding it last keeps the case's own headers in their order.
    headers.push_back("Content-Length: 4");
    const std::string bytes = head("PUT /x HTTP/1.1", headers);
    SCOPED_TRACE(bytes);
    RequestFramer framer;
    EXPECT_FALSE(framer.started());
    size_t used = 0;
    ASSERT_EQ(framer.feed(bytes, &used), Frame::kNeedMore);
    EXPECT_TRUE(framer.started());
    EXPECT_TRUE(framer.headComplete());
    EXPECT_EQ(framer.expectsContinue(), c.continues);
    // Only the body is passed here. The framer has kept the head from the call before, so the
    // message holds both.
    ASSERT_EQ(framer.feed("abcd", &used), Frame::kComplete);
    EXPECT_EQ(framer.message(), bytes + "abcd");
  }
}

TEST(FrontDoorTest, EmptyLinesAloneDoNotStartARequest) {
  RequestFramer framer;
  size_t used = 0;
  EXPECT_EQ(framer.feed("\r\n\r\n", &used), Frame::kNeedMore);
  // The empty lines are taken from the input although no request has begun, so the caller needn't
  // keep them.
  EXPECT_EQ(used, 4u);
  EXPECT_FALSE(framer.started());
  EXPECT_EQ(framer.feed("G", &used), Frame::kNeedMore);
  EXPECT_TRUE(framer.started());
  // A reset in the middle of a request drops the "G" as well, and the framer is as good as new.
  framer.reset();
  EXPECT_FALSE(framer.started());
  EXPECT_TRUE(framer.message().empty());
}

}  // namespace
}  // namespace otnsim
