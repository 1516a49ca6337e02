#include "platform/time_zone.h"

#include <date/tz.h>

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

class DatabaseZone final : public TimeZone {
 public:
  explicit DatabaseZone(const date::time_zone* zone) : zone_(zone) {}
  OffsetPeriod periodAt(sys_seconds instant) const override {
    const date::sys_info info = zone_->get_info(instant);
    return {info.offset, info.begin, info.end};
  }
  std::string_view name() const override { return zone_->name(); }

 private:
  const date::time_zone* zone_;
};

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
        return new DatabaseZone(date::current_zone());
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
    const date::time_zone* zone = date::locate_zone(name);
    // The database reads a zone's file on first use: read it now, so that a zone that cannot be loaded is
    // refused here rather than failing in the middle of a search.
    zone->get_info(std::chrono::sys_seconds{});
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
