/*
 * Checks ResponseWriter against the ordinary route of appending bindings to a Pdu and calling
 * encodeMessage. A test builds a list of Bindings, sends it through throughList for the expected
 * Outcome and through throughWriter for the actual one, and compares them; the last test looks at
 * result codes alone. Both routes get the same Header and capacity, so they must also agree on
 * when a message does not fit. The writer is given its buffer and request id first, then the
 * bindings in order, then one finish call.
 */
#include "codec/response_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/message.h"
#include "codec/pdu.h"
#include "hex_bytes.h"

namespace otnsim {
namespace {

// The value points at its bytes and does not own them, so the array it was made from must outlive
// each encoding of the binding.
struct Binding {
  std::vector<uint32_t> name;
  VarValue value;
};

// What the writer must equal: the bindings appended to a Pdu and encoded by
// encodeMessage. Returns the message, or "failed".
struct Outcome {
  // Starts as the failure code, so an Outcome nobody filled in cannot pass for an encoded message.
  int result = -1;
  // Stays empty on failure, so two failures compare equal whatever was left in their buffers.
  Bytes bytes;
  bool operator==(const Outcome&) const = default;
};

struct Header {
  int32_t requestId = 0x01020304;
  int32_t errorStatus = 0;
  int32_t errorIndex = 0;
  int32_t version = 1;
  std::string community = "public";
};

Outcome throughList(const std::vector<Binding>& bindings, const Header& h, int32_t capacity) {
  PduPtr pdu = newPdu(pduType::kResponse);
  pdu->requestId = h.requestId;
  pdu->errorStatus = h.errorStatus;
  pdu->errorIndex = h.errorIndex;
  for (const Binding& b : bindings) {
    appendBinding(pdu.get(), b.name.data(), static_cast<int32_t>(b.name.size()), b.value);
  }
  Outcome out;
  // At least one byte is allocated, so a capacity of 0 still comes with a real pointer. The filler
  // never reaches the Outcome, which takes only the first `length` bytes.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(capacity, 1)), 0xEE);
  // Goes in as the room available and comes back as the size of the message.
  int32_t length = capacity;
  out.result = encodeMessage(*pdu, buffer.data(), &length, h.version,
                             reinterpret_cast<const uint8_t*>(h.community.data()),
                             static_cast<int32_t>(h.community.size()));
  if (out.result == 0) out.bytes.assign(buffer.begin(), buffer.begin() + length);
  return out;
}

// How the names reach the writer: each in its own array; all in one array,
// rewritten in place for each binding, as a GetBulk repeater does; or
// through appendInstance, as an entry's name (its first `kEntryArcs` arcs,
// the same array for the same arcs in a row; with kInstanceTurns, for the
// same arcs wherever they came before, as repeaters taking turns give the
// registry's names) and an index.
enum class Names { kEach, kShared, kInstance, kInstanceTurns };
constexpr size_t kEntryArcs = 13;

Outcome throughWriter(const std::vector<Binding>& bindings, const Header& h, int32_t capacity,
                      Names names) {
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(capacity, 1)), 0xEE);
  // The writer needs the community's length and the request id before the first binding; the
  // community's bytes, the version and the error fields follow only in finish.
  ResponseWriter writer(buffer.data(), capacity, static_cast<int32_t>(h.community.size()),
                        h.requestId);
  uint32_t shared[kMaxSubIds] = {};
  std::vector<std::vector<uint32_t>> entries;
  // At most one entry is added per binding, so this vector never reallocates, and each name array
  // handed to the writer stays in place until finish.
  entries.reserve(bindings.size());
  for (const Binding& b : bindings) {
    const uint32_t* name = b.name.data();
    const auto length = static_cast<int32_t>(b.name.size());
    if (names == Names::kInstance || names == Names::kInstanceTurns) {
      // A name shorter than kEntryArcs becomes all entry with an empty index: {2, 999} splits into
      // 2 arcs and 0, while a column with one index arc splits into 13 and 1.
      const size_t split = std::min(kEntryArcs, b.name.size());
      const std::vector<uint32_t> entry(b.name.begin(), b.name.begin() + split);
      auto same = entries.end();
      if (names == Names::kInstanceTurns) {
        // Searches all earlier entries: for columns A, B, A the third binding gets the very array
        // of the first.
        same = std::find(entries.begin(), entries.end(), entry);
      } else if (!entries.empty() && entries.back() == entry) {
        // Looks at the last entry only: for columns A, B, A the third binding gets a new array
        // with the same arcs at another address.
        same = entries.end() - 1;
      }
      if (same == entries.end()) same = entries.insert(entries.end(), entry);
      writer.appendInstance(same->data(), static_cast<int32_t>(split), b.name.data() + split,
                            length - static_cast<int32_t>(split), b.value);
      continue;
    }
    // The shared array holds kMaxSubIds arcs, so a longer name goes in its own array. Arcs of an
    // earlier, longer name stay behind the new one, and only `length` tells the writer where the
    // name ends.
    if (names == Names::kShared && b.name.size() <= kMaxSubIds) {
      std::copy(b.name.begin(), b.name.end(), shared);
      name = shared;
    }
    writer.append(name, length, b.value);
  }
  Outcome out;
  int32_t length = capacity;
  out.result = writer.finish(pduType::kResponse, h.errorStatus, h.errorIndex, h.version,
                             reinterpret_cast<const uint8_t*>(h.community.data()),
                             static_cast<int32_t>(h.community.size()), &length);
  if (out.result == 0) {
    out.bytes.assign(buffer.begin(), buffer.begin() + length);
  } else {
    EXPECT_EQ(length, capacity) << "a failed finish leaves the length alone";
  }
  return out;
}

