#include "config/json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include "text/ascii.h"
#include "text/lowercase.h"
#include "text/utf8.h"

namespace tarnwick::config {

JsonValue JsonValue::boolean(bool value) {
  JsonValue result;
  result.value_ = value;
  return result;
}

JsonValue JsonValue::number(double value) {
  JsonValue result;
  result.value_ = value;
  return result;
}

JsonValue JsonValue::string(std::string value) {
  JsonValue result;
  result.value_ = std::move(value);
  return result;
}

JsonValue JsonValue::array(Array elements) {
  JsonValue result;
  result.value_ = std::move(elements);
  return result;
}

JsonValue JsonValue::object(Object members) {
  // A stable sort keeps members of equal names in the order given, so the last of each run is the one
  // given last.
  std::ranges::stable_sort(members, {}, &JsonMember::name);
  auto kept = members.begin();
  for (auto it = members.begin(); it != members.end(); ++it) {
    const auto next = std::next(it);
    if (next != members.end() && next->name == it->name) continue;
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  members.erase(kept, members.end());
  JsonValue result;
  result.value_ = std::move(members);
  return result;
}

JsonValue::~JsonValue() {
  // The children are detached level by level onto a work list, so that even the deepest accepted
  // document is destroyed without one stack frame per level.
  if (!hasChildren()) return;
  std::vector<JsonValue> pending;
  moveChildrenInto(pending);
  while (!pending.empty()) {
    JsonValue next = std::move(pending.back());
    pending.pop_back();
    next.moveChildrenInto(pending);
  }
}

bool JsonValue::hasChildren() const {
  if (const auto* elements = std::get_if<Array>(&value_)) return !elements->empty();
  if (const auto* members = std::get_if<Object>(&value_)) return !members->empty();
  return false;
}

void JsonValue::moveChildrenInto(std::vector<JsonValue>& out) {
  if (auto* elements = std::get_if<Array>(&value_)) {
    for (JsonValue& element : *elements) {
      if (element.hasChildren()) out.push_back(std::move(element));
    }
    elements->clear();
  } else if (auto* members = std::get_if<Object>(&value_)) {
    for (JsonMember& member : *members) {
      if (member.value.hasChildren()) out.push_back(std::move(member.value));
    }
    members->clear();
  }
}

const JsonValue* JsonValue::find(std::string_view name) const {
  const auto* members = std::get_if<Object>(&value_);
  if (members == nullptr) return nullptr;
  const auto found = std::ranges::lower_bound(*members, name, {},
                                              [](const JsonMember& m) -> std::string_view { return m.name; });
  return (found != members->end() && found->name == name) ? &found->value : nullptr;
}

namespace {

bool isJsonWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Names that are already lower-case ASCII (the usual case) are kept without a second pass.
std::string lowerName(std::string name) {
  const bool alreadyLower = std::ranges::none_of(
      name, [](char c) { return static_cast<unsigned char>(c) >= 0x80 || text::isAsciiUpper(c); });
  if (alreadyLower) return name;
  return text::lowerUtf8(name);
}

// Decides, for a number that the conversion found out of range, whether it is too large (and not just
// too close to zero). Its magnitude is at least 1 exactly when the decimal exponent of its first
// non-zero digit is not negative. `digits` is the number without sign and exponent.
bool overflows(std::string_view digits, std::string_view exponentText) {
  const std::size_t point = digits.find('.');
  const std::size_t integerLength = point == std::string_view::npos ? digits.size() : point;
  const std::size_t first = digits.find_first_not_of("0.");
  if (first == std::string_view::npos) return false;
  const std::int64_t firstPosition = first < integerLength
                                         ? static_cast<std::int64_t>(integerLength - 1 - first)
                                         : -static_cast<std::int64_t>(first - integerLength);
  // The written exponent saturates far beyond the length of any input, where the outcome is settled.
  constexpr std::int64_t kSaturation = 1'000'000'000'000'000;
  std::int64_t exponent = 0;
  for (char c : exponentText) {
    if (text::isAsciiDigit(c)) exponent = std::min(kSaturation, exponent * 10 + (c - '0'));
  }
  if (exponentText.find('-') != std::string_view::npos) exponent = -exponent;
  return firstPosition + exponent >= 0;
}

class Parser {
 public:
  Parser(std::string_view input, MemberNames names, ErrorPlace place)
      : input_(input), names_(names), place_(place) {}

  std::expected<JsonValue, platform::Error> parseDocument() {
    lowerNext_ = names_ == MemberNames::kLoweredOutsideLists;
    for (;;) {
      auto value = beginValue();
      if (!value) return std::unexpected(std::move(value.error()));
      if (!*value) continue;  // a container opened; its first value follows
      auto document = finishValue(std::move(**value));
      if (!document) return std::unexpected(std::move(document.error()));
      if (*document) return std::move(**document);
    }
  }

 private:
  bool atEnd() const { return position_ >= input_.size(); }

  void skipWhiteSpace() {
    while (!atEnd() && isJsonWhiteSpace(input_[position_])) ++position_;
  }

  std::unexpected<platform::Error> fail(std::string_view what) const {
    const std::string offset = std::to_string(position_);
    if (place_ == ErrorPlace::kOffset)
      return std::unexpected(platform::Error{"json: " + std::string(what) + " at offset " + offset});
    const TextPlace place = placeOf(input_, position_);
    return std::unexpected(platform::Error{"json: " + std::string(what) + " at line " +
                                           std::to_string(place.line) + ", column " +
                                           std::to_string(place.column) + " (offset " + offset + ")"});
  }

  // Reads the beginning of a value: a scalar or an empty container, given back whole, or the opening of a
  // container whose first value follows, which gives nothing.
  std::expected<std::optional<JsonValue>, platform::Error> beginValue() {
    skipWhiteSpace();
    if (atEnd()) return fail("unexpected end of input, expecting a value");
    const char first = input_[position_];
    if (first != '{' && first != '[') {
      auto scalar = parseScalar();
      if (!scalar) return std::unexpected(std::move(scalar.error()));
      return std::move(*scalar);
    }
    if (open_.size() == kMaxJsonNesting) return fail("nesting deeper than the limit");
    ++position_;
    const bool isObject = first == '{';
    skipWhiteSpace();
    if (!atEnd() && input_[position_] == (isObject ? '}' : ']')) {
      ++position_;
      return isObject ? JsonValue::object({}) : JsonValue::array({});
    }
    open_.push_back(Frame{isObject, lowerNext_ && isObject, {}, {}});
    if (isObject) {
      if (auto started = startMember(open_.back().members, open_.back().lowerNames); !started)
        return std::unexpected(std::move(started.error()));
    }
    lowerNext_ = open_.back().lowerNames;
    return std::nullopt;
  }

  // Hands a complete value to its container, closing every container that ends after it. Gives the whole
  // document once the outermost value is complete, and nothing while another value follows.
  std::expected<std::optional<JsonValue>, platform::Error> finishValue(JsonValue value) {
    for (;;) {
      if (open_.empty()) {
        skipWhiteSpace();
        if (!atEnd()) return fail("unexpected data after the value");
        return value;
      }
      Frame& frame = open_.back();
      if (frame.isObject) {
        frame.members.back().value = std::move(value);
      } else {
        frame.elements.push_back(std::move(value));
      }
      skipWhiteSpace();
      if (atEnd())
        return fail(frame.isObject ? "unexpected end of input in an object"
                                   : "unexpected end of input in a list");
      const char next = input_[position_++];
      if (next == ',') {
        if (frame.isObject) {
          if (auto started = startMember(frame.members, frame.lowerNames); !started)
            return std::unexpected(std::move(started.error()));
        }
        lowerNext_ = frame.lowerNames;
        return std::nullopt;
      }
      if (next != (frame.isObject ? '}' : ']')) {
        --position_;
        return fail(frame.isObject ? "expecting ',' or '}'" : "expecting ',' or ']'");
      }
      value = frame.isObject ? JsonValue::object(std::move(frame.members))
                             : JsonValue::array(std::move(frame.elements));
      open_.pop_back();
    }
  }

  // Reads a member name and its ':' and opens the member; its value follows.
  std::expected<void, platform::Error> startMember(JsonValue::Object& members, bool lower) {
    skipWhiteSpace();
    if (atEnd() || input_[position_] != '"') return fail("expecting a member name");
    auto name = parseString();
    if (!name) return std::unexpected(std::move(name.error()));
    skipWhiteSpace();
    if (atEnd() || input_[position_] != ':') return fail("expecting ':' after a member name");
    ++position_;
    members.push_back(JsonMember{lower ? lowerName(std::move(*name)) : std::move(*name), JsonValue()});
    return {};
  }

  std::expected<JsonValue, platform::Error> parseScalar() {
    const char first = input_[position_];
    if (first == '"') {
      auto text = parseString();
      if (!text) return std::unexpected(std::move(text.error()));
      return JsonValue::string(std::move(*text));
    }
    if (first == '-' || text::isAsciiDigit(first)) return parseNumber();
    if (consumeLiteral("true")) return JsonValue::boolean(true);
    if (consumeLiteral("false")) return JsonValue::boolean(false);
    if (consumeLiteral("null")) return JsonValue();
    return fail("unexpected character, expecting a value");
  }

  bool consumeLiteral(std::string_view literal) {
    if (input_.substr(position_, literal.size()) != literal) return false;
    position_ += literal.size();
    return true;
  }

  std::expected<JsonValue, platform::Error> parseNumber() {
    const std::size_t start = position_;
    if (input_[position_] == '-') ++position_;
    const std::size_t digitsStart = position_;
    const auto skipDigits = [&] {
      const std::size_t before = position_;
      while (!atEnd() && text::isAsciiDigit(input_[position_])) ++position_;
      return position_ > before;
    };
    if (!atEnd() && input_[position_] == '0') {
      ++position_;
    } else if (!skipDigits()) {
      return fail("invalid number");
    }
    if (!atEnd() && input_[position_] == '.') {
      ++position_;
      if (!skipDigits()) return fail("invalid number: digits expected after '.'");
    }
    const std::size_t digitsEnd = position_;
    if (!atEnd() && (input_[position_] == 'e' || input_[position_] == 'E')) {
      ++position_;
      if (!atEnd() && (input_[position_] == '+' || input_[position_] == '-')) ++position_;
      if (!skipDigits()) return fail("invalid number: digits expected in the exponent");
    }
    double value = 0;
    const auto [end, status] = std::from_chars(input_.data() + start, input_.data() + position_, value);
    if (status == std::errc::result_out_of_range) {
      const std::string_view digits = input_.substr(digitsStart, digitsEnd - digitsStart);
      const std::string_view exponent = input_.substr(digitsEnd, position_ - digitsEnd);
      if (overflows(digits, exponent)) return fail("number beyond the range of a 64-bit float");
      // Too close to zero for any double: it rounds to zero of its sign.
      value = input_[start] == '-' ? -0.0 : 0.0;
    } else if (status != std::errc() || end != input_.data() + position_) {
      return fail("invalid number");
    }
    return JsonValue::number(value);
  }

  // Reads a quoted text starting at its '"'.
  std::expected<std::string, platform::Error> parseString() {
    ++position_;
    std::string out;
    for (;;) {
      const std::size_t plainStart = position_;
      while (!atEnd()) {
        const auto byte = static_cast<unsigned char>(input_[position_]);
        if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') break;
        ++position_;
      }
      out.append(input_.substr(plainStart, position_ - plainStart));
      if (atEnd()) return fail("unterminated text");
      const auto byte = static_cast<unsigned char>(input_[position_]);
      if (byte == '"') {
        ++position_;
        return out;
      }
      if (byte == '\\') {
        if (auto escaped = parseEscape(out); !escaped) return std::unexpected(std::move(escaped.error()));
      } else if (byte < 0x20) {
        return fail("control character in a text");
      } else {
        const text::DecodedCodePoint decoded = text::decodeUtf8At(input_, position_);
        if (decoded.valid) {
          out.append(input_.substr(position_, decoded.length));
        } else {
          text::appendUtf8(out, text::kReplacementCharacter);
        }
        position_ += decoded.length;
      }
    }
  }

  // Reads four hex digits at `at`; none when they are not there.
  std::optional<char32_t> hexUnitAt(std::size_t at) const {
    if (at + 4 > input_.size()) return std::nullopt;
    char32_t unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const int digit = hexDigitValue(input_[i]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return unit;
  }

  // Reads one escape starting at its backslash and appends what it stands for.
  std::expected<void, platform::Error> parseEscape(std::string& out) {
    ++position_;
    if (atEnd()) return fail("unterminated text");
    const char kind = input_[position_++];
    if (kind != 'u') {
      constexpr std::string_view kEscaped = "\"\\/bfnrt";
      constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
      const std::size_t index = kEscaped.find(kind);
      if (index == std::string_view::npos) {
        --position_;
        return fail("invalid escape in a text");
      }
      out += kMeant[index];
      return {};
    }
    const std::optional<char32_t> unit = hexUnitAt(position_);
    if (!unit) return fail("invalid \\u escape in a text");
    position_ += 4;
    if (isHighSurrogate(*unit) && input_.substr(position_, 2) == "\\u") {
      const std::optional<char32_t> low = hexUnitAt(position_ + 2);
      if (low && isLowSurrogate(*low)) {
        position_ += 6;
        text::appendUtf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
        return {};
      }
    }
    // A surrogate without its partner becomes U+FFFD; appendUtf8 maps it so.
    text::appendUtf8(out, *unit);
    return {};
  }

  // A container under construction; the nesting lives here rather than on the call stack.
  struct Frame {
    bool isObject;
    bool lowerNames;  // whether this object's member names are lowered
    JsonValue::Array elements;
    JsonValue::Object members;
  };

  std::string_view input_;
  MemberNames names_;
  ErrorPlace place_;
  std::size_t position_ = 0;
  std::vector<Frame> open_;
  bool lowerNext_ = false;  // whether the next value, if an object, has its member names lowered
};

}  // namespace

std::string_view describeKind(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::kNull:
      return "null";
    case JsonValue::Kind::kBoolean:
      return value.asBoolean() ? "true" : "false";
    case JsonValue::Kind::kNumber:
      return "a number";
    case JsonValue::Kind::kString:
      return "a text";
    case JsonValue::Kind::kArray:
      return "a list";
    case JsonValue::Kind::kObject:
      break;
  }
  return "an object";
}

std::expected<JsonValue, platform::Error> parseJson(std::string_view bytes, MemberNames names,
                                                    ErrorPlace place) {
  return Parser(bytes, names, place).parseDocument();
}

TextPlace placeOf(std::string_view bytes, std::size_t offset) {
  const std::size_t end = std::min(offset, bytes.size());
  const std::size_t lastBreak = bytes.substr(0, end).rfind('\n');
  const std::size_t lineStart = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
  TextPlace place;
  place.line = 1 + static_cast<std::size_t>(std::ranges::count(bytes.substr(0, lineStart), '\n'));
  for (std::size_t at = lineStart; at < end; at += text::decodeUtf8At(bytes, at).length) ++place.column;
  return place;
}

}  // namespace tarnwick::config
