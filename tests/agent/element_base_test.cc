// Element numbering across processes: elementBase, --element-base and the
// host name's ordinal.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/command_line.h"
#include "agent/network.h"
#include "agent/settings.h"
#include "mib/text_template.h"

namespace otnsim {
namespace {

// Runs loadSettings as if from a command line. The program name goes in first, because inserting
// it later would move the strings and leave the collected pointers dangling. The settings passed
// in may already hold parsed configuration, which the options are then applied to.
int load(std::vector<std::string> args, Settings* settings, std::string* error) {
  args.insert(args.begin(), "otnsim");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return loadSettings(static_cast<int>(argv.size()), argv.data(), settings, error);
}

TEST(ElementBaseTest, NumbersStartAfterTheBaseWhileAddressesAndPortsKeepTheIndex) {
  Network byPort;
  byPort.create({.elements = 100,
                 .addressing = ElementAddressing::kPort,
                 .address = inet_addr("127.0.0.1"),
                 .port = 20000,
                 .base = 100});
  // A number is base + index + 1, here 100 + 0 + 1, while the port is the first port plus the
  // index alone.
  EXPECT_EQ(byPort.element(ElementIndex(0)).number, 101u);
  EXPECT_EQ(byPort.element(ElementIndex(0)).port, 20000);
  EXPECT_EQ(byPort.element(ElementIndex(99)).number, 200u);
  EXPECT_EQ(byPort.element(ElementIndex(99)).port, 20099);

  Network byAddress;
  byAddress.create({.elements = 3,
                    .addressing = ElementAddressing::kAddress,
                    .address = inet_addr("127.0.1.1"),
                    .port = 161,
                    .base = 4000});
  EXPECT_EQ(byAddress.element(ElementIndex(2)).number, 4003u);
  EXPECT_EQ(byAddress.elementAt(inet_addr("127.0.1.3")), &byAddress.element(ElementIndex(2)));

  // %n is the number, %p the port.
  FixedText<127> text, buffer;
  text.set("ne-%n:%p");
  const FixedText<127>* expanded =
      expandForElement(text, byPort.element(ElementIndex(99)), &buffer);
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(expanded->view(), "ne-200:20099");

  // The single element too.
  Network single;
  single.create({.elements = 1, .base = 7});
  EXPECT_EQ(single.element(ElementIndex(0)).number, 8u);
  // Leaving the base out returns the numbering to 1, so a base does not linger from the previous
  // create.
  single.create({.elements = 1});
  EXPECT_EQ(processElement().number, 1u);
}

// The highest number is base + elements. With two elements, a base of the maximum - 2 ends exactly
// on the maximum, and one more runs past it.
TEST(ElementBaseTest, NumbersMayNotPassTheLargest) {
  NetworkShape shape{.elements = 2, .addressing = ElementAddressing::kPort, .port = 1000};
  shape.base = kMaxElementNumber - 2;
  EXPECT_EQ(checkNetworkShape(shape), "");
  shape.base = kMaxElementNumber - 1;
  EXPECT_NE(checkNetworkShape(shape).find("run past element number 4294967295"), std::string::npos);
}

// The base is the number at the end of the host name times the element count, so processes with
// consecutive ordinals get adjoining ranges.
TEST(ElementBaseTest, TheHostNameOrdinalTimesTheElements) {
  struct Case {
    const char* hostName;
    uint32_t elements;
    bool ok;
    uint32_t base;
  };
  // Only trailing digits count: lab7 needs no hyphen, rack-2-node-007 gives 7, and otnsim-3a has
  // none. The last element must also fit: 858993458 * 5 + 5 is exactly 4294967295, which is still
  // allowed.
  const Case cases[] = {
      {"otnsim-0", 100, true, 0},
      {"otnsim-3", 100, true, 300},
      {"otnsim-19", 5000, true, 95000},
      {"lab7", 10, true, 70},
      {"rack-2-node-007", 1, true, 7},
      {"42", 2, true, 84},
      {"otnsim", 100, false, 0},
      {"otnsim-3a", 100, false, 0},
      {"", 1, false, 0},
      {"otnsim-4294967294", 1, true, 4294967294u},
      {"otnsim-4294967295", 1, false, 0},
      {"otnsim-99999999999999999999", 1, false, 0},
      {"otnsim-858993459", 5, false, 0},  // 858993459 * 5 + 5 passes 2^32 - 1
      {"otnsim-858993458", 5, true, 4294967290u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostName);
    // A value no case expects, so a refusal that still wrote to the output would be noticed.
    uint32_t base = 12345;
    std::string fault;
    EXPECT_EQ(elementBaseFromHostName(c.hostName, c.elements, &base, &fault), c.ok) << fault;
    if (c.ok) {
      EXPECT_EQ(base, c.base);
    } else {
      EXPECT_EQ(base, 12345u);
      EXPECT_FALSE(fault.empty());
      EXPECT_EQ(fault.find('\n'), std::string::npos);
    }
  }
}

TEST(ElementBaseTest, TheDirectiveAndTheOption) {
  Settings settings;
  std::string error;
  ASSERT_EQ(parseConfig("elementBase 100\nelements 100\n", "t.conf", &settings, &error),
            kSettingsOk)
      << error;
  EXPECT_EQ(settings.elementBase, 100u);
  EXPECT_FALSE(settings.elementBaseFromHostName);
  EXPECT_EQ(networkShape(settings).base, 100u);
  // Parsed into the same settings as before, so this also shows the keyword replacing an earlier
  // number.
  ASSERT_EQ(parseConfig("ELEMENTBASE Hostname-Ordinal", "t.conf", &settings, &error), kSettingsOk);
  EXPECT_TRUE(settings.elementBaseFromHostName);
  // The place of the directive is kept, so that faults found after parsing can still name it.
  EXPECT_EQ(settings.baseOrigin, "t.conf:1");
  ASSERT_EQ(parseConfig("elementBase 5", "t.conf", &settings, &error), kSettingsOk);
  EXPECT_FALSE(settings.elementBaseFromHostName) << "the last line counts";

  const char* refused[][2] = {
      {"elementBase", "missing number or hostname-ordinal"},
      {"elementBase -1", "bad element base '-1'"},
      {"elementBase 4294967295", "bad element base"},
      {"elementBase hostname", "bad element base 'hostname'"},
      {"elementBase 1 2", "extra word"},
  };
  for (const auto& [text, fault] : refused) {
    SCOPED_TRACE(text);
    Settings s;
    ASSERT_EQ(parseConfig(text, "t.conf", &s, &error), kSettingsError);
    EXPECT_NE(error.find(std::string("t.conf:1: ") + fault), std::string::npos) << error;
  }

  Settings fromOption;
  // Options take their value as the next word or after an equals sign; both forms appear here.
  ASSERT_EQ(load({"--elements", "10", "--element-base=90", "--address", "127.0.0.1"}, &fromOption,
                 &error),
            kRunAgent)
      << error;
  EXPECT_EQ(fromOption.elementBase, 90u);

  struct Case {
    std::vector<std::string> args;
    std::string fault;
  };
  // 4294967290 + 6 is 4294967296, one past the largest number. The empty fault in the last case
  // means that the load must succeed: an empty configuration brings no text that could grow too
  // long.
  const Case bad[] = {
      {{"--element-base"}, "--element-base: missing value"},
      {{"--element-base", "x"}, "--element-base: bad element base 'x'"},
      {{"--element-base", "4294967295"}, "--element-base: bad element base"},
      {{"--element-base", "4294967290", "--elements", "6", "--port", "1000"},
       "--element-base: element base 4294967290 and 6 elements run past"},
      // A text that fits numbers up to a million may not fit larger ones.
      {{"--element-base", "4000000000", "--config", "/dev/null"}, ""},
  };
  for (const Case& c : bad) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Settings s;
    if (c.fault.empty()) {
      EXPECT_EQ(load(c.args, &s, &error), kRunAgent) << error;
      continue;
    }
    EXPECT_EQ(load(c.args, &s, &error), kBadSettings);
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  }
}

// parseConfig accepts the text on its own; whether it fits is decided in loadSettings, once the
// base is known.
TEST(ElementBaseTest, TextsMustFitTheLargerNumbers) {
  // 118 bytes and %n: fits seven digits (a million), not ten.
  Settings settings;
  std::string error;
  const std::string line = "sysName \"" + std::string(118, 'x') + "%n\"";
  ASSERT_EQ(parseConfig(line, "t.conf", &settings, &error), kSettingsOk) << error;
  settings.elementBase = 999'990;
  // Set by hand because the base did not come from a parsed line; the message below has to start
  // with it.
  settings.baseOrigin = "t.conf:2";
  // Copied before loading, so that the second load starts from the parsed state and not from the
  // result of the first.
  Settings fits = settings;
  ASSERT_EQ(load({}, &fits, &error), kRunAgent) << error;

  settings.elementBase = 4'000'000'000u;
  EXPECT_EQ(load({}, &settings, &error), kBadSettings);
  // 118 bytes plus the ten digits of 4000000001 make 128, one more than fits. That number is the
  // base plus the single default element.
  EXPECT_EQ(error,
            "t.conf:2: the text of sysName can expand to 128 bytes with element numbers up to "
            "4000000001 (at most 127)");
}

TEST(ElementBaseTest, FaultRangesNameNetworkWideNumbers) {
  Settings settings;
  std::string error;
  // Without a base a range past the elements is a mistake ...
  ASSERT_EQ(
      parseConfig("elements 100\naddress 127.0.0.1\nfault 150 mute\n", "t.conf", &settings, &error),
      kSettingsOk)
      << error;
  // Parsing accepted the range; it is refused only here, when it is compared with the number of
  // elements.
  EXPECT_EQ(load({}, &settings, &error), kBadSettings);
  EXPECT_NE(error.find("t.conf:3: element range beyond the 100 elements"), std::string::npos)
      << error;
  // ... with one, another process of the network plays it.
  Settings withBase;
  ASSERT_EQ(parseConfig("elements 100\naddress 127.0.0.1\nfault 150 mute\nfault 250 mute\n",
                        "t.conf", &withBase, &error),
            kSettingsOk)
      << error;
  // This process has numbers 101 to 200, so 150 is one of its own and 250 is not, yet neither is
  // an error.
  EXPECT_EQ(load({"--element-base", "100"}, &withBase, &error), kRunAgent) << error;
}

// The name of the test machine is not known in advance, so the expected result comes from
// elementBaseFromHostName itself and both outcomes are handled.
TEST(ElementBaseTest, HostnameOrdinalReadsThisHostsName) {
  // The array is zeroed and the call is given one byte less, so the name stays terminated even if
  // it is cut.
  char hostName[256] = {};
  ASSERT_EQ(gethostname(hostName, sizeof hostName - 1), 0);
  uint32_t expected = 0;
  std::string fault;
  const bool hasOrdinal = elementBaseFromHostName(hostName, 4, &expected, &fault);
  Settings settings;
  std::string error;
  const int action =
      load({"--element-base", "hostname-ordinal", "--elements", "4", "--address", "127.0.0.1"},
           &settings, &error);
  if (hasOrdinal) {
    ASSERT_EQ(action, kRunAgent) << error;
    EXPECT_EQ(settings.elementBase, expected);
  } else {
    ASSERT_EQ(action, kBadSettings);
    // The reason is passed on unchanged, with the name of the option in front.
    EXPECT_EQ(error, "--element-base: " + fault);
  }
}

}  // namespace
}  // namespace otnsim
