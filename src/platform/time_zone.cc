#include "platform/time_zone.h"

#include <date/tz.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/environment.h"

namespace tarnwick::platform {
namespace {

using std::chrono::sys_seconds;

class FixedUtcZone final : public TimeZone {
 public:
  OffsetPeriod periodAt(sys_seconds) const override {
    return {std::chrono::seconds{0}, sys_seconds::min(), sys_seconds::max()};
  }
  std::string_view name() const override { return "UTC"; }
};

// A zone of the database. Its offset periods are read once into a table, neighbours with the same offset
// joined, so that finding the period of an instant is a look at the period found last (searches step
// through time, so that is mostly the right one) or else a binary search over a few hundred instants,
// rather than a database query. Instants outside the table ask the database.
class DatabaseZone final : public TimeZone {
 public:
  explicit DatabaseZone(const date::time_zone* zone) : zone_(zone) {
    // From before the earliest instant a clock can show to well past the last rule the database lists.
    constexpr sys_seconds kFrom = date::sys_days{date::year{1600} / 1 / 1};
    constexpr sys_seconds kTo = date::sys_days{date::year{2400} / 1 / 1};
    sys_seconds at = kFrom;
    while (at < kTo) {
      const date::sys_info info = zone_->get_info(at);
      if (info.end <= at) break;
      if (offsets_.empty() || offsets_.back() != info.offset) {
        starts_.push_back(info.begin);
        offsets_.push_back(info.offset);
      }
      tableEnd_ = info.end;
      at = info.end;
    }
  }

  OffsetPeriod periodAt(sys_seconds instant) const override {
    if (starts_.empty() || instant < starts_.front() || instant >= tableEnd_) {
      const date::sys_info info = zone_->get_info(instant);
      return {info.offset, info.begin, info.end};
    }
    // The table never changes after construction; the hint is only a guess, so a relaxed access suffices.
    std::size_t index = lastIndex_.load(std::memory_order_relaxed);
    if (!(starts_[index] <= instant && endOf(index) > instant)) {
      const auto next = std::upper_bound(starts_.begin(), starts_.end(), instant);
      index = static_cast<std::size_t>(next - starts_.begin()) - 1;
      lastIndex_.store(index, std::memory_order_relaxed);
    }
    return {offsets_[index], starts_[index], endOf(index)};
  }

  std::string_view name() const override { return zone_->name(); }

 private:
  sys_seconds endOf(std::size_t index) const {
    return index + 1 < starts_.size() ? starts_[index + 1] : tableEnd_;
  }

  const date::time_zone* zone_;
  std::vector<sys_seconds> starts_;
  std::vector<std::chrono::seconds> offsets_;
  sys_seconds tableEnd_;
  mutable std::atomic<std::size_t> lastIndex_{0};
};

// The zone, its file read (the database loads a zone's file on first use and throws if it cannot).
const date::time_zone* loadedZone(const date::time_zone* zone) {
  zone->get_info(sys_seconds{});
  return zone;
}

// Resolves the machine's zone on first use; until then it is only a promise.
class LazyLocalZone final : public TimeZone {
 public:
  OffsetPeriod periodAt(sys_seconds instant) const override { return resolved().periodAt(instant); }
  std::string_view name() const override { return resolved().name(); }

 private:
  const TimeZone& resolved() const {
    std::call_once(once_, [this] { zone_ = resolve(); });
    return *zone_;
  }

  static const TimeZone* resolve() {
    std::optional<std::string> tz = environmentVariable("TZ");
    if (!tz) {
      try {
        return new DatabaseZone(loadedZone(date::current_zone()));
      } catch (const std::exception&) {
        return &utcZone();
      }
    }
    std::string_view name = *tz;
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    if (name.empty()) return &utcZone();
    const TimeZone* zone = findIanaZone(name);
    return zone != nullptr ? zone : &utcZone();
  }

  mutable std::once_flag once_;
  mutable const TimeZone* zone_ = nullptr;
};

}  // namespace

const TimeZone& utcZone() {
  static const FixedUtcZone* const zone = new FixedUtcZone();
  return *zone;
}

const TimeZone& localZone() {
  static const LazyLocalZone* const zone = new LazyLocalZone();
  return *zone;
}

const TimeZone* findIanaZone(std::string_view name) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  try {
    // A zone whose file cannot be read is refused here rather than failing in the middle of a search.
    const date::time_zone* zone = loadedZone(date::locate_zone(name));
    // One wrapper per database zone, kept for the life of the process.
    static auto* const wrappers = new std::vector<std::unique_ptr<DatabaseZone>>();
    for (const auto& wrapper : *wrappers) {
      if (wrapper->name() == zone->name()) return wrapper.get();
    }
    wrappers->push_back(std::make_unique<DatabaseZone>(zone));
    return wrappers->back().get();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace tarnwick::platform
