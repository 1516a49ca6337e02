// Feeds the reader truncated, mutated and random inputs. Besides not crashing or hanging, every accepted
// document must hold only valid UTF-8 texts and objects with sorted, unique names, and lowering names
// must never change whether a document is accepted.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/json.h"
#include "text/utf8.h"

namespace tarnwick::config {
namespace {

// Each entry is a list or object with nothing after its closing bracket, so each shorter prefix is
// unclosed and must be refused. A bare number would not do here: 12 cut to 1 is still valid. The
// entry with \x escapes is no raw literal, because those escapes have to become real bytes.
const std::vector<std::string> kCorpus = {
    R"({"app": {"model": "s", "exec_mode": "bash", "crontab_cmd": [
        {"Cmd": "echo hello", "Crontab": "*/10 * * * * *"}, {"cmd": "ls", "CRONTAB": "@every 1h"}]}})",
    R"([null, true, false, 0, -0.5e-3, 12E+4, "", "\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00\ud800"])",
    R"({"a": {"b": {"c": [[[{"d": "\u4e2d\u6587"}]]]}}, "A": 1, "a": 2})",
    "{\"bytes\": \"\xE4\xB8\xAD \xFF \xED\xA0\x80 \xF0\x9F\x98\x80\"}",
    R"([1.7976931348623157e308, 4.9e-324, 1e-400, 123456789012345678901234567890])",
    "[[[[[[[[[[{}]]]]]]]]]]",
};

// The properties every accepted document has.
void expectWellFormed(const JsonValue& value, const std::string& input) {
  // An explicit stack replaces recursion, so the walk itself uses no call depth on nested input.
  // The pointers lead into the value, which must stay unchanged during the walk.
  std::vector<const JsonValue*> pending{&value};
  while (!pending.empty()) {
    const JsonValue* current = pending.back();
    pending.pop_back();
    if (current->isString()) {
      EXPECT_TRUE(text::isValidUtf8(current->asString())) << input;
    } else if (current->isArray()) {
      for (const JsonValue& element : current->asArray()) pending.push_back(&element);
    } else if (current->isObject()) {
      const JsonValue::Object& members = current->asObject();
      for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_TRUE(text::isValidUtf8(members[i].name)) << input;
        if (i > 0) {
          // Strictly less covers both rules at once: equal neighbours would be a duplicate name,
          // greater ones a broken order.
          EXPECT_LT(members[i - 1].name, members[i].name) << input;
        }
        pending.push_back(&members[i].value);
      }
    }
  }
}

// Parses in both name modes and checks what any outcome must satisfy; true when accepted.
bool checkInput(const std::string& input) {
  const auto asWritten = parseJson(input);
  // Only acceptance is compared, not content: lowering may merge members, as with "A" and "a" in
  // the third corpus document.
  const auto lowered = parseJson(input, MemberNames::kLoweredOutsideLists);
  EXPECT_EQ(asWritten.has_value(), lowered.has_value()) << input;
  if (asWritten) expectWellFormed(*asWritten, input);
  if (lowered) expectWellFormed(*lowered, input);
  if (!asWritten) {
    EXPECT_FALSE(asWritten.error().text.empty()) << input;
  }
  return asWritten.has_value();
}

TEST(JsonFuzzTest, EveryTruncationOfAContainerDocumentIsRefused) {
  for (const std::string& document : kCorpus) {
    ASSERT_TRUE(checkInput(document)) << document;
    // The length starts at 0, so the empty input is covered, and stops one byte short of the whole
    // document.
    for (std::size_t length = 0; length < document.size(); ++length) {
      EXPECT_FALSE(checkInput(document.substr(0, length))) << document.substr(0, length);
    }
  }
}

TEST(JsonFuzzTest, MutatedDocumentsNeverCrash) {
  // A fixed seed repeats the same inputs on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(20240917);
  const std::string tokens = "{}[],:\"\\u0123456789abcdefABCDEF.eE+-tnrul \t\n\r\x80\xBF\xC3\xED\xF0\xFF";
  // The bound must be at least 1, since bound - 1 would wrap around at 0.
  const auto pick = [&](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string input = kCorpus[pick(kCorpus.size())];
    const std::size_t mutations = 1 + pick(4);
    // An erase can leave the input empty, and then there is no position left to pick.
    for (std::size_t m = 0; m < mutations && !input.empty(); ++m) {
      const std::size_t at = pick(input.size());
      // Three bytes in four come from the JSON-like tokens, to get past the first characters of
      // the grammar; the rest may be any byte, NUL included.
      const char byte = pick(4) == 0 ? static_cast<char>(pick(256)) : tokens[pick(tokens.size())];
      switch (pick(4)) {
        case 0:
          input[at] = byte;
          break;
        case 1:
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), byte);
          break;
        case 2:
          // Asks for 1 to 8 bytes; erase stops at the end of the string.
          input.erase(at, 1 + pick(8));
          break;
        default:
          // Doubles a run of up to 16 bytes in place, which can repeat brackets, commas or parts
          // of a character.
          input.insert(at, input.substr(at, 1 + pick(16)));
          break;
      }
    }
    accepted += checkInput(input) ? 1 : 0;
  }
  // Some mutations (inside a text, say) leave a valid document: both outcomes are exercised.
  EXPECT_GT(accepted, 0);
}

TEST(JsonFuzzTest, RandomTokenSoupNeverCrashes) {
  std::mt19937 random(77);
  const std::vector<std::string> pieces = {
      "{", "}", "[", "]", ",", ":",    "\"",   "\"a\"", "\\u", "\\ud800", "\\udc00", "\\",
      "1", "-", "0", ".", "e", "true", "null", "fals",  " ",   "\xFF",    "\xE4\xB8"};
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 60)(random);
    for (std::size_t i = 0; i < length; ++i) {
      input += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
    // The result is dropped because either outcome is fine here; checkInput makes the assertions
    // itself.
    checkInput(input);
  }
}

}  // namespace
}  // namespace tarnwick::config
