// tarnwick: runs shell commands on cron schedules until the user enters a line.
// Command-line arguments are ignored.

#include "app/main_flow.h"

int main() { tarnwick::app::runProgram(); }
