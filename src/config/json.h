#pragma once
// The JSON reader of the configuration file. Strict JSON: one value with nothing but JSON white space
// after it; no byte-order mark, comments, trailing commas, NaN, Infinity or leading zeros. Texts come out
// as valid UTF-8 (an invalid byte or a lone surrogate escape becomes U+FFFD), numbers as doubles.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace tarnwick::config {

struct JsonMember;

// One value of a JSON document. A tree owns its children; it can be moved but not copied, and a
// deep tree is taken apart without deep recursion.
class JsonValue {
 public:
  enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject };
  using Array = std::vector<JsonValue>;
  // Sorted by name in byte order; each name occurs once.
  using Object = std::vector<JsonMember>;

  JsonValue() = default;  // null
  static JsonValue boolean(bool value);
  static JsonValue number(double value);
  static JsonValue string(std::string value);
  static JsonValue array(Array elements);
  // The members may come in any order; of members with the same name the last one given stays.
  static JsonValue object(Object members);

  JsonValue(JsonValue&& other) noexcept = default;
  JsonValue& operator=(JsonValue&& other) noexcept = default;
  JsonValue(const JsonValue&) = delete;
  JsonValue& operator=(const JsonValue&) = delete;
  ~JsonValue();

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isNull() const { return kind() == Kind::kNull; }
  bool isBoolean() const { return kind() == Kind::kBoolean; }
  bool isNumber() const { return kind() == Kind::kNumber; }
  bool isString() const { return kind() == Kind::kString; }
  bool isArray() const { return kind() == Kind::kArray; }
  bool isObject() const { return kind() == Kind::kObject; }

  // Each accessor requires the value to be of its kind.
  bool asBoolean() const { return std::get<bool>(value_); }
  double asNumber() const { return std::get<double>(value_); }
  const std::string& asString() const { return std::get<std::string>(value_); }
  const Array& asArray() const { return std::get<Array>(value_); }
  const Object& asObject() const { return std::get<Object>(value_); }

  // The value of the member with exactly this name; nullptr when there is none or this is no object.
  const JsonValue* find(std::string_view name) const;

 private:
  bool hasChildren() const;
  void moveChildrenInto(std::vector<JsonValue>& out);

  // The order of the alternatives follows Kind.
  std::variant<std::monostate, bool, double, std::string, Array, Object> value_;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// How the reader treats member names.
enum class MemberNames {
  kAsWritten,
  // Names of the top object, and of every object reached from it through objects only, are lowered
  // (Unicode simple lowercase); objects inside lists keep their names as written. Names that become
  // equal count as one name given twice: the later in the file wins.
  kLoweredOutsideLists,
};

// Deeper documents are refused, so that no input can exhaust memory or stack through nesting alone.
inline constexpr std::size_t kMaxJsonNesting = 10000;

// What a value is, as a message names a value it does not show: "null", "true", "false", "a number",
// "a text", "a list" or "an object".
std::string_view describeKind(const JsonValue& value);

// How an error tells where the reading stopped: by the byte offset alone ("at offset 21"), or by the line
// and column first ("at line 2, column 5 (offset 21)"), for a person who looks for the place in an editor.
enum class ErrorPlace { kOffset, kLineAndColumn };

// Reads one JSON document. Of members with the same name in one object the later one counts.
std::expected<JsonValue, platform::Error> parseJson(std::string_view bytes,
                                                    MemberNames names = MemberNames::kAsWritten,
                                                    ErrorPlace place = ErrorPlace::kOffset);

// The line and the column, both from 1, of the byte at `offset` of `bytes` (or of the end, past it). A line
// ends after each "\n"; the column counts characters, not bytes, as an editor shows them: each UTF-8
// sequence before the offset on its line is one, and so is each byte of no valid sequence.
struct TextPlace {
  std::size_t line = 1;
  std::size_t column = 1;

  friend bool operator==(const TextPlace&, const TextPlace&) = default;
};
TextPlace placeOf(std::string_view bytes, std::size_t offset);

}  // namespace tarnwick::config
