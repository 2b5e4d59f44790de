/*
 * Checks the scalars and table of the system group, the SNMP counters and two writable SNMP
 * scalars through in-process requests. Reads compare tag and value, and writes are followed by a
 * read or a look at the element to see what was stored. Reading sysUpTime also sends a trap, so
 * one test opens a UDP socket on loopback, points the community table at it and counts what
 * arrives. Texts, counters, the trap table and the clock outlive a single request, so the fixture,
 * a guard object or the test itself puts them back.
 */
#include "mib/system_group.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/uptime_clock.h"
#include "mib/mib.h"
#include "mib_test_util.h"
#include "notify/notification.h"
#include "state/community_table.h"
#include "state/counters.h"
#include "state/element.h"

namespace otnsim {
namespace {

using mibtest::Arcs;
using mibtest::Binding;
using mibtest::concat;
using mibtest::get;
using mibtest::getNext;
using mibtest::getOne;
using mibtest::intValue;
using mibtest::kDefaultReadView;
using mibtest::kFullView;
using mibtest::Response;
using mibtest::set;
using mibtest::textValue;

const Arcs kSystem = {1, 3, 6, 1, 2, 1, 1};
const Arcs kSysUpTime0 = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const Arcs kSysName0 = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const Arcs kSnmp = {1, 3, 6, 1, 2, 1, 11};
const Arcs kEnableAuthenTraps0 = {1, 3, 6, 1, 2, 1, 11, 30, 0};
const Arcs kSetSerialNo0 = {1, 3, 6, 1, 6, 3, 1, 1, 6, 1, 0};

// The GBK bytes of the built-in texts.
const std::string kSysDescrGbk =
    "\xB9\xE2\xB4\xAB\xCB\xCD\xCD\xF8\xC9\xE8\xB1\xB8";         // 光传送网设备
const std::string kSysContactGbk = "\xB9\xDC\xC0\xED\xD4\xB1";  // 管理员
const std::string kSysNameGbk = "\xCD\xF8\xB9\xDC\xB5\xF7\xCA\xD4\xD1\xF9\xBB\xFA";  // 网管调试样机
const std::string kSysLocationGbk = "\xD6\xD0\xD0\xC4\xBB\xFA\xB7\xBF";              // 中心机房

// A clock in whole seconds, so uptime read through it moves in steps of 100 ticks.
int64_t fakeSeconds = 0;
int64_t fakeClock() {
  return fakeSeconds;
}

class SystemGroupTest : public mibtest::RealMibTest {
 protected:
  void TearDown() override {
    // Tests here overwrite sysName, sysContact and sysLocation. The built-in texts are put back so
    // that a later test can expect them again.
    systemTexts = builtInSystemTexts();
    setWallClock(nullptr);
    RealMibTest::TearDown();
  }
};

TEST_F(SystemGroupTest, ScalarsServeTheirInitialValues) {
  struct Case {
    uint32_t arc;
    uint8_t tag;
    uint32_t number;
    std::string bytes;
  };
  const Case cases[] = {
      {1, tag::kOctetString, 0, kSysDescrGbk},
      {4, tag::kOctetString, 0, kSysContactGbk},
      {5, tag::kOctetString, 0, kSysNameGbk},
      {6, tag::kOctetString, 0, kSysLocationGbk},
      {7, tag::kInteger, 4, ""},
      {8, tag::kTimeTicks, 0, ""},
  };
  // Number and bytes are both compared in each case, so a text must leave the number at 0 and a
  // number must leave the bytes empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arc);
    Binding binding = getOne(concat(kSystem, {c.arc, 0}));
    EXPECT_EQ(binding.tag, c.tag);
    EXPECT_EQ(binding.number, c.number);
    EXPECT_EQ(binding.bytes, c.bytes);
  }
  // Checked apart from the table because an object identifier is returned in arcs, not in number
  // or bytes.
  Binding objectId = getOne(concat(kSystem, {2, 0}));
  EXPECT_EQ(objectId.tag, tag::kObjectId);
  EXPECT_EQ(objectId.arcs, (Arcs{1, 3, 6, 1, 4, 1, 6352, 1, 1}));
}

TEST_F(SystemGroupTest, SysUpTimeCountsWholeSecondsSinceStartUp) {
  fakeSeconds = 1'000'000;
  // The clock is replaced before initSystemGroup so that the start moment is taken from it. Uptime
  // is then 0 at first, 100 ticks after one second and 4200 after 42.
  setWallClock(fakeClock);
  initSystemGroup();
  EXPECT_EQ(getOne(kSysUpTime0).number, 0u);
  fakeSeconds += 1;
  Binding later = getOne(kSysUpTime0);
  EXPECT_EQ(later.tag, tag::kTimeTicks);
  EXPECT_EQ(later.number, 100u);
  fakeSeconds += 41;
  EXPECT_EQ(getOne(kSysUpTime0).number, 4200u);
}

// A UDP socket on 127.0.0.1 with a free port, standing in for a manager.
class LoopbackListener {
 public:
  // The address starts zeroed, so bind gets port 0 and the system picks a free one, which
  // getsockname then reads back. If a step fails the port stays 0, and the test has to check for
  // that before using the listener.
  LoopbackListener() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() {
    if (fd_ >= 0) close(fd_);
  }
  // The destructor closes the descriptor, so a copy would close it a second time.
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t port() const { return port_; }

