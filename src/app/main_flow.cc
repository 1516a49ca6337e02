#include "app/main_flow.h"

#include "config/config.h"
#include "logging/logger.h"
#include "platform/console.h"
#include "platform/process_end.h"
#include "table/display_width.h"

namespace tarnwick::app {

inline constexpr char kStartupMessage[] = "程序已启动，请不要关闭终端\n";
inline constexpr char kPrompt[] = "输入任意键退出\n";

void runProgram() {
  table::initEastAsianMode();
  platform::installInterruptHandling();
  logging::initLog();
  config::initConfig();
  platform::writeStandardOutput(kStartupMessage);
  platform::writeStandardOutput(kPrompt);
  platform::waitForInputLine();
  platform::endProcess(0);
}

}  // namespace tarnwick::app
