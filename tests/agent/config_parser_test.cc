/*
 * Drives parseConfig with tables of short configuration texts, one for texts it must take and
 * others for texts it must refuse, and looks at the Settings or the message that comes back. Each
 * table case starts from a new Settings, so a check sees the defaults plus what its own text
 * changed. The accepted cases carry a check function, the refused ones a message prefix and a
 * fragment of the fault. The remaining tests cover IPv6 addresses, the number and address readers
 * beneath the parser, and the example file, which is compared with the built-in community table.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "agent/settings.h"
#include "words/numbers.h"

namespace otnsim {
namespace {

// inet_pton leaves the four bytes in network order, so the result compares directly with stored
// addresses. A mistyped literal fails the calling test, and the zeroed struct keeps the returned
// value defined.
uint32_t address(const char* dotted) {
  in_addr value = {};
  EXPECT_EQ(inet_pton(AF_INET, dotted, &value), 1);
  return value.s_addr;
}

// Compares one row field by field, with the addresses in the order given. The filter flag and the
// address count are checked separately because they are independent: a filter of 1 with no
// addresses is what "from none" produces.
void expectRow(const Settings& s, int index, int32_t kind, std::string_view community,
               uint32_t viewMask, int32_t addressFilter, std::vector<const char*> addresses) {
  // One case may check several rows, so the index tells a failure in row 2 from one in row 0.
  SCOPED_TRACE("row " + std::to_string(index));
  const CommunityEntry& row = s.communityRows[index];
  EXPECT_EQ(row.kind, kind);
  // The view reads up to the first NUL, so this compares the text and needs the stored community
  // to be terminated.
  EXPECT_EQ(std::string_view(row.community), community);
  EXPECT_EQ(row.viewMask, viewMask);
  EXPECT_EQ(row.addressFilter, addressFilter);
  // The loop below indexes by the expected list, so a wrong count has to stop here. ASSERT leaves
  // only this helper; the calling check goes on with its next row.
  ASSERT_EQ(row.addressCount, static_cast<int32_t>(addresses.size()));
  for (size_t i = 0; i < addresses.size(); ++i) EXPECT_EQ(row.addresses[i], address(addresses[i]));
}

// Builds texts that sit exactly on a length limit or one byte past it, such as 63 and 64 bytes for
// a community.
std::string repeat(char c, size_t n) {
  return std::string(n, c);
}

std::string communityLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "community read c" + std::to_string(i) + "\n";
  return text;
}

// The text is a std::string so that cases can be assembled with repeat and communityLines. The
// check is a plain function pointer, so the lambdas in the table cannot capture anything and see
// only the Settings passed to them.
struct Accepted {
  std::string text;
  void (*check)(const Settings&);
};

// Covers defaults, letter case, comments, quoting, repeated directives and the largest or smallest
// values still allowed. Many limits here have a partner just outside the range in
// RefusesEachErrorWithFileAndLine; when a limit moves, both tables have to change.
TEST(ConfigParserTest, AcceptsEveryDirective) {
  const Accepted cases[] = {
      {"",
       [](const Settings& s) {
         // An empty text is valid and changes nothing, so this case pins the defaults.
         EXPECT_EQ(s.address, 0u);
         EXPECT_EQ(s.port, 161);
         EXPECT_EQ(s.trapPort, 162);
         EXPECT_FALSE(s.replacesCommunityTable);
         // These stay unset until a directive gives them. That differs from being given as empty
         // text, which the sysLocation "" case below accepts as a value.
         EXPECT_FALSE(s.sysDescr || s.notificationCommunity || s.uptimeOffset);
         EXPECT_EQ(s.start.compliance.v1Exceptions, kV1ExceptionsDesigned);
         EXPECT_EQ(s.start.compliance.bulkOverflow, kBulkOverflowTooBig);
         EXPECT_EQ(s.spread, ThreadSpread::kElements);
       }},
      {"spread Senders", [](const Settings& s) { EXPECT_EQ(s.spread, ThreadSpread::kSenders); }},
      {"spread senders\nspread elements",
       [](const Settings& s) { EXPECT_EQ(s.spread, ThreadSpread::kElements); }},
      {"# only a comment\n\n   \t\n#\n", [](const Settings& s) { EXPECT_EQ(s.port, 161); }},
      {"address 127.0.0.5", [](const Settings& s) { EXPECT_EQ(s.address, address("127.0.0.5")); }},
      {"port 1161\ntrapPort 65535\n",
       [](const Settings& s) {
         // 65535 is the highest port taken; 65536 is refused in the other table.
         EXPECT_EQ(s.port, 1161);
         EXPECT_EQ(s.trapPort, 65535);
       }},
      {"PORT 1\nTRAPPORT 2\nAddress 10.0.0.1",
       [](const Settings& s) {
         // Directive names match in any letter case, and 1 is the lowest port taken for both
         // directives.
         EXPECT_EQ(s.port, 1);
         EXPECT_EQ(s.trapPort, 2);
         EXPECT_EQ(s.address, address("10.0.0.1"));
       }},
      {"port 1000\nport 2000", [](const Settings& s) { EXPECT_EQ(s.port, 2000); }},
      {"port 1161 # the test port\r\n", [](const Settings& s) { EXPECT_EQ(s.port, 1161); }},
      {"uptimeOffset 4294967295",
       [](const Settings& s) { EXPECT_EQ(s.uptimeOffset, 4294967295u); }},
      {"uptimeOffset 0", [](const Settings& s) { EXPECT_EQ(s.uptimeOffset, 0u); }},
      {"# no notificationLimit",
       [](const Settings& s) {
         // The limit is on by default, at 100 for both values; only an explicit rate of 0 lifts
         // it.
         EXPECT_EQ(s.notificationRate, 100u);
         EXPECT_EQ(s.notificationBurst, 100u);
       }},
      {"notificationLimit 50",
       [](const Settings& s) {
         EXPECT_EQ(s.notificationRate, 50u);
         EXPECT_EQ(s.notificationBurst, 50u) << "BURST defaults to RATE";
       }},
      {"NotificationLimit 10 1000000",
       [](const Settings& s) {
         // The burst may be far above the rate, up to 1000000.
         EXPECT_EQ(s.notificationRate, 10u);
         EXPECT_EQ(s.notificationBurst, 1000000u);
       }},
      {"notificationLimit 1000000 1",
       [](const Settings& s) {
         // The burst may also be below the rate, down to 1, so neither value bounds the other.
         EXPECT_EQ(s.notificationRate, 1000000u);
         EXPECT_EQ(s.notificationBurst, 1u);
       }},
      {"notificationLimit 5 9\nnotificationLimit 0",
       [](const Settings& s) { EXPECT_EQ(s.notificationRate, 0u) << "0 is unlimited"; }},
      {"# no timeRate or stormLimit",
       [](const Settings& s) {
         // The factor is held in millionths, so a time rate of 1 is stored as 1'000'000. The storm
         // limit next to it happens to have the same default but is a plain number.
         EXPECT_EQ(s.timeRate, 1'000'000u);
         EXPECT_EQ(s.stormLimit, 1'000'000u);
       }},
      {"timeRate 10000\nstormLimit 5",
       [](const Settings& s) {
         // The largest factor, 10000, times 1'000'000 is 10'000'000'000. That is more than 32 bits
         // hold, so the field and the arithmetic leading to it must be wider.
         EXPECT_EQ(s.timeRate, 10'000'000'000u);
         EXPECT_EQ(s.stormLimit, 5u);
       }},
      {"community read public",
       [](const Settings& s) {
         // A single community line is enough to replace the whole table: one row is used and the
         // next one is empty.
         EXPECT_TRUE(s.replacesCommunityTable);
         EXPECT_EQ(s.communityRowCount, 1);
         // Without "view" the mask has every bit set, and without "from" the filter is 0 with no
         // addresses.
         expectRow(s, 0, kReadRow, "public", 0xFFFFFFFF, 0, {});
         expectRow(s, 1, kEmptyRow, "", 0, 0, {});
       }},
      {"community read \"a b\" view 0x0000FFFF from 127.0.0.1,127.0.0.2\n"
       "community TRAP marlin FROM none\n"
       "community write w view 4096\n"
       "community read x from 10.0.0.1 view 0xf\n",
       [](const Settings& s) {
         // The options may come in either order, and a mask may be decimal or hexadecimal with
         // digits in either case. Kind words and option words ignore letter case as well, as TRAP
         // and FROM show.
         EXPECT_EQ(s.communityRowCount, 4);
         // The quotes let the community hold a space and are not part of the stored text.
         expectRow(s, 0, kReadRow, "a b", 0x0000FFFF, 1, {"127.0.0.1", "127.0.0.2"});
         // "from none" turns the filter on with an empty list, which must stay distinct from
         // leaving "from" out, where the filter is 0.
         expectRow(s, 1, kTrapRow, "marlin", 0xFFFFFFFF, 1, {});
         expectRow(s, 2, kWriteRow, "w", 4096, 0, {});
         expectRow(s, 3, kReadRow, "x", 0xF, 1, {"10.0.0.1"});
       }},
      {"community trap t from 127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,"
       "127.0.0.7,127.0.0.8 view 0",
       [](const Settings& s) {
         // Eight addresses is the longest list taken; a ninth is refused as too many. A mask of 0
         // is a value in its own right and must not fall back to the default of all ones.
         expectRow(s, 0, kTrapRow, "t", 0, 1,
                   {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6",
                    "127.0.0.7", "127.0.0.8"});
       }},
      {"rocommunity ro view 0xFF from 127.0.0.9\nRWCOMMUNITY rw\n",
       [](const Settings& s) {
         // The short forms fill the same kinds of row as "community read" and "community write"
         // and take the same options.
         expectRow(s, 0, kReadRow, "ro", 0xFF, 1, {"127.0.0.9"});
         expectRow(s, 1, kWriteRow, "rw", 0xFFFFFFFF, 0, {});
       }},
      {communityLines(16),
       [](const Settings& s) {
         // Sixteen lines fill the table exactly; the refused table shows the seventeenth failing.
         EXPECT_EQ(s.communityRowCount, 16);
         // The last row is the one a wrong bound would lose, and its name c15 shows that the order
         // of the lines was kept.
         expectRow(s, 15, kReadRow, "c15", 0xFFFFFFFF, 0, {});
       }},
      {"community read \"\"", [](const Settings& s) { expectRow(s, 0, kReadRow, "", ~0u, 0, {}); }},
      {"community read " + repeat('c', 63),
       [](const Settings& s) { EXPECT_EQ(std::strlen(s.communityRows[0].community), 63u); }},
      {"notificationCommunity \"traps here\"",
       [](const Settings& s) { EXPECT_EQ(s.notificationCommunity, "traps here"); }},
      {"trapcommunity t1\nnotificationcommunity t2",
       [](const Settings& s) { EXPECT_EQ(s.notificationCommunity, "t2"); }},
      {"sysDescr \"\\xBA\\xC5 \\\"q\\\" back\\\\slash\"",
       [](const Settings& s) { EXPECT_EQ(s.sysDescr, "\xBA\xC5 \"q\" back\\slash"); }},
      {"sysContact \xC4\xE3\xBA\xC3 # raw bytes stay as they are",
       [](const Settings& s) { EXPECT_EQ(s.sysContact, "\xC4\xE3\xBA\xC3"); }},
      {"sysContact back\\slash", [](const Settings& s) { EXPECT_EQ(s.sysContact, "back\\slash"); }},
      {"sysLocation \"\"", [](const Settings& s) { EXPECT_EQ(s.sysLocation, ""); }},
      {"sysLocation \"a # not a comment\"#but this is",
       [](const Settings& s) { EXPECT_EQ(s.sysLocation, "a # not a comment"); }},
      {"sysDescr " + repeat('d', 127),
       [](const Settings& s) { EXPECT_EQ(s.sysDescr->size(), 127u); }},
      {"ripAuthenticationKey \"k\\x01\"",
       [](const Settings& s) { EXPECT_EQ(s.ripAuthenticationKey, "k\x01"); }},
      {"compliance standard",
       [](const Settings& s) {
         // One "compliance" line sets both behaviours at once.
         EXPECT_EQ(s.start.compliance.v1Exceptions, kV1ExceptionsRfc3584);
         EXPECT_EQ(s.start.compliance.bulkOverflow, kBulkOverflowTrim);
       }},
      {"compliance standard\nv1Exceptions designed",
       [](const Settings& s) {
         // A later line for one behaviour changes just that one; the other keeps what "compliance"
         // gave it.
         EXPECT_EQ(s.start.compliance.v1Exceptions, kV1ExceptionsDesigned);
         EXPECT_EQ(s.start.compliance.bulkOverflow, kBulkOverflowTrim);
       }},
      {"V1EXCEPTIONS RFC3584\nbulkoverflow Trim\ncompliance designed",
       [](const Settings& s) {
         // The order counts in the other direction too: "compliance" coming last overrides both
         // single settings before it.
         EXPECT_EQ(s.start.compliance.v1Exceptions, kV1ExceptionsDesigned);
         EXPECT_EQ(s.start.compliance.bulkOverflow, kBulkOverflowTooBig);
       }},
      {"bulkOverflow trim\nv1Exceptions rfc3584\nbulkOverflow tooBig",
       [](const Settings& s) {
         // Repeating one directive replaces its own value and leaves the setting made between the
         // two lines alone.
         EXPECT_EQ(s.start.compliance.v1Exceptions, kV1ExceptionsRfc3584);
         EXPECT_EQ(s.start.compliance.bulkOverflow, kBulkOverflowTooBig);
       }},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.text);
    // New for each case, so a value left by one text cannot make the next check pass.
    Settings settings;
    std::string error;
    // A refused text ends the whole test here, because running the check on settings from a failed
    // parse would only add misleading failures.
    ASSERT_EQ(parseConfig(c.text, "test.conf", &settings, &error), kSettingsOk) << error;
    c.check(settings);
  }
}

// Rows held before parsing must not survive the first community line, or a short configuration
// would be mixed with entries it never named.
TEST(ConfigParserTest, FirstCommunityLineDiscardsRowsAlreadyHeld) {
  Settings settings;
  // While this is false, the rows count as not coming from configuration text, so the first
  // community line clears them. Once it is true, further lines append.
  settings.replacesCommunityTable = false;
  // Row 5 is used because the new line writes row 0 and would hide a leftover there. Only a row
  // beyond the new ones shows whether the table was really cleared.
  settings.communityRows[5].kind = kReadRow;
  std::string error;
  ASSERT_EQ(parseConfig("community write w", "t", &settings, &error), kSettingsOk);
  EXPECT_EQ(settings.communityRows[5].kind, kEmptyRow);
  EXPECT_EQ(settings.communityRows[0].kind, kWriteRow);
}

// The text owns its bytes, so it can be built at run time and can hold a NUL in the middle. The
// two views point at string literals, which live as long as the program.
struct Refused {
  std::string text;
  std::string_view prefix;  // FILE:LINE
  std::string_view fault;   // part of the message
};

// A message must name the file and the line, describe the fault on a single line, and keep the
// authentication key to itself.
TEST(ConfigParserTest, RefusesEachErrorWithFileAndLine) {
  const Refused cases[] = {
      {"bogus 1", "t.conf:1: ", "unknown directive 'bogus'"},
      {"elements 0", "t.conf:1: ", "bad element count '0'"},
      {"elements 16777217", "t.conf:1: ", "bad element count"},
      {"elementAddressing both", "t.conf:1: ", "bad element addressing 'both'"},
      {"spread threads", "t.conf:1: ", "bad spread 'threads' (elements or senders)"},
      {"spread", "t.conf:1: ", "elements or senders"},
      {"elementProfile 3", "t.conf:1: ", "bad profile '3'"},
      {"clock 2 frezee",
       "t.conf:1: ", "unknown clock action 'frezee' (offset, freeze, run or rate)"},
      {"clock 2 frezee 5",
       "t.conf:1: ", "unknown clock action 'frezee' (offset, freeze, run or rate)"},
      {"fault 1 sulk", "t.conf:1: ", "unknown fault 'sulk' (delay, drop, mute, error"},
      {"uptimeStagger -1", "t.conf:1: ", "bad tick count"},
      // Nine addresses of up to 15 bytes could pass 127 bytes.
      {"sysName %a%a%a%a%a%a%a%a%a", "t.conf:1: ", "can expand to 135 bytes"},
      {"sysObjectID x", "t.conf:1: ", "unknown directive"},
      {"\n# fine\nport", "t.conf:3: ", "missing port number"},
      {"address", "t.conf:1: ", "missing address"},
      {"sysDescr", "t.conf:1: ", "missing TEXT"},
      {"port 1 2", "t.conf:1: ", "extra word"},
      {"sysContact two words", "t.conf:1: ", "extra word"},
      {"port 0", "t.conf:1: ", "bad port number"},
      {"port 65536", "t.conf:1: ", "bad port number"},
      {"port -1", "t.conf:1: ", "bad port number"},
      {"port 0x10", "t.conf:1: ", "bad port number"},
      {"trapPort 99999999999", "t.conf:1: ", "bad port number"},
      {"trapPort 0", "t.conf:1: ", "bad port number"},
      {"uptimeOffset 4294967296", "t.conf:1: ", "bad tick count"},
      {"uptimeOffset -5", "t.conf:1: ", "bad tick count"},
      {"notificationLimit", "t.conf:1: ", "missing RATE"},
      {"notificationLimit 1 2 3", "t.conf:1: ", "extra word"},
      {"notificationLimit -1", "t.conf:1: ", "bad notification rate '-1' (0 to 1000000)"},
      {"notificationLimit 1000001", "t.conf:1: ", "bad notification rate"},
      {"notificationLimit many", "t.conf:1: ", "bad notification rate"},
      {"notificationLimit 5 0", "t.conf:1: ", "bad notification burst '0' (1 to 1000000)"},
      {"notificationLimit 5 1000001", "t.conf:1: ", "bad notification burst"},
      {"notificationLimit 0 10", "t.conf:1: ", "a BURST needs a RATE above 0"},
      {"timeRate", "t.conf:1: ", "missing FACTOR"},
      {"timeRate 0.001", "t.conf:1: ", "bad time rate '0.001' (0.01 to 10000)"},
      {"stormLimit 0", "t.conf:1: ", "bad storm rate '0' (1 to 100000000)"},
      {"stormLimit 1 2", "t.conf:1: ", "extra word"},
      {"address 1.2.3", "t.conf:1: ", "bad address"},
      {"address 256.1.1.1", "t.conf:1: ", "bad address"},
      {"address 1.2.3.4.5", "t.conf:1: ", "bad address"},
      {"address 1..2.3", "t.conf:1: ", "bad address"},
      {"address 1.2.3.0004", "t.conf:1: ", "bad address"},
      {"address localhost", "t.conf:1: ", "bad address"},
      {"community", "t.conf:1: ", "missing 'read', 'write' or 'trap'"},
      {"community admin x", "t.conf:1: ", "bad community kind"},
      {"community read", "t.conf:1: ", "missing TEXT"},
      {"rocommunity", "t.conf:1: ", "missing TEXT"},
      {"community read x view", "t.conf:1: ", "missing MASK"},
      {"community read x view 0x100000000", "t.conf:1: ", "bad view mask"},
      {"community read x view 4294967296", "t.conf:1: ", "bad view mask"},
      {"community read x view 0xZZ", "t.conf:1: ", "bad view mask"},
      {"community read x view 0x", "t.conf:1: ", "bad view mask"},
      {"community read x view -1", "t.conf:1: ", "bad view mask"},
      {"community read x from", "t.conf:1: ", "missing address list"},
      {"community read x from 1.2.3", "t.conf:1: ", "bad address '1.2.3'"},
      {"community read x from 1.2.3.4,", "t.conf:1: ", "bad address ''"},
      {"community read x from 1.2.3.4, 1.2.3.5", "t.conf:1: ", "bad address ''"},
      {"community trap x from 1.1.1.1,1.1.1.2,1.1.1.3,1.1.1.4,1.1.1.5,1.1.1.6,1.1.1.7,1.1.1.8,"
       "1.1.1.9",
       "t.conf:1: ", "too many addresses"},
      {"community read x bogus 1", "t.conf:1: ", "unexpected word 'bogus'"},
      {"community read x view 1 view 2", "t.conf:1: ", "given twice"},
      {"community read x from none from none", "t.conf:1: ", "given twice"},
      {communityLines(17), "t.conf:17: ", "too many community rows"},
      {"community read " + repeat('c', 64), "t.conf:1: ", "community too long"},
      {"notificationCommunity " + repeat('n', 64), "t.conf:1: ", "text too long"},
      {"trapcommunity " + repeat('n', 64), "t.conf:1: ", "text too long"},
      {"sysDescr " + repeat('d', 128), "t.conf:1: ", "text too long"},
      {"sysLocation \"" + repeat('l', 128) + "\"", "t.conf:1: ", "text too long"},
      {"sysDescr \"a\\qb\"", "t.conf:1: ", "bad escape at column 12"},
      {"sysDescr \"\\x4\"", "t.conf:1: ", "bad escape"},
      {"sysDescr \"\\xZZ\"", "t.conf:1: ", "bad escape"},
      {"sysDescr \"a\\", "t.conf:1: ", "bad escape"},
      {"sysDescr \"abc", "t.conf:1: ", "unterminated quote at column 10"},
      {"sysDescr \"abc\\\"", "t.conf:1: ", "unterminated quote"},
      {"sysDescr \"abc\nport 1\"", "t.conf:1: ", "unterminated quote"},
      {"sysDescr \"a\"b", "t.conf:1: ", "runs on after its closing quote"},
      {"sysDescr a\"b\"", "t.conf:1: ", "quote inside a bare word"},
      {"sysDescr \"\\x00\"", "t.conf:1: ", "NUL byte"},
      {std::string("sysDescr a\0b", 12), "t.conf:1: ", "NUL byte"},
      // The key itself never appears in a message.
      {"ripAuthenticationKey \"hunter2", "t.conf:1: ", "unterminated quote"},
      {"ripAuthenticationKey hunter2 hunter3", "t.conf:1: ", "extra word"},
      {"ripAuthenticationKey \"hunter2\\q\"", "t.conf:1: ", "bad escape"},
      {"ripAuthenticationKey hunter2" + repeat('k', 127), "t.conf:1: ", "text too long"},
      {"compliance", "t.conf:1: ", "missing WORD after 'compliance'"},
      {"compliance rfc3584",
       "t.conf:1: ", "bad value 'rfc3584' for 'compliance' (designed or standard)"},
      {"v1Exceptions standard",
       "t.conf:1: ", "bad value 'standard' for 'v1Exceptions' (designed or rfc3584)"},
      {"bulkOverflow drop", "t.conf:1: ", "bad value 'drop' for 'bulkOverflow' (tooBig or trim)"},
      {"bulkOverflow trim trim", "t.conf:1: ", "extra word"},
  };
  // The same four message checks run on every case, so a new row in the table is held to all of
  // them.
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.text);
    Settings settings;
    std::string error;
    // If a text is wrongly accepted there is no message to examine, so the test ends here.
    ASSERT_EQ(parseConfig(c.text, "t.conf", &settings, &error), kSettingsError);
    // The place has to open the message, while the fault may stand anywhere after it.
    EXPECT_TRUE(error.starts_with(c.prefix)) << error;
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    // A fault text may quote words from the input, and the message must still fit on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // All the key texts above contain "hunter", so a message that quotes any part of the line with
    // the key in it fails here. Checking it for every case costs nothing, as the other texts do
    // not contain the word.
    EXPECT_EQ(error.find("hunter"), std::string::npos) << error;
  }
}

// Returns an IpAddress rather than raw bytes, so comparisons use the type that the settings hold.
// The text is printed on failure because several literals are converted in one test.
IpAddress ipv6(const char* text) {
  in6_addr value = {};
  EXPECT_EQ(inet_pton(AF_INET6, text, &value), 1) << text;
  return IpAddress::fromV6(value);
}

// IPv6 is taken wherever an address is, but with a port it needs brackets, since the address
// itself is full of colons.
TEST(ConfigParserTest, AddressesAndFromListsTakeIpv6) {
  Settings s;
  std::string error;
  ASSERT_EQ(parseConfig("address 2001:DB8::10\ncontrol [::1]:8161\n"
                        "community trap t from ::1,127.0.0.1,fd00::5\n"
                        "community read r from 2001:db8::1\n",
                        "t.conf", &s, &error),
            kSettingsOk)
      << error;
  // The text was written with DB8 in capitals; equality is by value, so the spelling does not
  // matter.
  EXPECT_EQ(s.address, ipv6("2001:db8::10"));
  EXPECT_EQ(s.controlAddress, ipv6("::1"));
  EXPECT_EQ(s.controlPort, 8161);
  // Both families may be mixed in one list, and the order of the text is kept. The count is
  // asserted first so that unused slots are not compared.
  ASSERT_EQ(s.communityRows[0].addressCount, 3);
  EXPECT_EQ(s.communityRows[0].addresses[0], ipv6("::1"));
  EXPECT_EQ(s.communityRows[0].addresses[1], address("127.0.0.1"));
  EXPECT_EQ(s.communityRows[0].addresses[2], ipv6("fd00::5"));
  ASSERT_EQ(s.communityRows[1].addressCount, 1);
  EXPECT_EQ(s.communityRows[1].addresses[0], ipv6("2001:db8::1"));

  // Brackets belong only to the form with a port, so a bare "address" refuses them and "control"
  // refuses an address without them. A second "::" and a zone such as %lo are refused as well. In
  // a list the message names just the faulty entry, here '::g'.
  const Refused refused[] = {
      {"address 2001:db8::1::2",
       "t.conf:1: ", "bad address '2001:db8::1::2' (expected A.B.C.D or an IPv6 address)"},
      {"address [::1]", "t.conf:1: ", "bad address '[::1]'"},
      {"address fe80::1%lo", "t.conf:1: ", "bad address 'fe80::1%lo'"},
      {"control ::1:8161",
       "t.conf:1: ", "bad control address '::1:8161' (expected A.B.C.D:PORT or [IPV6]:PORT)"},
      {"control [::1]:0", "t.conf:1: ", "bad control address"},
      {"community read x from ::1,::g",
       "t.conf:1: ", "bad address '::g' after 'from' (expected A.B.C.D or an IPv6 address)"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.text);
    Settings settings;
    std::string fault;
    // EXPECT rather than ASSERT, so one wrong case does not hide the results of those after it.
    EXPECT_EQ(parseConfig(c.text, "t.conf", &settings, &fault), kSettingsError);
    EXPECT_TRUE(fault.starts_with(c.prefix)) << fault;
    EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
  }
}

// Tests the two readers directly, including what they do with the output when they refuse a text.
TEST(ConfigParserTest, NumberAndAddressReaders) {
  // A start value that no case expects, so the first check passes only if the reader stored its
  // result.
  uint32_t value = 7;
  EXPECT_TRUE(parseDecimal("4294967295", 0, 0xFFFFFFFF, &value));
  EXPECT_EQ(value, 4294967295u);
  // Refused although the number itself would fit, so the digits must be written without a leading
  // zero. The empty text and a plus sign are refused too.
  EXPECT_FALSE(parseDecimal("04294967295", 0, 0xFFFFFFFF, &value));
  EXPECT_FALSE(parseDecimal("", 0, 10, &value));
  EXPECT_FALSE(parseDecimal("+1", 0, 10, &value));
  // Three refusals later the value is still that of the last success: a failed read leaves the
  // output untouched.
  EXPECT_EQ(value, 4294967295u);

  uint32_t ip = 0;
  EXPECT_TRUE(parseIpv4("255.255.255.255", &ip));
  EXPECT_EQ(ip, 0xFFFFFFFFu);
  EXPECT_TRUE(parseIpv4("127.0.0.1", &ip));
  EXPECT_EQ(ip, address("127.0.0.1"));
  // The whole text must be an address, so even a trailing space is refused rather than skipped.
  EXPECT_FALSE(parseIpv4("127.0.0.1 ", &ip));
  EXPECT_FALSE(parseIpv4("", &ip));
}

// Keeps the shipped example and the built-in table in step: a change to either one needs the same
// change in the other.
TEST(ConfigParserTest, ExampleFileIsTheBuiltInTableWithTrapsToLoopback) {
  Settings settings;
  std::string error;
  // The path is joined at compile time, so the test finds the file whatever directory it runs in.
  ASSERT_EQ(loadConfigFile(OTNSIM_SOURCE_DIR "/examples/otnsim.conf", &settings, &error),
            kSettingsOk)
      << error;
  CommunityEntry builtIn[kCommunityRows];
  // Has to come before the edits below, since it fills the table that they change.
  defaultCommunityTable(builtIn);
  // Row 1 is the one place where the file differs: it limits the row to a single address,
  // loopback.
  builtIn[1].addressFilter = 1;
  builtIn[1].addressCount = 1;
  builtIn[1].addresses[0] = address("127.0.0.1");
  ASSERT_TRUE(settings.replacesCommunityTable);
  for (int i = 0; i < kCommunityRows; ++i) {
    SCOPED_TRACE(i);
    // Compares whole entries byte by byte, including what follows the end of the community text
    // and the unused address slots. Both ways of filling a table must therefore leave the same
    // bytes there, not just the same visible values.
    EXPECT_EQ(std::memcmp(&settings.communityRows[i], &builtIn[i], sizeof builtIn[i]), 0);
  }
  EXPECT_EQ(settings.port, 161);
  EXPECT_EQ(settings.trapPort, 162);
  EXPECT_EQ(settings.notificationCommunity, "marlin");
}

}  // namespace
}  // namespace otnsim
