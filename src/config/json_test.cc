/*
 * Pins down the reader's contract with tables of inputs: what it accepts, the values it yields and
 * the wording of its errors. Most tests parse a literal and then walk the result with find() and
 * the typed accessors, or compare member names in stored order through memberNames. The later
 * tests cover rules that act together: the last duplicate wins, members are sorted by bytes, and
 * lowering stops at lists. The final one drives the nesting limit from both sides and then moves
 * and destroys the deepest tree.
 */
#include "config/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarnwick::config {
namespace {

// The replacement character U+FFFD in UTF-8, which decoding puts in place of whatever is not valid
// text.
const std::string kFffd = "\xEF\xBF\xBD";

// Names of the members in their stored order.
std::vector<std::string> memberNames(const JsonValue& object) {
  std::vector<std::string> names;
  for (const JsonMember& member : object.asObject()) names.push_back(member.name);
  return names;
}

TEST(JsonTest, ReadsEveryKindOfValue) {
  // The blanks around the braces belong to the case: white space is allowed before and after the
  // root value. The number is -12.5 times 10, so -125.
  const auto parsed = parseJson(R"( {"n": null, "t": true, "f": false, "num": -12.5e1,
      "s": "x", "list": [1, [], {}], "obj": {"inner": "y"}} )");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
  const JsonValue& root = *parsed;
  ASSERT_TRUE(root.isObject());
  EXPECT_TRUE(root.find("n")->isNull());
  EXPECT_TRUE(root.find("t")->asBoolean());
  EXPECT_FALSE(root.find("f")->asBoolean());
  EXPECT_EQ(root.find("num")->asNumber(), -125.0);
  EXPECT_EQ(root.find("s")->asString(), "x");
  const JsonValue::Array& list = root.find("list")->asArray();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].asNumber(), 1.0);
  EXPECT_TRUE(list[1].isArray() && list[1].asArray().empty());
  EXPECT_TRUE(list[2].isObject() && list[2].asObject().empty());
  EXPECT_EQ(root.find("obj")->find("inner")->asString(), "y");
  EXPECT_EQ(root.find("missing"), nullptr);
  EXPECT_EQ(root.find("s")->find("x"), nullptr);  // a text has no members
}

TEST(JsonTest, RefusesWhatStrictJsonRefuses) {
  const std::string deepUnclosed(100000, '[');
  // Plain C strings end at the first NUL, so inputs holding a NUL byte are tested separately
  // below. Among the numbers, 1.7976931348623159e308 lies just far enough above the largest double
  // to round to infinity, while the same digits ending in 57 are accepted in
  // ReadsNumbersAsDoubles.
  const char* const cases[] = {
      "",
      "   ",
      "\xEF\xBB\xBF{}",  // byte-order mark
      "{} // comment",
      "/* comment */ {}",
      "[1,]",
      "{\"a\":1,}",
      "[,]",
      "{,}",
      "NaN",
      "Infinity",
      "-Infinity",
      "01",
      "-01",
      "00",
      "1.",
      ".5",
      "+1",
      "1e",
      "1e+",
      "-",
      "0x10",
      "1e309",
      "-1e309",
      "1.7976931348623159e308",
      "1e99999999999999999999999",
      "tru",
      "nulll",
      "True",
      "'text'",
      "\"unterminated",
      "\"tab\tinside\"",
      "\"line\nfeed\"",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"\\",
      "{\"a\" 1}",
      "{\"a\":}",
      "{1:2}",
      "{\"a\":1 \"b\":2}",
      "[1 2]",
      "[1}",
      "{\"a\":1]",
      "{} {}",
      "{}x",
      "\f{}",        // form feed is no JSON white space
      "{}\xC2\xA0",  // nor is a no-break space
  };
  for (const char* input : cases) {
    EXPECT_FALSE(parseJson(input).has_value()) << "accepted: " << input;
  }
  // The explicit length keeps the NUL in the input. Without it the string would end early and
  // become "{}", which is valid.
  EXPECT_FALSE(parseJson(std::string("{}\0", 3)).has_value());
  EXPECT_FALSE(parseJson(std::string("\0{}", 3)).has_value());
  const std::string zeros(400, '0');
  EXPECT_FALSE(parseJson("1" + zeros).has_value());  // 1e400
  // Many unclosed brackets must end in a refusal, not in an exhausted call stack.
  EXPECT_FALSE(parseJson(deepUnclosed).has_value());
}

// An error names the place where reading stopped by line and column when asked: lines counted from 1 at
// each line feed, columns in characters (a CJK character, an invalid byte and a carriage return are one
// each); by default by its byte offset alone.
TEST(JsonTest, AnErrorTellsItsLineAndColumnWhenAsked) {
  struct Case {
    std::string input;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "json: unexpected end of input, expecting a value at line 1, column 1 (offset 0)"},
      {"{\"a\": 1,}", "json: expecting a member name at line 1, column 9 (offset 8)"},
      {"{\n  \"a\": 1\n  \"b\": 2}", "json: expecting ',' or '}' at line 3, column 3 (offset 13)"},
      {"{\"名字\": 1 x}", "json: expecting ',' or '}' at line 1, column 10 (offset 13)"},
      {"[\"\xFF\", \r x]", "json: unexpected character, expecting a value at line 1, column 9 (offset 8)"},
      {"[1,\r\n\n", "json: unexpected end of input, expecting a value at line 3, column 1 (offset 6)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto parsed = parseJson(c.input, MemberNames::kAsWritten, ErrorPlace::kLineAndColumn);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().text, c.error);
  }
  // The same input as the second case above, now with the default arguments: the message ends in
  // the offset alone.
  EXPECT_EQ(parseJson("{\n  \"a\": 1\n  \"b\": 2}").error().text, "json: expecting ',' or '}' at offset 13");
}

