// tarnwick: runs shell commands on cron schedules until the user enters a line, or as a service.

#include "app/main_flow.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  tarnwick::app::runProgram(tarnwick::platform::commandLineArguments(argc, argv));
}
