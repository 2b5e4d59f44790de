// JSON documents as the control API reads them: the nesting limit, found
// while parsing, and member lookups that hand back the member itself.
#include "control/json.h"

#include <gtest/gtest.h>

#include <string>

namespace otnsim {
namespace {

// `levels` arrays, one inside the other, inside {"faults": ...}: the whole
// document nests levels + 1 deep.
std::string nestedArrays(size_t levels) {
  return "{\"faults\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
}

std::string nestedObjects(size_t levels) {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += "{\"a\":";
  return text + "1" + std::string(levels, '}');
}

TEST(JsonTest, NestingIsRefusedPastTheLimitWhileParsing) {
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"arrays at the limit", nestedArrays(kMaxJsonDepth - 1), true},
      {"arrays one past", nestedArrays(kMaxJsonDepth), false},
      {"objects at the limit", nestedObjects(kMaxJsonDepth), true},
      {"objects one past", nestedObjects(kMaxJsonDepth + 1), false},
      {"100,000 arrays", nestedArrays(100'000), false},
      {"100,000 objects", nestedObjects(100'000), false},
      // Too deep and never closed: the depth is what is reported.
      {"100,000 open arrays", std::string(100'000, '['), false},
      // Too deep once, then shallow again.
      {"deep inside", "[" + std::string(32, '[') + std::string(32, ']') + ", 1]", false},
      // The limit is on depth, not on size.
      {"many shallow", "[" + std::string(30'000, ' ') + "[[1]],[[2]],[[3]]]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json out;
    std::string error;
    const bool parsed = parseJson(c.text, &out, &error);
    EXPECT_EQ(parsed, c.accepted) << error;
    if (!c.accepted) {
      EXPECT_NE(error.find("deeper than 32"), std::string::npos) << error;
      EXPECT_TRUE(out.is_null());
    }
  }
}

TEST(JsonTest, SyntaxErrorsStillSayWhere) {
  Json out;
  std::string error;
  EXPECT_FALSE(parseJson(R"({"a": [1, 2})", &out, &error));
  EXPECT_NE(error.find("malformed JSON"), std::string::npos) << error;
  EXPECT_EQ(error.find("deeper"), std::string::npos) << error;
}

TEST(JsonTest, MemberIsTheMemberItselfOrNothing) {
  Json doc;
  std::string error;
  ASSERT_TRUE(parseJson(R"({"faults": [["x"]], "n": 1})", &doc, &error)) << error;
  const Json* faults = member(doc, "faults");
  ASSERT_NE(faults, nullptr);
  EXPECT_EQ(faults, &doc["faults"]) << "no copy";
  EXPECT_EQ(member(doc, "absent"), nullptr);
  EXPECT_EQ(member(doc, "Faults"), nullptr);
  EXPECT_EQ(member(*faults, "0"), nullptr) << "an array has no members";
  EXPECT_EQ(member(Json(), "faults"), nullptr);
  EXPECT_EQ(member(Json("faults"), "faults"), nullptr);
}

}  // namespace
}  // namespace otnsim