VarValue number(int32_t t, int32_t v) {
  VarValue value;
  value.tag = t;
  value.value = v;
  return value;
}

// The length counts bytes, except for an OBJECT IDENTIFIER, where it counts 32-bit
// sub-identifiers. It is passed on unchecked, so that negative lengths and null data can be tried.
VarValue bytesOf(int32_t t, const void* data, int32_t length) {
  VarValue value;
  value.tag = t;
  value.setBytes(data, length);
  return value;
}

// Has exactly kEntryArcs arcs, so throughWriter splits the rows built on it between column and
// index.
const std::vector<uint32_t> kColumn = {1, 3, 6, 1, 4, 1, 7431, 1, 2, 1, 2, 1, 3};

std::vector<uint32_t> row(std::vector<uint32_t> name, std::initializer_list<uint32_t> index) {
  name.insert(name.end(), index);
  return name;
}

// Every value form appendBinding knows, and the odd ones: tags above a byte,
// tags without a form, missing data, negative and oversized lengths.
std::vector<VarValue> valueCases() {
  // These arrays are static because the returned values still point into them after the function
  // ends.
  static const char text[] = "port 35 line side";
  static const uint8_t address[4] = {127, 0, 0, 1};
  // Two arcs longer than a name may be; the arcs not listed are zero. oidValue uses the first 8
  // and longOid the whole array.
  static const uint32_t arcs[kMaxSubIds + 2] = {1, 3, 6, 1, 4, 1, 200000, 5};
  static const std::string longText(300, 'x');
  VarValue counter64 = number(tag::kCounter64, -1);
  counter64.data = 0x12345678;
  VarValue oidValue = bytesOf(tag::kObjectId, arcs, 8);
  VarValue longOid = bytesOf(tag::kObjectId, arcs, kMaxSubIds + 2);
  VarValue nullData = bytesOf(tag::kOctetString, nullptr, 5);
  VarValue nullOid = bytesOf(tag::kObjectId, nullptr, 3);
  std::vector<VarValue> cases;
  // Every width of a 32-bit number, both sides of each bound.
  for (int32_t n : {0,      1,        127,      128,      255,       256,        0x7FFF,   0x8000,
                    0xFFFF, 0x7FFFFF, 0x800000, 0xFFFFFF, 0x1000000, 0x7FFFFFFF, -1,       -128,
                    -129,   -256,     -32768,   -32769,   -0x800000, -0x800001,  INT32_MIN}) {
    // The same bits differ in width by tag: in BER, -1 is the single byte FF as an INTEGER, but as
    // an unsigned type it is 4294967295 and takes 00 FF FF FF FF.
    for (int32_t t :
         {tag::kInteger, tag::kCounter32, tag::kGauge32, tag::kTimeTicks, tag::kUInteger32}) {
      cases.push_back(number(t, n));
    }
  }
  // A tag such as 0x100 + tag::kInteger has the low byte of a known tag, so a route that looks at
  // that byte alone and one that compares the whole tag would give different Outcomes.
  const std::vector<VarValue> others = {number(tag::kInteger, -129),
                                        number(tag::kInteger, 0),
                                        number(tag::kCounter32, -1),
                                        number(tag::kGauge32, 0x7F),
                                        number(tag::kTimeTicks, 0x80),
                                        number(tag::kUInteger32, 65536),
                                        counter64,
                                        bytesOf(tag::kOctetString, text, sizeof text - 1),
                                        bytesOf(tag::kOctetString, text, 0),
                                        bytesOf(tag::kOctetString, text, -4),
                                        bytesOf(tag::kOctetString, longText.data(), 300),
                                        bytesOf(tag::kIpAddress, address, 4),
                                        bytesOf(tag::kOpaque, text, 3),
                                        bytesOf(tag::kNsapAddress, text, 2),
                                        bytesOf(tag::kBitString, text, 3),
                                        nullData,
                                        oidValue,
                                        longOid,
                                        nullOid,
                                        bytesOf(tag::kObjectId, arcs, -2),
                                        number(tag::kNull, 0),
                                        number(tag::kNoSuchObject, 0),
                                        number(tag::kNoSuchInstance, 0),
                                        number(tag::kEndOfMibView, 0),
                                        number(0x100 + tag::kInteger, 5),
                                        number(0x100 + tag::kOctetString, 5),
                                        number(0x100 + tag::kObjectId, 5),
                                        number(0x100 + tag::kEndOfMibView, 0),
                                        number(0x200 + tag::kCounter64, 5),
                                        number(0x07, 1),
                                        number(0x30, 1)};
  cases.insert(cases.end(), others.begin(), others.end());
  return cases;
}