TEST(JsonTest, ReadsNumbersAsDoubles) {
  const std::string zeros(400, '0');
  struct Case {
    std::string input;
    double expected;
  };
  // The long inputs show that the exponent alone does not decide the range. A 1 with 400 zeros and
  // e-395 is 1e400 times 1e-395, hence 1e5. With 800 zeros after the point, the 1 stands for
  // 1e-801, and e100 lifts it only to 1e-701, which rounds to zero. 9007199254740993 is 2^53 + 1,
  // halfway between two doubles, and rounds to the even one below.
  const Case cases[] = {
      {"0", 0.0},
      {"-0", -0.0},
      {"7", 7.0},
      {"1.5e3", 1500.0},
      {"1E-2", 0.01},
      {"2e+2", 200.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9e-324", 4.9e-324},  // the smallest subnormal
      {"1e-400", 0.0},         // too small for a double: rounds to zero
      {"-1e-400", -0.0},
      {"1e-99999999999999999999999", 0.0},
      {"1" + zeros + "e-395", 1e5},
      {"0." + zeros + zeros + "1e100", 0.0},  // a positive exponent can still underflow
      {"9007199254740993", 9007199254740992.0},
  };
  for (const Case& c : cases) {
    const auto parsed = parseJson(c.input);
    ASSERT_TRUE(parsed.has_value()) << c.input << ": " << parsed.error().text;
    EXPECT_EQ(parsed->asNumber(), c.expected) << c.input;
    // -0.0 == 0.0 holds, so the comparison above cannot tell the two zeros apart; the sign bit
    // can.
    EXPECT_EQ(std::signbit(parsed->asNumber()), std::signbit(c.expected)) << c.input;
  }
  // A negative exponent can still overflow.
  EXPECT_FALSE(parseJson("1" + zeros + "e-50").has_value());
}

TEST(JsonTest, DecodesTextsToValidUtf8) {
  struct Case {
    std::string input;  // the JSON text literal
    std::string expected;
  };
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u4E2D")", "A\xC3\xA9\xE4\xB8\xAD"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // surrogate pair
      {R"("\ud800")", kFffd},                     // lone high surrogate
      {R"("\udc00x")", kFffd + "x"},              // lone low surrogate
      {R"("\ud800\u0041")", kFffd + "A"},         // high surrogate followed by no low one
      {R"("\ud800\ud83d\ude00")", kFffd + "\xF0\x9F\x98\x80"},
      {R"("\ude00\ud83d")", kFffd + kFffd},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"<a> & \xE4\xB8\xAD\"", "<a> & \xE4\xB8\xAD"},  // valid bytes stay as they are
      {"\"a\xFF"
       "b\"",
       "a" + kFffd + "b"},                          // one U+FFFD per invalid byte
      {"\"\xE4\xBD\"", kFffd + kFffd},              // sequence cut by the closing quote
      {"\"\xC0\xAF\"", kFffd + kFffd},              // overlong
      {"\"\xE0\x80\xAF\"", kFffd + kFffd + kFffd},  // overlong in three bytes
      {"\"\xE0\x9F\xBF\"", kFffd + kFffd + kFffd},  // U+07FF in three bytes: still overlong
      {"\"\xED\xA0\x80\"", kFffd + kFffd + kFffd},  // encoded surrogate
  };
  for (const Case& c : cases) {
    const auto parsed = parseJson(c.input);
    ASSERT_TRUE(parsed.has_value()) << c.input << ": " << parsed.error().text;
    EXPECT_EQ(parsed->asString(), c.expected) << c.input;
  }
  // Member names go through the same decoding as texts: the invalid byte is replaced and the
  // escape resolved.
  const auto name = parseJson("{\"\xFFk\\u00e9\":1}");
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(memberNames(*name), std::vector<std::string>{kFffd + "k\xC3\xA9"});
}

