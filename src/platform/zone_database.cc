#include "platform/zone_database.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "platform/zone_source.h"
#include "time/tzif.h"

namespace tarnwick::platform {
namespace {

using std::chrono::sys_seconds;
using time::OffsetPeriod;
using time::TimeZone;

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

  // An empty name, a name no zone has, or data that cannot be read all mean UTC.
  static const TimeZone* resolve() {
    MachineZoneSetting setting = machineZoneSetting();
    if (setting.data) {
      std::optional<time::TzifData> data = time::parseTzif(*setting.data);
      if (!data) return &time::utcZone();
      return time::compiledZone(std::move(setting.name), std::move(*data)).release();
    }
    if (setting.name.empty()) return &time::utcZone();
    const TimeZone* zone = findIanaZone(setting.name);
    return zone != nullptr ? zone : &time::utcZone();
  }

  mutable std::once_flag once_;
  mutable const TimeZone* zone_ = nullptr;
};

}  // namespace

const TimeZone& localZone() {
  static const LazyLocalZone* const zone = new LazyLocalZone();
  return *zone;
}

const TimeZone* findIanaZone(std::string_view name) {
  // One answer per name, found once and kept for the life of the process: a zone, or that there is none
  // (a configuration may name the same unknown zone many times).
  struct ZoneCache {
    Mutex mutex;
    std::map<std::string, std::unique_ptr<const TimeZone>, std::less<>> zones GUARDED_BY(mutex);
  };
  static ZoneCache* const cache = new ZoneCache();
  MutexLock lock(cache->mutex);
  if (const auto found = cache->zones.find(name); found != cache->zones.end()) return found->second.get();
  std::unique_ptr<const TimeZone> zone;
  if (const std::optional<std::string> bytes = compiledZoneData(name)) {
    if (std::optional<time::TzifData> data = time::parseTzif(*bytes)) {
      zone = time::compiledZone(std::string(name), std::move(*data));
    }
  }
  return cache->zones.emplace(std::string(name), std::move(zone)).first->second.get();
}

std::vector<std::string> ianaZoneNames() {
  std::vector<std::string> names = compiledZoneNames();
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tarnwick::platform