  // The datagrams queued now. The sender runs on this thread and has
  // finished, so whatever it sent over loopback is already here.
  std::vector<std::string> drain() {
    std::vector<std::string> datagrams;
    pollfd ready = {fd_, POLLIN, 0};
    // Waits up to 200 ms for the first datagram and not at all for further ones. A drain that
    // finds nothing therefore takes the full 200 ms.
    while (poll(&ready, 1, datagrams.empty() ? 200 : 0) > 0) {
      char buffer[kMaxMessageSize];
      ssize_t received = recv(fd_, buffer, sizeof buffer, 0);
      if (received < 0) break;
      // Built from pointer and length because an SNMP message is binary and may contain zero
      // bytes.
      datagrams.emplace_back(buffer, static_cast<size_t>(received));
    }
    return datagrams;
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// Points the only trap row at 127.0.0.1 on the listener's port for the life
// of the object, then puts the live table and trap port back.
class LoopbackTrapRow {
 public:
  // The port is saved in the initializer list and the table in the first statement, both before
  // anything is changed. Clearing every row leaves a single destination, so the number of
  // datagrams equals the number of traps sent.
  explicit LoopbackTrapRow(uint16_t port) : savedPort_(trapPort) {
    std::copy(std::begin(communityTable), std::end(communityTable), std::begin(saved_));
    for (CommunityEntry& row : communityTable) row = CommunityEntry{};
    communityTable[0].kind = kTrapRow;
    std::strcpy(communityTable[0].community, "public");
    communityTable[0].addressFilter = 1;
    // The address is stored in network byte order.
    communityTable[0].addresses[0] = htonl(INADDR_LOOPBACK);
    communityTable[0].addressCount = 1;
    trapPort = port;
  }
  ~LoopbackTrapRow() {
    std::copy(std::begin(saved_), std::end(saved_), std::begin(communityTable));
    trapPort = savedPort_;
  }
  // A copy would restore the saved table a second time, possibly over later changes.
  LoopbackTrapRow(const LoopbackTrapRow&) = delete;
  LoopbackTrapRow& operator=(const LoopbackTrapRow&) = delete;

 private:
  CommunityEntry saved_[kCommunityRows];
  uint16_t savedPort_;
};

int coldStarts(const std::vector<std::string>& datagrams) {
  // The BER value of snmpTrapOID.0 = coldStart, 1.3.6.1.6.3.1.1.5.1.
  const std::string coldStart = "\x06\x09\x2B\x06\x01\x06\x03\x01\x01\x05\x01";
  return static_cast<int>(std::count_if(datagrams.begin(), datagrams.end(), [&](const auto& d) {
    return d.find(coldStart) != std::string::npos;
  }));
}

// Each drain empties the socket, so the counts belong to the request just before it and do not add
// up.
TEST_F(SystemGroupTest, EveryRetrievalOfSysUpTimeSendsOneColdStart) {
  LoopbackListener listener;
  ASSERT_NE(listener.port(), 0);
  // Declared after the listener and so destroyed first: the trap table is restored before the
  // socket closes.
  LoopbackTrapRow row(listener.port());

  get({kSysUpTime0});
  EXPECT_EQ(coldStarts(listener.drain()), 1);

  // GetNext starts from the object before sysUpTime and lands on it, so reaching the value by that
  // route sends the trap as well.
  Binding next = getNext(concat(kSystem, {2, 0}));
  EXPECT_EQ(next.name, kSysUpTime0);
  EXPECT_EQ(coldStarts(listener.drain()), 1);

  get({kSysUpTime0, kSysName0, kSysUpTime0});
  // The trap goes with each variable, not each request: sysUpTime is named twice here and sysName
  // between them adds nothing.
  EXPECT_EQ(coldStarts(listener.drain()), 2);

  get({kSysName0});
  // Counts all datagrams, not just cold starts, so no other notification may arrive either.
  EXPECT_EQ(listener.drain().size(), 0u);
}

// A Set succeeds only when it sends the value now stored, and then adds one. Two managers that
// read the same number cannot both succeed: the second 0 below meets a stored 1 and is refused.
TEST_F(SystemGroupTest, SetSerialNoIsTestAndIncr) {
  EXPECT_EQ(getOne(kSetSerialNo0).number, 0u);

  Response accepted = set({{kSetSerialNo0, intValue(0)}});
  EXPECT_EQ(accepted.errorStatus, errorStatus::noError);
  ASSERT_EQ(accepted.bindings.size(), 1u);
  EXPECT_EQ(accepted.bindings[0].number, 0u);  // the value sent, not the one stored
  EXPECT_EQ(getOne(kSetSerialNo0).number, 1u);

  EXPECT_EQ(set({{kSetSerialNo0, intValue(0)}}).errorStatus, errorStatus::inconsistentValue);
  EXPECT_EQ(getOne(kSetSerialNo0).number, 1u);

  // Written straight into the element, as reaching the top by Sets would take over two billion of
  // them. The next increment wraps to 0 and never goes negative.
  currentElement().snmpSetSerialNo = INT32_MAX;
  EXPECT_EQ(set({{kSetSerialNo0, intValue(INT32_MAX)}}).errorStatus, errorStatus::noError);
  EXPECT_EQ(getOne(kSetSerialNo0).number, 0u);
}

TEST_F(SystemGroupTest, EnableAuthenTrapsAcceptsOnlyOneAndTwo) {
  EXPECT_EQ(getOne(kEnableAuthenTraps0).number, 1u);
  struct Case {
    int32_t value;
    int32_t status;
    int32_t stored;
  };
  // The cases build on each other. After 2 is stored, the refused values 0, 3 and -1 must leave it
  // there, and the last case returns the field to its initial 1.
  const Case cases[] = {
      {2, errorStatus::noError, 2},    {0, errorStatus::wrongValue, 2},
      {3, errorStatus::wrongValue, 2}, {-1, errorStatus::wrongValue, 2},
      {1, errorStatus::noError, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(set({{kEnableAuthenTraps0, intValue(c.value)}}).errorStatus, c.status);
    EXPECT_EQ(currentElement().enableAuthenTraps, c.stored);
  }
}

TEST_F(SystemGroupTest, SysNameTakesNvtAsciiOnly) {
  // The built-in GBK bytes are above 0x7F, hence not a DisplayString.
  EXPECT_EQ(set({{kSysName0, textValue(kSysNameGbk)}}).errorStatus, errorStatus::badValue);
  EXPECT_EQ(getOne(kSysName0).bytes, kSysNameGbk);

  EXPECT_EQ(set({{kSysName0, textValue("node7")}}).errorStatus, errorStatus::noError);
  EXPECT_EQ(getOne(kSysName0).bytes, "node7");

  // The limit lies between these two lengths: 127 characters are accepted and 128 refused, with
  // the same badValue that a byte outside ASCII gets.
  EXPECT_EQ(set({{kSysName0, textValue(std::string(128, 'x'))}}).errorStatus,
            errorStatus::badValue);
  EXPECT_EQ(set({{kSysName0, textValue(std::string(127, 'x'))}}).errorStatus, errorStatus::noError);
  EXPECT_EQ(getOne(kSysName0).bytes, std::string(127, 'x'));
}

// The same narrow view may write sysContact but not sysLocation. The second write is tried again
// with the full view, which shows that the view was the obstacle and not the value.
TEST_F(SystemGroupTest, WriteViewsGuardSysLocationButNotSysContact) {
  const Arcs contact = concat(kSystem, {4, 0});
  const Arcs location = concat(kSystem, {6, 0});
  EXPECT_EQ(set({{contact, textValue("ops")}}, kDefaultReadView).errorStatus, errorStatus::noError);
  EXPECT_NE(set({{location, textValue("lab")}}, kDefaultReadView).errorStatus,
            errorStatus::noError);
  EXPECT_EQ(getOne(location).bytes, kSysLocationGbk);
  EXPECT_EQ(set({{location, textValue("lab")}}, kFullView).errorStatus, errorStatus::noError);
  EXPECT_EQ(getOne(location).bytes, "lab");
}

TEST_F(SystemGroupTest, SysORTableWalksColumnByColumn) {
  mibtest::Walk walk = mibtest::walk(concat(kSystem, {9}));
  ASSERT_EQ(walk.bindings.size(), 9u);
  const char* descriptions[] = {"mib-2", "mib-3", "mib-4"};
  for (uint32_t row = 1; row <= 3; ++row) {
    SCOPED_TRACE(row);
    // A walk returns the whole of one column before the next. With three rows to a column, row 2
    // is found at positions 1, 4 and 7.
    const Binding& id = walk.bindings[row - 1];
    const Binding& descr = walk.bindings[row + 2];
    const Binding& upTime = walk.bindings[row + 5];
    EXPECT_EQ(id.name, concat(kSystem, {9, 1, 2, row}));
    EXPECT_EQ(id.arcs, (Arcs{1, 3, 6, 1, 2, 1}));
    EXPECT_EQ(descr.name, concat(kSystem, {9, 1, 3, row}));
    EXPECT_EQ(descr.bytes, descriptions[row - 1]);
    EXPECT_EQ(upTime.name, concat(kSystem, {9, 1, 4, row}));
    EXPECT_EQ(upTime.tag, tag::kTimeTicks);
    EXPECT_EQ(upTime.number, 0u);
  }
  // The indexes just below and just above the valid range of 1 to 3. The column exists, so the
  // answer is noSuchInstance, not noSuchObject.
  for (uint32_t row : {0u, 4u}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(get({concat(kSystem, {9, 1, 3, row})}).bindings[0].tag, tag::kNoSuchInstance);
  }
}

// A hidden object looks unregistered to Get, and GetNext steps over it. From the start of the
// group it passes sysDescr and stops at arc 2, and in the table it skips the whole of column 2 to
// reach column 3.
TEST_F(SystemGroupTest, DefaultReadViewHidesSysDescrAndSysORID) {
  EXPECT_EQ(get({concat(kSystem, {1, 0})}, kDefaultReadView).bindings[0].tag, tag::kNoSuchObject);
  EXPECT_EQ(getNext(kSystem, kDefaultReadView).name, concat(kSystem, {2, 0}));
  EXPECT_EQ(getNext(concat(kSystem, {9}), kDefaultReadView).name, concat(kSystem, {9, 1, 3, 1}));
}

TEST_F(SystemGroupTest, StatisticsServeTheAgentCounters) {
  // The counters belong to the shared element. The checks in the loop are EXPECTs, which do not
  // end the test, so the restore at the end is still reached after a mismatch.
  const AgentCounters saved = currentElement().counters;
  struct Case {
    uint32_t arc;
    uint32_t AgentCounters::*field;
  };
  const Case cases[] = {
      {1, &AgentCounters::snmpInPkts},
      {3, &AgentCounters::snmpInBadVersions},
      {4, &AgentCounters::snmpInBadCommunityNames},
      {5, &AgentCounters::snmpInBadCommunityUses},
      {6, &AgentCounters::snmpInASNParseErrs},
      {31, &AgentCounters::snmpSilentDrops},
      {32, &AgentCounters::snmpProxyDrops},
  };
  // Each field gets its own number, for example 1031 for arc 31, so an object wired to the wrong
  // counter would show.
  for (const Case& c : cases) currentElement().counters.*c.field = 1000 + c.arc;
  currentElement().counters.snmpInPkts = 0xFFFFFFFF;  // served unsigned
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arc);
    Binding binding = getOne(concat(kSnmp, {c.arc, 0}));
    EXPECT_EQ(binding.tag, tag::kCounter32);
    EXPECT_EQ(binding.number, currentElement().counters.*c.field);
  }
  currentElement().counters = saved;
  // Only these are registered: snmpOutPkts, for one, is no object.
  EXPECT_EQ(get({concat(kSnmp, {2, 0})}).bindings[0].tag, tag::kNoSuchObject);
}

}  // namespace
}  // namespace otnsim
