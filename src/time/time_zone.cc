#include "time/time_zone.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace tarnwick::time {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

class FixedUtcZone final : public TimeZone {
 public:
  OffsetPeriod periodAt(sys_seconds) const override {
    return {std::chrono::seconds{0}, sys_seconds::min(), sys_seconds::max()};
  }
  std::string_view name() const override { return "UTC"; }
};

// A zone read from its compiled file. Up to the last transition its offsets sit in a table, neighbours
// with the same offset joined (a change of name or of daylight-saving flag alone is no change of offset);
// from there on the file's rule gives them. Finding the period of an instant in the table is a look at the
// period found last (searches step through time, so that is mostly the right one) or else a binary search.
class CompiledZone final : public TimeZone {
 public:
  CompiledZone(std::string name, TzifData data) : name_(std::move(name)), rule_(std::move(data.rule)) {
    // With a rule, the file's table ends at its last transition, where the rule takes over.
    std::size_t tableTransitions = data.transitions.size();
    if (rule_ && tableTransitions > 0) {
      --tableTransitions;
      ruleFrom_ = data.transitions.back();
    } else if (rule_) {
      ruleFrom_ = sys_seconds::min();
    }
    if (ruleFrom_ > sys_seconds::min()) {
      starts_.push_back(sys_seconds::min());
      offsets_.push_back(data.offsetBefore);
    }
    for (std::size_t i = 0; i < tableTransitions; ++i) {
      if (offsets_.back() == data.offsetsAfter[i]) continue;
      starts_.push_back(data.transitions[i]);
      offsets_.push_back(data.offsetsAfter[i]);
    }
    // The last period of the table may run on into the rule's first one.
    if (rule_ && !offsets_.empty()) {
      const PosixTzRule::Span first = rule_->spanAt(ruleFrom_);
      lastTableEnd_ = first.offset == offsets_.back() ? first.end.value_or(sys_seconds::max()) : ruleFrom_;
    }
  }

  OffsetPeriod periodAt(sys_seconds instant) const override {
    if (!rule_ || instant < ruleFrom_) return tablePeriodAt(instant);
    // Working a period out of the rule takes the switches of five years. A thread mostly asks one zone
    // about instants close together (a search, a listing), so it keeps the period it worked out last.
    struct LastRulePeriod {
      const CompiledZone* zone = nullptr;
      OffsetPeriod period;
    };
    thread_local LastRulePeriod last;
    if (last.zone == this && last.period.begin <= instant && instant < last.period.end) return last.period;

    const PosixTzRule::Span span = rule_->spanAt(instant);
    OffsetPeriod period{span.offset, std::max(span.begin.value_or(ruleFrom_), ruleFrom_),
                        span.end.value_or(sys_seconds::max())};
    // The period may have begun in the table.
    if (period.begin == ruleFrom_ && !offsets_.empty() && offsets_.back() == period.offset) {
      period.begin = starts_.back();
    }
    last = {this, period};
    return period;
  }

  std::string_view name() const override { return name_; }

 private:
  OffsetPeriod tablePeriodAt(sys_seconds instant) const {
    // The table never changes after construction; the hint is only a guess, so a relaxed access suffices.
    std::size_t index = lastIndex_.load(std::memory_order_relaxed);
    if (!(starts_[index] <= instant && tableEndOf(index) > instant)) {
      const auto next = std::upper_bound(starts_.begin(), starts_.end(), instant);
      index = static_cast<std::size_t>(next - starts_.begin()) - 1;
      lastIndex_.store(index, std::memory_order_relaxed);
    }
    return {offsets_[index], starts_[index], tableEndOf(index)};
  }

  sys_seconds tableEndOf(std::size_t index) const {
    return index + 1 < starts_.size() ? starts_[index + 1] : lastTableEnd_;
  }

  std::string name_;
  std::vector<sys_seconds> starts_;  // the first is sys_seconds::min()
  std::vector<seconds> offsets_;
  std::optional<PosixTzRule> rule_;
  sys_seconds ruleFrom_ = sys_seconds::max();      // the table covers everything before
  sys_seconds lastTableEnd_ = sys_seconds::max();  // where the table's last offset ends, in the rule
  mutable std::atomic<std::size_t> lastIndex_{0};
};

}  // namespace

const TimeZone& utcZone() {
  static const FixedUtcZone* const zone = new FixedUtcZone();
  return *zone;
}

std::unique_ptr<const TimeZone> compiledZone(std::string name, TzifData data) {
  return std::make_unique<const CompiledZone>(std::move(name), std::move(data));
}

}  // namespace tarnwick::time
