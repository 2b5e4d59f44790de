/*
 * Checks range parsing against tables of accepted and refused texts, and the chooser against exact
 * and statistical expectations. Accepted ranges are verified through targetAddress at their first
 * and last index, so parsing and index arithmetic are tested together. Refused texts are matched
 * on a fragment of the message, which shows that the intended check refused them and not another
 * one.
 */
#include "load/targets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace otnsim::load {
namespace {

std::string endpointText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

TEST(LoadTargetsTest, ParsesAddressAndPortRanges) {
  struct Good {
    const char* text;
    int32_t port;  // the separately given port, 0 for none
    uint32_t count;
    const char* first;
    const char* last;
  };
  const Good good[] = {
      {"127.0.0.1:161", 0, 1, "127.0.0.1:161", "127.0.0.1:161"},
      {"localhost:1161", 0, 1, "127.0.0.1:1161", "127.0.0.1:1161"},
      {"127.0.0.5", 1161, 1, "127.0.0.5:1161", "127.0.0.5:1161"},
      {"127.0.0.1+1", 1161, 1, "127.0.0.1:1161", "127.0.0.1:1161"},
      {"127.1.0.1+1000", 1161, 1000, "127.1.0.1:1161", "127.1.3.232:1161"},
      {"127.0.0.250+10", 20000, 10, "127.0.0.250:20000", "127.0.1.3:20000"},
      {"127.0.0.1+1000000", 65535, 1000000, "127.0.0.1:65535", "127.15.66.64:65535"},
      {"127.255.255.254+2", 7, 2, "127.255.255.254:7", "127.255.255.255:7"},
      {"127.0.0.1:1161+1000", 0, 1000, "127.0.0.1:1161", "127.0.0.1:2160"},
      {"127.3.2.1:65535+1", 0, 1, "127.3.2.1:65535", "127.3.2.1:65535"},
      {"127.0.0.1:64536+1000", 0, 1000, "127.0.0.1:64536", "127.0.0.1:65535"},
      {"127.0.0.1:1+65535", 0, 65535, "127.0.0.1:1", "127.0.0.1:65535"},
  };
  for (const Good& c : good) {
    SCOPED_TRACE(std::string(c.text) + " port " + std::to_string(c.port));
    TargetRange range;
    std::string error;
    // An assertion rather than an expectation, because the range means nothing after a failed
    // parse.
    ASSERT_TRUE(parseTargetRange(c.text, c.port, &range, &error)) << error;
    EXPECT_EQ(range.count, c.count);
    EXPECT_EQ(endpointText(targetAddress(range, 0)), c.first);
    EXPECT_EQ(endpointText(targetAddress(range, range.count - 1)), c.last);
    EXPECT_EQ(targetAddress(range, 0).sin_family, AF_INET);
  }

  struct Bad {
    const char* text;
    int32_t port;
    const char* error;  // a part of the message
  };
  const Bad bad[] = {
      {"127.0.0.1+0", 1161, "count"},
      {"127.0.0.1+16777217", 1161, "count"},
      {"127.0.0.1+", 1161, "count"},
      {"127.0.0.1+-3", 1161, "count"},
      {"127.0.0.1+ 3", 1161, "count"},
      {"127.0.0.1+3+4", 1161, "count"},
      {"127.0.0.1+3:161", 0, "count"},
      {"127.0.0.1+99999999999", 1161, "count"},
      {"127.0.0.1+3", 0, "no port"},
      {"127.0.0.1", 0, "no port"},
      {"127.0.0.1:161", 1161, "twice"},
      {"127.0.0.1:161+3", 1161, "twice"},
      {"127.0.0.1:0", 0, "port must"},
      {"127.0.0.1:65536", 0, "port must"},
      {"127.0.0.1:", 0, "port must"},
      {"127.0.0.1:+161", 0, "port must"},
      {"127.0.0.1:16x", 0, "port must"},
      {"127.0.0.1:65535+2", 0, "past port 65535"},
      {"127.0.0.1:1161+64376", 0, "past port 65535"},
      {"255.255.255.255+2", 1161, "past 255.255.255.255"},
      {"255.255.255.200+1000", 1161, "past 255.255.255.255"},
      {"127.255.255.255+2", 1161, "127.0.0.0/8"},
      {"127.255.255.200+1000", 1161, "127.0.0.0/8"},
      {"126.255.255.255+2", 1161, "127.0.0.0/8"},
      {"10.0.0.1:161", 0, "127.0.0.0/8"},
      {"255.255.255.255:161", 0, "127.0.0.0/8"},
      {"0.0.0.0+10", 1161, "127.0.0.0/8"},
      {"127.0.0:161", 0, "IPv4"},
      {"127.0.0.01:161", 0, "IPv4"},
      {"::1:161", 0, "IPv4"},
      {"host:161", 0, "IPv4"},
      {":161", 0, "IPv4"},
      {"", 1161, "IPv4"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(std::string(c.text) + " port " + std::to_string(c.port));
    TargetRange range;
    std::string error;
    EXPECT_FALSE(parseTargetRange(c.text, c.port, &range, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(LoadTargetsTest, ChoosesInTurnOrUniformlyAndRepeatably) {
  // Starting at 2 of 3 makes the first step wrap at once, and seven draws wrap three times.
  TargetChooser turn(3, Spread::kRoundRobin, 1, 2);
  std::vector<uint32_t> order;
  for (int i = 0; i < 7; ++i) order.push_back(turn.next());
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 0, 1, 2, 0, 1, 2}));

  // With one target the answer must be 0 in uniform mode too.
  TargetChooser one(1, Spread::kUniform, 9, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(one.next(), 0u);

  // Uniform: the same seed gives the same sequence, another seed another
  // one, every draw lies in the range and every target is drawn about as
  // often as the others.
  constexpr uint32_t kCount = 10;
  constexpr int kDraws = 100000;
  TargetChooser a(kCount, Spread::kUniform, 42, 0);
  // Same seed as `a` but another start, so equal draws also show that the start has no effect in
  // uniform mode.
  TargetChooser b(kCount, Spread::kUniform, 42, 7);
  TargetChooser c(kCount, Spread::kUniform, 43, 0);
  std::vector<int> hits(kCount, 0);
  int differences = 0;
  for (int i = 0; i < kDraws; ++i) {
    const uint32_t drawn = a.next();
    ASSERT_LT(drawn, kCount);
    ASSERT_EQ(drawn, b.next());
    differences += drawn != c.next() ? 1 : 0;
    ++hits[drawn];
  }
  // Unrelated sequences over ten targets differ in about nine draws of ten, some 90000 here, so
  // half is a loose bound.
  EXPECT_GT(differences, kDraws / 2);
  for (uint32_t k = 0; k < kCount; ++k) {
    SCOPED_TRACE(k);
    // Each target expects 10000 hits, and the limits are 9000 and 11000. The standard deviation is
    // about 95, and the seeds are fixed, so the outcome does not vary between runs.
    EXPECT_GT(hits[k], kDraws / static_cast<int>(kCount) * 9 / 10);
    EXPECT_LT(hits[k], kDraws / static_cast<int>(kCount) * 11 / 10);
  }
}

}  // namespace
}  // namespace otnsim::load
