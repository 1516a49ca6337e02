#pragma once
// ASCII character classes and case mapping, for the grammars whose digits and names are ASCII only.

namespace tarnwick::text {

constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

// 'A' to 'Z' become 'a' to 'z'; every other byte is kept.
constexpr char toAsciiLower(char c) { return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace tarnwick::text