TEST(JsonTest, LaterDuplicateMemberWinsAndMembersAreSortedByBytes) {
  // Uppercase B (0x42) sorts before a (0x61), and é comes last because its first byte is 0xC3. The
  // later "a" replaces the earlier number entirely, although it is of another kind.
  const auto parsed = parseJson(R"({"b": 1, "a": 2, "B": 3, "b": 4, "a": {"x": 5}, "\u00e9": 6})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(memberNames(*parsed), (std::vector<std::string>{"B", "a", "b", "\xC3\xA9"}));
  EXPECT_EQ(parsed->find("b")->asNumber(), 4.0);
  EXPECT_EQ(parsed->find("B")->asNumber(), 3.0);
  const JsonValue* a = parsed->find("a");
  ASSERT_TRUE(a != nullptr && a->isObject());
  EXPECT_EQ(a->find("x")->asNumber(), 5.0);

  // The same holds for objects built in code.
  JsonValue::Object members;
  members.push_back({"k", JsonValue::number(1)});
  members.push_back({"j", JsonValue::string("j")});
  members.push_back({"k", JsonValue::number(2)});
  // Members may be handed over unsorted and with duplicates. The second k replaces the first, so 2
  // remains.
  const JsonValue object = JsonValue::object(std::move(members));
  EXPECT_EQ(memberNames(object), (std::vector<std::string>{"j", "k"}));
  EXPECT_EQ(object.find("k")->asNumber(), 2.0);
}

TEST(JsonTest, LowersNamesOutsideListsOnly) {
  // Lowering follows objects from the root and ends at the first list. "Deep" therefore keeps its
  // case although its direct parent is an object, because a list lies further up. The escaped name
  // shows that lowering reaches beyond ASCII: U+00C4 and U+03A3 become U+00E4 and U+03C3.
  const auto parsed = parseJson(
      R"({"APP": {"Model": "s", "\u00c4\u03a3": 1, "List": [{"Cmd": "c", "Inner": {"Deep": 1}}]},
          "Top": [[{"X": 1}]]})",
      MemberNames::kLoweredOutsideLists);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
  EXPECT_EQ(memberNames(*parsed), (std::vector<std::string>{"app", "top"}));
  const JsonValue& app = *parsed->find("app");
  EXPECT_EQ(memberNames(app), (std::vector<std::string>{"list", "model", "\xC3\xA4\xCF\x83"}));
  const JsonValue& element = app.find("list")->asArray()[0];
  EXPECT_EQ(memberNames(element), (std::vector<std::string>{"Cmd", "Inner"}));
  EXPECT_EQ(memberNames(*element.find("Inner")), std::vector<std::string>{"Deep"});
  EXPECT_EQ(memberNames(parsed->find("top")->asArray()[0].asArray()[0]), std::vector<std::string>{"X"});

  // Without lowering every name stays as written.
  const auto asWritten = parseJson(R"({"APP": {"Model": 1}})");
  ASSERT_TRUE(asWritten.has_value());
  EXPECT_EQ(memberNames(*asWritten), std::vector<std::string>{"APP"});
}

TEST(JsonTest, NamesEqualAfterLoweringKeepTheLaterInTheFile) {
  struct Case {
    std::string input;
    double expected;
  };
  // File order must decide, not the byte order of the names as written. In the third case sorting
  // the original names would give MODEL, Model, model and leave 2, but Model comes last in the
  // file, so 3 is right.
  const Case cases[] = {
      {R"({"Model": 1, "model": 2})", 2},
      {R"({"model": 1, "MODEL": 2})", 2},
      {R"({"MODEL": 1, "model": 2, "Model": 3})", 3},
      {R"({"Model": 1, "model": 2, "model": 3, "mODEL": 4, "model": 5})", 5},
  };
  for (const Case& c : cases) {
    const auto parsed = parseJson(c.input, MemberNames::kLoweredOutsideLists);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(memberNames(*parsed), std::vector<std::string>{"model"}) << c.input;
    EXPECT_EQ(parsed->find("model")->asNumber(), c.expected) << c.input;
  }
}

TEST(JsonTest, NestingIsBoundedAndDeepTreesNeedNoDeepRecursion) {
  const auto nestedLists = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // Depth 2 gives {"A":{"A":1}}: the number inside is no container and adds no level. The
  // uppercase name gives lowering work at each level.
  const auto nestedObjects = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"A\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
  };
  // The limit itself is still accepted and one more level is refused, for lists and objects alike.
  EXPECT_TRUE(parseJson(nestedLists(kMaxJsonNesting)).has_value());
  EXPECT_FALSE(parseJson(nestedLists(kMaxJsonNesting + 1)).has_value());
  EXPECT_TRUE(parseJson(nestedObjects(kMaxJsonNesting), MemberNames::kLoweredOutsideLists).has_value());
  EXPECT_FALSE(parseJson(nestedObjects(kMaxJsonNesting + 1)).has_value());
  EXPECT_FALSE(parseJson(std::string(1000000, '[')).has_value());

  // Deepest accepted tree, then moved and destroyed: reaches the innermost value through find().
  auto deep = parseJson(nestedObjects(kMaxJsonNesting), MemberNames::kLoweredOutsideLists);
  ASSERT_TRUE(deep.has_value());
  const JsonValue* value = &*deep;
  // One step per level, by the lowered name, ends at the number 1 inside the innermost object.
  for (std::size_t i = 0; i < kMaxJsonNesting; ++i) value = value->find("a");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->asNumber(), 1.0);
  JsonValue moved = std::move(*deep);
  // Assigning a null value releases the whole tree here, so trouble with destroying deep nesting
  // would show at this line.
  moved = JsonValue();
  EXPECT_TRUE(moved.isNull());
}

}  // namespace
}  // namespace tarnwick::config
