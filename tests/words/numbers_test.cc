/*
 * Checks the number and word helpers through tables of texts. Each parser returns whether it
 * accepted the text and writes its output only then, so the tests start every output at a value
 * that a stray write would change. The last test covers word comparison and the quoted form in
 * which words are shown.
 */
#include "words/numbers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace otnsim {
namespace {

TEST(NumbersTest, DecimalsAreDigitsOnlyWithinTheirBounds) {
  struct Case {
    const char* text;
    // Both bounds are inclusive: with 0 to 10, "10" is read and "11" is refused.
    uint32_t minimum, maximum;
    bool accepted;
    uint32_t value;
  };
  const Case cases[] = {
      {"0", 0, 10, true, 0},
      {"10", 0, 10, true, 10},
      {"11", 0, 10, false, 0},
      {"3", 0, 2, false, 0},  // a digit past a maximum under ten
      {"1", 2, 10, false, 0},
      {"4294967295", 0, 0xFFFFFFFFu, true, 4294967295u},
      {"4294967296", 0, 0xFFFFFFFFu, false, 0},
      {"0000000007", 0, 10, true, 7},
      {"04294967295", 0, 0xFFFFFFFFu, false, 0},  // eleven characters
      {"99999999999999999999", 0, 0xFFFFFFFFu, false, 0},
      {"", 0, 10, false, 0},
      {"+1", 0, 10, false, 0},
      {"-1", 0, 10, false, 0},
      {" 1", 0, 10, false, 0},
      {"1 ", 0, 10, false, 0},
      {"0x1", 0, 10, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects 12345, so an accepted zero is told apart from an output that was never
    // written.
    uint32_t value = 12345;
    EXPECT_EQ(parseDecimal(c.text, c.minimum, c.maximum, &value), c.accepted);
    EXPECT_EQ(value, c.accepted ? c.value : 12345u) << "a refusal leaves the value alone";
  }
}

TEST(NumbersTest, SignedDecimalsAndFractions) {
  struct Signed {
    const char* text;
    bool accepted;
    int64_t value;
  };
  const Signed signedCases[] = {
      {"-100", true, -100},
      {"4294967295", true, 4294967295LL},
      {"-4294967295", true, -4294967295LL},
      {"4294967296", false, 0},
      {"-4294967296", false, 0},
      {"-", false, 0},
      {"--1", false, 0},
      {"+1", false, 0},
      {"-9223372036854775808", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Signed& c : signedCases) {
    SCOPED_TRACE(c.text);
    int64_t value = 7;
    // The range reaches the largest 32-bit magnitude on either side of zero, which is why the
    // value needs 64 bits. The row with the lowest int64 matters because that magnitude has no
    // positive int64 counterpart to negate.
    EXPECT_EQ(parseSignedDecimal(c.text, -4294967295LL, 4294967295LL, &value), c.accepted);
    EXPECT_EQ(value, c.accepted ? c.value : 7);
  }
  struct Fraction {
    const char* text;
    bool accepted;
    double value;
  };
  // A leading dot and an exponent are accepted, ".5" as 0.5 and "1e2" as 100, but hexadecimal,
  // infinity, NaN, a decimal comma and a leading space are not.
  const Fraction fractions[] = {
      {"0.5", true, 0.5}, {"1000", true, 1000}, {"0.001", true, 0.001}, {".5", true, 0.5},
      {"1e2", true, 100}, {"0.0009", false, 0}, {"1000.5", false, 0},   {"-1", false, 0},
      {"inf", false, 0},  {"nan", false, 0},    {"0x10", false, 0},     {"1,5", false, 0},
      {"", false, 0},     {" 1", false, 0},
  };
  for (const Fraction& c : fractions) {
    SCOPED_TRACE(c.text);
    double value = 7;
    EXPECT_EQ(parseFraction(c.text, 0.001, 1000, &value), c.accepted);
    // The comparison allows the few units of rounding that reading a decimal fraction can bring.
    EXPECT_DOUBLE_EQ(value, c.accepted ? c.value : 7);
  }
}

TEST(NumbersTest, AddressesAndEndpoints) {
  struct Case {
    const char* text;
    bool accepted;
    uint32_t hostOrder;
    uint16_t port;  // 0: an address only
  };
  const Case cases[] = {
      {"127.0.0.1", true, 0x7F000001, 0},
      {"255.255.255.255", true, 0xFFFFFFFF, 0},
      {"0.0.0.0", true, 0, 0},
      {"256.0.0.1", false, 0, 0},
      {"1.2.3", false, 0, 0},
      {"1.2.3.4.5", false, 0, 0},
      {"1.2.3.0004", false, 0, 0},
      {"1..3.4", false, 0, 0},
      {"127.0.0.1 ", false, 0, 0},
      {"", false, 0, 0},
      {"127.0.0.1:8161", true, 0x7F000001, 8161},
      {"127.0.0.1:0", false, 0, 1},
      {"127.0.0.1:65536", false, 0, 1},
      {"127.0.0.1", false, 0, 1},
      {"localhost:80", false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t address = 9;
    uint16_t port = 9;
    const bool read =
        c.port == 0 ? parseIpv4(c.text, &address) : parseEndpoint(c.text, &address, &port);
    EXPECT_EQ(read, c.accepted);
    // The parsers store network byte order, so the table's host-order number is converted first.
    // The starting 9 is compared as it is, since nothing converted it.
    EXPECT_EQ(address, c.accepted ? htonl(c.hostOrder) : 9u);
    if (c.port != 0) {
      EXPECT_EQ(port, c.accepted ? c.port : 9);
    }
  }
}

TEST(NumbersTest, HexOrDecimalWords) {
  struct Case {
    const char* text;
    bool accepted;
    uint32_t value;
  };
  const Case cases[] = {
      {"0x0", true, 0},
      {"0XfFfFfFfF", true, 0xFFFFFFFF},
      {"0x00000000ff", true, 255},
      {"0x100000000", false, 0},
      {"0x", false, 0},
      {"0xg", false, 0},
      {"4294967295", true, 0xFFFFFFFF},
      {"4294967296", false, 0},
      {"x10", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t value = 3;
    // Leading zeros after 0x do not count against the 32 bits: "0x00000000ff" is 255, while
    // "0x100000000" is one past the largest value.
    EXPECT_EQ(parseHexOrDecimal(c.text, &value), c.accepted);
    EXPECT_EQ(value, c.accepted ? c.value : 3u);
  }
  // Either case of letter is a digit, as "0XfFfFfFfF" shows above, and -1 means the character is
  // none.
  EXPECT_EQ(hexDigit('F'), 15);
  EXPECT_EQ(hexDigit('g'), -1);
}

TEST(NumbersTest, WordsMatchInAnyCaseAndShowSafely) {
  EXPECT_TRUE(sameWord("hostname-ORDINAL", "hostname-ordinal"));
  EXPECT_TRUE(sameWord("", ""));
  EXPECT_FALSE(sameWord("all", "al"));
  // These two bytes differ by 0x20, just as an ASCII capital and its small letter do, so folding
  // by that bit alone would wrongly match them.
  EXPECT_FALSE(sameWord("\xC4", "\xE4")) << "only ASCII letters fold";
  // The quote, the backslash and the newline turn into \x27, \x5c and \x0a, so a shown word cannot
  // close its own quotes or break the line.
  EXPECT_EQ(shownWord("a'b\\\n"), "'a\\x27b\\x5c\\x0a'");
  // Fifty characters are cut to the first forty, with three dots inside the quotes to mark the
  // cut.
  EXPECT_EQ(shownWord(std::string(50, 'x')), "'" + std::string(40, 'x') + "...'");
}

}  // namespace
}  // namespace otnsim
