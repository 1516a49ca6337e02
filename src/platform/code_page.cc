/*
 * Turns a POSIX locale name into a code page by cutting the name apart and searching one of two
 * small tables. Names are normalized before the search, so the keys of both tables must be written
 * in lower case without '-' or '_', or they would never match.
 */
#include "platform/code_page.h"

#include <string>

namespace tarnwick::platform {
namespace {

// Lower-case ASCII with '-' and '_' dropped, so that "Shift_JIS", "shift-jis" and "SHIFTJIS" agree.
std::string normalizedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

struct NamedCodePage {
  std::string_view name;  // normalized
  std::uint32_t codePage;
};

constexpr NamedCodePage kCharsets[] = {
    {"gb2312", 936},    {"gbk", 936},  {"gb18030", 936},  {"euccn", 936},   {"big5", 950},
    {"big5hkscs", 950}, {"sjis", 932}, {"shiftjis", 932}, {"eucjp", 51932}, {"euckr", 949},
};

constexpr NamedCodePage kLanguageDefaults[] = {
    {"zhcn", 936}, {"zhtw", 950}, {"zhhk", 950}, {"jajp", 51932}, {"kokr", 949},
};

std::uint32_t lookUp(std::string_view name, const auto& table) {
  const std::string normalized = normalizedName(name);
  for (const NamedCodePage& entry : table) {
    if (entry.name == normalized) return entry.codePage;
  }
  // 0 stands for "not in the table", so no entry may use it as its code page.
  return 0;
}

}  // namespace

std::uint32_t codePageOfLocale(std::string_view locale) {
  // The modifier goes first, so that "ja_JP.eucJP@euro" leaves "eucJP" after the dot, which
  // normalizes to "eucjp" and gives 51932. Without an '@' the name stays whole.
  locale = locale.substr(0, locale.find('@'));
  const std::size_t dot = locale.find('.');
  // A character set settles the result even when it is unknown: "zh_CN.UTF-8" gives 0 and does not
  // fall back to the 936 of "zhcn".
  if (dot != std::string_view::npos) return lookUp(locale.substr(dot + 1), kCharsets);
  return lookUp(locale, kLanguageDefaults);
}

}  // namespace tarnwick::platform