TEST(ResponseWriterTest, EveryValueFormEncodesAsTheBindingListDoes) {
  // The second name has arcs on both sides of the base-128 bounds: 0x7F takes one byte, 0x80 and
  // 0x3FFF two, 0x4000 three. The last four are empty, very short or longer than kMaxSubIds; no
  // result is fixed for them, the two routes just have to agree.
  const std::vector<std::vector<uint32_t>> names = {
      row(kColumn, {35}),
      row(kColumn, {0x7F, 0x80, 0x3FFF, 0x4000, 0x1FFFFF, 0x200000, 0xFFFFFFF, 0x10000000}),
      row(kColumn, {0xFFFFFFFF}),
      {},
      {1},
      {2, 999},
      std::vector<uint32_t>(kMaxSubIds + 3, 300)};
  const Header header;
  for (const VarValue& value : valueCases()) {
    for (const auto& name : names) {
      SCOPED_TRACE("tag " + std::to_string(value.tag) + " length " + std::to_string(value.value) +
                   " name arcs " + std::to_string(name.size()));
      const std::vector<Binding> one = {{name, value}};
      for (const Names way : {Names::kEach, Names::kInstance}) {
        EXPECT_EQ(throughWriter(one, header, kMaxMessageSize, way),
                  throughList(one, header, kMaxMessageSize));
      }
    }
  }
}

// A table's rows in GetBulk order: the names share their column and differ
// in the last arcs, and the column changes midway.
std::vector<Binding> tableWalk(int32_t count, const VarValue& value) {
  std::vector<Binding> walk;
  for (int32_t k = 0; k < count; ++k) {
    std::vector<uint32_t> column = kColumn;
    // Bindings 0 to 9 are in column 3, 10 to 19 in column 4, and so on.
    column.back() += static_cast<uint32_t>(k / 10);
    // The row arc runs 1, 71, 141 up to 631, so from the third row of each column it takes two
    // bytes instead of one and the names change length within a column.
    walk.push_back({row(column, {static_cast<uint32_t>(1 + k % 10 * 70), 1}), value});
  }
  return walk;
}

// Around every size where a header changes form, and around the capacity:
// the writer fits, moves and fails exactly where encodeMessage does, also
// when each name comes in the same array, rewritten.
TEST(ResponseWriterTest, FitsAndFailsWhereEncodeMessageDoes) {
  static const std::string text(40, 't');
  const VarValue value = bytesOf(tag::kOctetString, text.data(), 40);
  struct Case {
    Header header;
    int32_t count;
  };
  Header genErr;
  genErr.errorStatus = errorStatus::genErr;
  // 130 needs two content bytes in BER (00 82), which makes the fields before the bindings one
  // byte longer than with an index of 0.
  genErr.errorIndex = 130;
  Header shortId;
  // One content byte instead of the four of the default id; with the empty community this gives
  // the shortest header here.
  shortId.requestId = 7;
  shortId.version = 0;
  shortId.community = "";
  Header longCommunity;
  // 127 is the largest length BER writes in a single byte; the 128 of badCommunity is the first
  // that needs the longer form.
  longCommunity.community = std::string(127, 'c');
  Header badCommunity;
  badCommunity.community = std::string(128, 'c');
  Header badVersion;
  badVersion.version = 2;
  const Case cases[] = {{Header{}, 0},  {Header{}, 1},       {Header{}, 2},     {Header{}, 4},
                        {Header{}, 25}, {genErr, 3},         {genErr, 25},      {shortId, 1},
                        {shortId, 25},  {longCommunity, 25}, {badCommunity, 1}, {badVersion, 1},
                        {Header{}, 40}};
  for (const Case& c : cases) {
    const std::vector<Binding> walk = tableWalk(c.count, value);
    const Outcome full = throughList(walk, c.header, kMaxMessageSize);
    // A walk that fails even at kMaxMessageSize has no size, so 200 gives the capacities below
    // something to vary around.
    const int32_t whole = full.result == 0 ? static_cast<int32_t>(full.bytes.size()) : 200;
    // For a walk that encodes, `whole` is exactly enough and `whole - 1` one byte too few.
    for (int32_t capacity : {0, 1, 60, 255, 256, whole - 12, whole - 1, whole, whole + 1,
                             whole + 12, kMaxMessageSize, kMaxMessageSize + 100}) {
      SCOPED_TRACE("bindings " + std::to_string(c.count) + " capacity " + std::to_string(capacity) +
                   " community " + std::to_string(c.header.community.size()));
      const Outcome expected = throughList(walk, c.header, capacity);
      for (const Names way : {Names::kEach, Names::kShared, Names::kInstance}) {
        EXPECT_EQ(throughWriter(walk, c.header, capacity, way), expected);
      }
    }
  }
}

