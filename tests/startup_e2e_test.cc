#include <gtest/gtest.h>

#include "e2e_support.h"

namespace tarnwick::e2e {
namespace {

const std::string kStartupMessage = "程序已启动，请不要关闭终端\n";
const std::string kPrompt = "输入任意键退出\n";

TEST(StartupTest, EndsWithStatusZeroWhenInputEnds) {
  TemporaryDirectory directory;
  directory.write("config.json", "{}");
  const RunResult result = runBinary(TARNWICK_BINARY, directory.path());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(result.standardOutput.starts_with(kStartupMessage));
  EXPECT_TRUE(result.standardOutput.ends_with(kPrompt));
  EXPECT_EQ(result.standardError, "");
}

}  // namespace
}  // namespace tarnwick::e2e
