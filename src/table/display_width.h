#pragma once
// The display width of text: how many columns of a character console it takes. Most characters take
// one column, East Asian wide and fullwidth characters two, controls, format characters and a fixed
// list of combining marks none; characters of ambiguous width take two only in East Asian mode.
// A grapheme cluster is drawn as one unit and takes the width of its first visible code point.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::table {

enum class EastAsianMode : bool { kOff, kOn };

// The environment variable that overrides what the console's code page says.
inline constexpr char kEastAsianOverrideVariable[] = "TARNWICK_EAST_ASIAN";

// Decides the process-wide East Asian mode; called once at start-up, before any other thread runs.
// The override variable wins when it is set to a non-empty value; otherwise the code page decides.
void initEastAsianMode();

// The process-wide mode: off until initEastAsianMode() has run.
EastAsianMode eastAsianMode();

// The mode an override value asks for: on for exactly "1", off for any other non-empty value, and
// none when the variable is unset or empty, leaving the decision to the code page.
std::optional<EastAsianMode> eastAsianModeFromOverride(const std::optional<std::string>& value);

// On for the code pages of Japanese, Simplified Chinese, Korean and Traditional Chinese consoles.
EastAsianMode eastAsianModeForCodePage(std::uint32_t codePage);

// Columns taken by one code point on its own: 0, 1 or 2.
std::size_t codePointWidth(char32_t codePoint, EastAsianMode mode);

// Columns taken by UTF-8 text; each byte that begins no valid sequence counts as U+FFFD.
std::size_t displayWidth(std::string_view text, EastAsianMode mode);
std::size_t displayWidth(std::string_view text);  // in the process-wide mode

}  // namespace tarnwick::table
