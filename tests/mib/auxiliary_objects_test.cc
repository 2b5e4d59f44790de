/*
 * Checks objects that answer with a fixed placeholder value: a zero number, the text "wxyz" or a
 * short object identifier. The requests go through the helpers of mibtest against the registry
 * that the RealMibTest fixture sets up. One test reads the placeholders at instance 0 under two
 * views; the other shows that neighbouring names find nothing and that a write is refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "codec/tags.h"
#include "mib_test_util.h"

namespace otnsim {
namespace {

using mibtest::Arcs;
using mibtest::Binding;
using mibtest::get;
using mibtest::intValue;
using mibtest::kDefaultReadView;
using mibtest::kFullView;

class AuxiliaryObjectsTest : public mibtest::RealMibTest {};

TEST_F(AuxiliaryObjectsTest, PlaceholdersAnswerAtInstanceZeroInEveryDefaultView) {
  struct Case {
    Arcs instance;
    uint8_t tag;
    std::string bytes;
    Arcs arcs;
  };
  const Case cases[] = {
      {{1, 3, 6, 1, 4, 1, 7431, 1, 1, 1, 0}, tag::kObjectId, "", {1}},
      {{1, 3, 6, 1, 4, 1, 7431, 1, 1, 2, 0}, tag::kGauge32, "", {}},
      {{1, 3, 6, 1, 4, 1, 7431, 1, 1, 3, 0}, tag::kOctetString, "wxyz", {}},
      {{1, 3, 6, 1, 4, 1, 7431, 1, 4, 4, 1, 4, 0}, tag::kOctetString, "wxyz", {}},
      {{1, 3, 6, 1, 4, 1, 7431, 1, 5, 7, 1, 4, 0}, tag::kInteger, "", {}},
      {{1, 3, 6, 1, 4, 1, 6352, 1, 2, 3, 1, 1, 16, 0}, tag::kOctetString, "wxyz", {}},
      {{1, 3, 6, 1, 4, 1, 6352, 1, 2, 4, 1, 1, 2, 1, 3, 0}, tag::kIpAddress, "wxyz", {}},
      {{1, 3, 6, 1, 4, 1, 6352, 1, 2, 4, 1, 2, 2, 1, 6, 0}, tag::kInteger, "", {}},
      {{1, 3, 6, 1, 2, 1, 10, 23, 1, 1, 2, 1, 4, 0}, tag::kOctetString, "wxyz", {}},
      {{1, 3, 6, 1, 2, 1, 10, 23, 1, 1, 2, 1, 6, 0}, tag::kInteger, "", {}},
  };
  // A failure names both the instance and the view, so an object left out of just one view can be
  // told apart.
  for (uint32_t view : {kFullView, kDefaultReadView}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(mibtest::dotted(c.instance) + " view " + std::to_string(view));
      Binding binding = mibtest::getOne(c.instance, view);
      EXPECT_EQ(binding.tag, c.tag);
      // Holds for the string and identifier cases too, whose number field stays 0; their value is
      // in bytes or arcs.
      EXPECT_EQ(binding.number, 0u);
      EXPECT_EQ(binding.bytes, c.bytes);
      EXPECT_EQ(binding.arcs, c.arcs);
    }
  }
}

TEST_F(AuxiliaryObjectsTest, PlaceholdersHaveNoOtherInstanceAndCannotBeWritten) {
  // Three ways to miss the single instance: no instance arc at all, instance 1 in place of 0, and
  // an extra arc after the 0.
  const Arcs names[] = {
      {1, 3, 6, 1, 4, 1, 7431, 1, 1, 3},
      {1, 3, 6, 1, 4, 1, 7431, 1, 4, 4, 1, 4, 1},  // column-like, still a scalar
      {1, 3, 6, 1, 4, 1, 6352, 1, 2, 3, 1, 1, 11, 0, 0},
  };
  for (const Arcs& name : names) {
    SCOPED_TRACE(mibtest::dotted(name));
    EXPECT_EQ(get({name}).bindings[0].tag, tag::kNoSuchInstance);
  }
  const Arcs integer = {1, 3, 6, 1, 4, 1, 6352, 1, 2, 3, 1, 1, 11, 0};
  // Accepts whichever error the engine reports; only a write that succeeds fails the test.
  EXPECT_NE(mibtest::set({{integer, intValue(1)}}).errorStatus, errorStatus::noError);
}

}  // namespace
}  // namespace otnsim
