#include "tasks/run_controls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace tarnwick::tasks {
namespace {

using Kind = config::RunControlSetting::Kind;

config::CrontabCmdList withControls(config::RunControlSetting timeout, config::RunControlSetting overlap) {
  return {"echo", "* * * * *", std::move(timeout), std::move(overlap)};
}

config::CrontabCmdList withOverlap(config::RunControlSetting overlap) {
  return withControls({}, std::move(overlap));
}

TEST(RunControls, OverlapIsAllowUnlessSkipIsAsked) {
  for (const config::RunControlSetting& allowing :
       {config::RunControlSetting{}, config::RunControlSetting{Kind::kText, ""},
        config::RunControlSetting{Kind::kText, "allow"}}) {
    const auto controls = readRunControls(withOverlap(allowing));
    ASSERT_TRUE(controls.has_value()) << allowing.text;
    EXPECT_FALSE(controls->skipWhileRunning);
    EXPECT_EQ(describeRunControls(*controls), "");
  }
  const auto skipping = readRunControls(withOverlap({Kind::kText, "skip"}));
  ASSERT_TRUE(skipping.has_value());
  EXPECT_TRUE(skipping->skipWhileRunning);
  EXPECT_EQ(describeRunControls(*skipping), "(overlap skip)");
}

TEST(RunControls, AnyOtherValueRefusesTheTaskNamingKeyAndValue) {
  const struct {
    config::RunControlSetting overlap;
    const char* refusal;
  } cases[] = {
      {{Kind::kText, "Skip"}, R"(invalid Overlap "Skip": expected "allow" or "skip")"},
      {{Kind::kText, " skip"}, R"(invalid Overlap " skip": expected "allow" or "skip")"},
      {{Kind::kText, "forbid"}, R"(invalid Overlap "forbid": expected "allow" or "skip")"},
      {{Kind::kOther, "a number"}, R"(invalid Overlap a number: expected "allow" or "skip")"},
      {{Kind::kOther, "true"}, R"(invalid Overlap true: expected "allow" or "skip")"},
  };
  for (const auto& c : cases) {
    const auto controls = readRunControls(withOverlap(c.overlap));
    ASSERT_FALSE(controls.has_value()) << c.refusal;
    EXPECT_EQ(controls.error(), c.refusal);
  }
}

TEST(RunControls, TimeoutIsADurationAsEveryAcceptsItLongerThanZero) {
  const struct {
    config::RunControlSetting timeout;
    std::optional<std::chrono::nanoseconds> limit;
  } accepted[] = {
      {{}, std::nullopt},
      {{Kind::kText, ""}, std::nullopt},
      {{Kind::kText, "90s"}, std::chrono::seconds{90}},
      {{Kind::kText, "1h30m"}, std::chrono::minutes{90}},
      {{Kind::kText, "2.5m"}, std::chrono::seconds{150}},
      {{Kind::kText, "1ns"}, std::chrono::nanoseconds{1}},
  };
  for (const auto& c : accepted) {
    const auto controls = readRunControls(withControls(c.timeout, {}));
    ASSERT_TRUE(controls.has_value()) << c.timeout.text;
    EXPECT_EQ(controls->timeout, c.limit) << c.timeout.text;
  }
  const auto both = readRunControls(withControls({Kind::kText, "10m"}, {Kind::kText, "skip"}));
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(describeRunControls(*both), "(timeout 10m, overlap skip)");
  EXPECT_EQ(describeRunControls(*readRunControls(withControls({Kind::kText, "1h30m"}, {}))),
            "(timeout 1h30m)");
}

TEST(RunControls, ABadTimeoutRefusesTheTaskNamingKeyAndValue) {
  const struct {
    config::RunControlSetting timeout;
    const char* refusal;
  } cases[] = {
      {{Kind::kText, "0s"}, R"(invalid Timeout "0s": expected a duration longer than zero)"},
      {{Kind::kText, "-5m"}, R"(invalid Timeout "-5m": expected a duration longer than zero)"},
      {{Kind::kOther, "a number"},
       R"(invalid Timeout a number: expected a duration such as "90s" or "1h30m")"},
      {{Kind::kOther, "true"}, R"(invalid Timeout true: expected a duration such as "90s" or "1h30m")"},
  };
  for (const auto& c : cases) {
    const auto controls = readRunControls(withControls(c.timeout, {}));
    ASSERT_FALSE(controls.has_value()) << c.refusal;
    EXPECT_EQ(controls.error(), c.refusal);
  }
  // A text the duration parser refuses carries the parser's reason.
  const auto unreadable = readRunControls(withControls({Kind::kText, "soon"}, {}));
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(unreadable.error().starts_with(R"(invalid Timeout "soon": )")) << unreadable.error();
}

// CatchUp is "none" unless "once" is asked for; any other value refuses the task, naming key and value.
TEST(RunControls, CatchUpIsNoneOrOnce) {
  const struct {
    config::RunControlSetting catchUp;
    bool once;
    const char* refusal;  // empty when accepted
  } cases[] = {
      {{}, false, ""},
      {{Kind::kText, ""}, false, ""},
      {{Kind::kText, "none"}, false, ""},
      {{Kind::kText, "once"}, true, ""},
      {{Kind::kText, "Once"}, false, R"(invalid CatchUp "Once": expected "none" or "once")"},
      {{Kind::kText, "always"}, false, R"(invalid CatchUp "always": expected "none" or "once")"},
      {{Kind::kOther, "true"}, false, R"(invalid CatchUp true: expected "none" or "once")"},
  };
  for (const auto& c : cases) {
    config::CrontabCmdList definition{"echo", "* * * * *", {}, {}, c.catchUp};
    const auto controls = readRunControls(definition);
    SCOPED_TRACE(c.catchUp.text);
    if (*c.refusal != '\0') {
      ASSERT_FALSE(controls.has_value());
      EXPECT_EQ(controls.error(), c.refusal);
      continue;
    }
    ASSERT_TRUE(controls.has_value()) << controls.error();
    EXPECT_EQ(controls->catchUpOnce, c.once);
    EXPECT_EQ(describeRunControls(*controls), c.once ? "(catch-up once)" : "");
  }
}

}  // namespace
}  // namespace tarnwick::tasks
