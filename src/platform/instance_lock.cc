#include "platform/instance_lock.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "time/time_text.h"

namespace tarnwick::platform {
namespace {

constexpr int kHolderReads = 20;
constexpr std::chrono::milliseconds kHolderReadPause{5};

std::optional<std::uint64_t> processIdOnFirstLine(std::string_view content) {
  const std::size_t lineEnd = content.find('\n');
  if (lineEnd == std::string_view::npos || lineEnd == 0) return std::nullopt;
  std::uint64_t processId = 0;
  const char* end = content.data() + lineEnd;
  const auto [stop, error] = std::from_chars(content.data(), end, processId);
  if (error != std::errc() || stop != end) return std::nullopt;
  return processId;
}

// The number of `digits` digits at the start of `text`, which is consumed.
std::optional<int> numberAt(std::string_view& text, std::size_t digits) {
  int value = 0;
  if (text.size() < digits) return std::nullopt;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + digits, value);
  if (error != std::errc() || stop != text.data() + digits) return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

bool separatorAt(std::string_view& text, char separator) {
  if (!text.starts_with(separator)) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<std::chrono::sys_seconds> lockFileStart(std::string_view content) {
  constexpr std::string_view kStarted = "\nstarted ";
  const std::size_t at = content.find(kStarted);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view text = content.substr(at + kStarted.size());
  const auto year = numberAt(text, 4);
  const bool dash1 = separatorAt(text, '-');
  const auto month = numberAt(text, 2);
  const bool dash2 = separatorAt(text, '-');
  const auto day = numberAt(text, 2);
  const bool space = separatorAt(text, ' ');
  const auto hour = numberAt(text, 2);
  const bool colon1 = separatorAt(text, ':');
  const auto minute = numberAt(text, 2);
  const bool colon2 = separatorAt(text, ':');
  const auto second = numberAt(text, 2);
  if (!year || !month || !day || !hour || !minute || !second || !dash1 || !dash2 || !space || !colon1 ||
      !colon2 || !text.starts_with(" +0000")) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date} + std::chrono::hours{*hour} + std::chrono::minutes{*minute} +
         std::chrono::seconds{*second};
}

std::string lockFileContent(std::uint64_t processId, WallTime startedAt) {
  char started[time::kTimeTextCapacity];
  char* startedEnd = time::writeZonedDateTime(started, std::chrono::floor<std::chrono::seconds>(startedAt),
                                              std::chrono::seconds::zero());
  return std::to_string(processId) + "\nstarted " + std::string(started, startedEnd) + "\n";
}

HeldByAnother lockHolderReadWith(const std::function<std::string()>& readContent) {
  for (int read = 1;; ++read) {
    if (const auto processId = processIdOnFirstLine(readContent())) return {processId};
    if (read == kHolderReads) return {std::nullopt};
    std::this_thread::sleep_for(kHolderReadPause);
  }
}

}  // namespace tarnwick::platform
