#include "config/key_lookup.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::config {
namespace {

// What a lookup found: the text of a text, the kind of anything else, or "none".
std::string describe(const JsonValue* value) {
  if (value == nullptr) return "none";
  switch (value->kind()) {
    case JsonValue::Kind::kString:
      return "\"" + value->asString() + "\"";
    case JsonValue::Kind::kObject:
      return "object";
    case JsonValue::Kind::kArray:
      return "list";
    default:
      return "other";
  }
}

TEST(KeyLookupTest, FollowsTheLongestPrefixCaseInsensitively) {
  struct Case {
    const char* document;
    const char* keyPath;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"app": {"model": "s"}})", "app.model", "\"s\""},
      {R"({"APP": {"Model": "s"}})", "app.model", "\"s\""},
      {R"({"app": {"model": "s"}})", "App.MODEL", "\"s\""},
      {R"({"app": {"model": "s"}})", "app", "object"},
      {R"({"app": {"crontab_cmd": []}})", "app.crontab_cmd", "list"},
      // A member literally named with the dotted path comes first ...
      {R"({"app.model": "flat", "app": {"model": "nested"}})", "app.model", "\"flat\""},
      {R"({"app": {"model": "nested"}, "App.Model": "flat"})", "app.model", "\"flat\""},
      // ... unless it is null, which counts as absent.
      {R"({"app.model": null, "app": {"model": "nested"}})", "app.model", "\"nested\""},
      {R"({"a.b": {"c": "longer"}, "a": {"b": {"c": "shorter"}}})", "a.b.c", "\"longer\""},
      // When the rest of the path is missing below the longest match, shorter runs are tried.
      {R"({"a.b": {"z": "x"}, "a": {"b": {"c": "found"}}})", "a.b.c", "\"found\""},
      {R"({"a.b": "text", "a": {"b": {"c": "found"}}})", "a.b.c", "\"found\""},
      {R"({"a": {"b.c": "inner dotted"}})", "a.b.c", "\"inner dotted\""},
      {R"({"\u00c4PP": {"\u03a3": "unicode"}})", "\xC3\xA4pp.\xCF\x83", "\"unicode\""},
      {R"({"\u00c4PP": {"\u03a3": "unicode"}})", "\xC3\x84PP.\xCE\xA3", "\"unicode\""},
      {R"({"app": {"model": null}})", "app.model", "none"},
      {R"({"app": "text"})", "app.model", "none"},
      {R"({"app": {"model": "s"}})", "app.model.x", "none"},
      {R"({"app": {"model": "s"}})", "model", "none"},
      {R"({"app": {"list": [{"x": "in list"}]}})", "app.list.x", "none"},
      {R"({"": {"": "empty names"}})", ".", "\"empty names\""},
      {R"({})", "app.model", "none"},
      {"null", "app.model", "none"},
  };
  for (const Case& c : cases) {
    const auto root = parseJson(c.document, MemberNames::kLoweredOutsideLists);
    ASSERT_TRUE(root.has_value()) << c.document;
    EXPECT_EQ(describe(lookupIn(*root, c.keyPath)), c.expected) << c.document << " / " << c.keyPath;
  }
}

}  // namespace
}  // namespace tarnwick::config
