#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/process_group_testing.h"

namespace tarnwick::testing {
namespace {

struct ProcessStat {
  char state = 0;
  pid_t group = 0;
};

// The state and group of a process from its stat line, "PID (NAME) STATE PPID PGRP ...": the fields after
// the last ')', since NAME may hold anything. None when the process is gone.
bool readStat(const std::filesystem::path& directory, ProcessStat& stat) {
  std::ifstream file(directory / "stat");
  std::string line;
  if (!std::getline(file, line) || line.rfind(')') == std::string::npos) return false;
  std::istringstream fields(line.substr(line.rfind(')') + 1));
  pid_t parent = 0;
  return static_cast<bool>(fields >> stat.state >> parent >> stat.group);
}

bool ended(char state) { return state == 'Z' || state == 'X'; }

}  // namespace

std::vector<std::string> liveGroupMembers(pid_t group) {
  std::vector<std::string> members;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    ProcessStat stat;
    if (readStat(entry.path(), stat) && stat.group == group && !ended(stat.state)) {
      members.push_back(entry.path().filename().string() + " " + stat.state);
    }
  }
  return members;
}

bool processIsLive(pid_t process) {
  ProcessStat stat;
  return readStat("/proc/" + std::to_string(process), stat) && !ended(stat.state);
}

}  // namespace tarnwick::testing