// Repeaters taking turns over up to twelve columns, more than the writer
// remembers, in a GetBulk's 25 bindings: every column's name is kept or
// encoded again, and the bindings come out as the list gives them, with names of every entry length
// around the one-byte length and numbers, texts and exceptions mixed.
TEST(ResponseWriterTest, ColumnsTakingTurnsEncodeAsTheBindingListDoes) {
  static const std::string text(30, 'n');
  // 0x80000000 becomes INT32_MIN in number's int32_t parameter, and as a Gauge32 the same bits
  // mean 2147483648. The four values differ in size, down to an exception without content.
  const VarValue values[] = {number(tag::kGauge32, 0x80000000), number(tag::kInteger, -200),
                             bytesOf(tag::kOctetString, text.data(), 30),
                             number(tag::kEndOfMibView, 0)};
  for (const int32_t columns : {2, 5, 8, 9, 12}) {
    for (const uint32_t arcSize : {1u, 300u, 0xFFFFFFFFu}) {
      std::vector<Binding> bulk;
      for (int32_t r = 0; r < 25; ++r) {
        // The bindings go row by row across the columns, so a column returns only after all the
        // others. The list may stop in the middle of a row once it holds kMaxBindings.
        for (int32_t c = 0; c < columns && bulk.size() < kMaxBindings; ++c) {
          std::vector<uint32_t> column = kColumn;
          column[6] = arcSize;  // the entry's content from 12 to 16 bytes
          // The columns of one list differ in this last entry arc alone, so an entry taken for
          // another of the same length would show up as wrong bytes.
          column.back() = static_cast<uint32_t>(1 + c);
          // The form moves on by one with each row, so a column's name is followed by a different
          // value every time it returns.
          const VarValue& value = values[static_cast<size_t>(r + c) % std::size(values)];
          bulk.push_back({row(column, {static_cast<uint32_t>(1 + r), 200}), value});
        }
      }
      const Outcome whole = throughList(bulk, Header{}, kMaxMessageSize);
      // The capacities below are built on the size, which means something only if the full message
      // encodes.
      ASSERT_EQ(whole.result, 0);
      const auto size = static_cast<int32_t>(whole.bytes.size());
      for (const int32_t capacity : {size - 1, size, kMaxMessageSize}) {
        SCOPED_TRACE("columns " + std::to_string(columns) + " arc " + std::to_string(arcSize) +
                     " capacity " + std::to_string(capacity));
        EXPECT_EQ(throughWriter(bulk, Header{}, capacity, Names::kInstanceTurns),
                  throughList(bulk, Header{}, capacity));
      }
    }
  }
}

TEST(ResponseWriterTest, AnUnencodableBindingFailsTheMessageWhateverFollows) {
  std::vector<Binding> walk = tableWalk(3, number(tag::kGauge32, 1));
  // The binding without a value form comes second, in the same column as its neighbours, with two
  // good ones after it. The writer has to keep the failure through those later appends and report
  // it from finish.
  walk.insert(walk.begin() + 1, Binding{row(kColumn, {9}), number(0x07, 1)});
  EXPECT_EQ(throughWriter(walk, Header{}, kMaxMessageSize, Names::kShared).result, -1);
  EXPECT_EQ(throughWriter(walk, Header{}, kMaxMessageSize, Names::kInstance).result, -1);
  EXPECT_EQ(throughList(walk, Header{}, kMaxMessageSize).result, -1);
}

}  // namespace
}  // namespace otnsim
