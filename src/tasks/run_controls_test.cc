#include "tasks/run_controls.h"

#include <gtest/gtest.h>

namespace tarnwick::tasks {
namespace {

using Kind = config::RunControlSetting::Kind;

config::CrontabCmdList withOverlap(config::RunControlSetting overlap) {
  return {"echo", "* * * * *", std::move(overlap)};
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

}  // namespace
}  // namespace tarnwick::tasks
