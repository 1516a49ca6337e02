// A service run by root takes only a configuration that nobody else may change or put in its place: none
// below a folder of another user or in a folder others may write, no link, FIFO, device or folder under the
// configuration's name, and, while it runs, nothing put in place of its folder or of its file. Linux, as
// root: the folders' owners and kinds are made here.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace tarnwick::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string configuration(const std::string& command) {
  return R"({"app":{"model":"s","exec_mode":"bash","reload":true,"crontab_cmd":[{"Cmd":")" + command +
         R"(","Crontab":"* * * * * *"}]}})";
}

// A folder made for a service: root's, mode 0755 whatever the umask.
void makeFolder(const fs::path& path) {
  fs::create_directories(path);
  fs::permissions(path, fs::perms(0755));
}

void writeRootFile(const fs::path& path, const std::string& content) {
  testing::writeWholeFile(path, content);
  fs::permissions(path, fs::perms(0644));
}

std::string refusedByRoot(const std::string& path, const std::string& owner, const std::string& mode) {
  return path + " is owned by " + owner + " with mode " + mode +
         ": a service run by root takes only what root owns and nobody else may write (chown root " + path +
         "; chmod go-w " + path + ")";
}

std::string refusedKind(const std::string& path, const std::string& kind) {
  return path + " is " + kind +
         ": a service run by root reads its configuration only from a regular file (put the file itself in "
         "its place)";
}

std::string userText(uid_t user) {
  const passwd* entry = getpwuid(user);
  return (entry != nullptr ? std::string(entry->pw_name) : std::to_string(user)) + " (uid " +
         std::to_string(user) + ")";
}

bool ranAsRootOnLinux(std::string& why) {
  if (windowsBinaries())
    why = "the Windows service is started by the service control manager";
  else if (geteuid() != 0)
    why = "only a service run by root checks its folders";
  return why.empty();
}

// The scratch folders below /tmp pass the rule themselves: the other tests' services start in them.
TEST(ServiceFolderE2E, ScratchFoldersSitBelowFoldersOnlyRootMayChange) {
  if (std::string why; !ranAsRootOnLinux(why)) GTEST_SKIP() << why;
  const ScratchDirectory folder;
  for (fs::path path = folder.path(); path != path.root_path(); path = path.parent_path()) {
    struct stat status {};
    ASSERT_EQ(lstat(path.c_str(), &status), 0) << path;
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << path;
    EXPECT_EQ(status.st_uid, 0u) << path;
    const bool parent = path != folder.path();
    EXPECT_TRUE((status.st_mode & 022) == 0 || (parent && (status.st_mode & S_ISVTX) != 0))
        << path << " " << std::oct << status.st_mode;
  }
}

// Refused at its start, the service stops with the refusal on standard error and as the log's one record,
// and nothing of the configuration runs; a FIFO without a writer does not hold the start.
TEST(ServiceFolderE2E, TheStartRefusesWhatOthersMayChangeOrSwap) {
  if (std::string why; !ranAsRootOnLinux(why)) GTEST_SKIP() << why;
  const uid_t nobody = 65534;
  struct Case {
    std::string what;
    // Makes the service's folder (BASE/jobs, or BASE/team/jobs) with its configuration; MARKER is the file
    // the configuration's command would make.
    std::function<fs::path(const fs::path& base, const std::string& marker)> prepare;
    std::function<std::string(const fs::path& base)> refusal;
  };
  const auto plainFolder = [](const fs::path& base, const std::string& marker) {
    makeFolder(base / "jobs");
    writeRootFile(base / "jobs/config.json", configuration("touch " + marker));
    return base / "jobs";
  };
  const std::vector<Case> cases = {
      {"a folder above of another user",
       [&](const fs::path& base, const std::string& marker) {
         makeFolder(base / "team/jobs");
         EXPECT_EQ(chown((base / "team").c_str(), nobody, nobody), 0);
         writeRootFile(base / "team/jobs/config.json", configuration("touch " + marker));
         return base / "team/jobs";
       },
       [&](const fs::path& base) {
         return refusedByRoot((base / "team").string(), userText(nobody), "0755");
       }},
      {"a folder others may write",
       [&](const fs::path& base, const std::string& marker) {
         const fs::path folder = plainFolder(base, marker);
         fs::permissions(folder, fs::perms(0777));
         return folder;
       },
       [](const fs::path& base) { return refusedByRoot((base / "jobs").string(), "root (uid 0)", "0777"); }},
      {"a folder its group may not write but others may",
       [&](const fs::path& base, const std::string& marker) {
         const fs::path folder = plainFolder(base, marker);
         fs::permissions(folder, fs::perms(0757));
         return folder;
       },
       [](const fs::path& base) { return refusedByRoot((base / "jobs").string(), "root (uid 0)", "0757"); }},
      {"a link to root's own file",
       [](const fs::path& base, const std::string& marker) {
         makeFolder(base / "jobs");
         writeRootFile(base / "real.json", configuration("touch " + marker));
         fs::create_symlink(base / "real.json", base / "jobs/config.json");
         return base / "jobs";
       },
       [](const fs::path& base) {
         return refusedKind((base / "jobs/config.json").string(), "a symbolic link");
       }},
      {"a FIFO without a writer",
       [](const fs::path& base, const std::string&) {
         makeFolder(base / "jobs");
         EXPECT_EQ(mkfifo((base / "jobs/config.json").c_str(), 0644), 0);
         return base / "jobs";
       },
       [](const fs::path& base) { return refusedKind((base / "jobs/config.json").string(), "a FIFO"); }},
      {"a device",
       [](const fs::path& base, const std::string&) {
         makeFolder(base / "jobs");
         EXPECT_EQ(mknod((base / "jobs/config.json").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
         return base / "jobs";
       },
       [](const fs::path& base) { return refusedKind((base / "jobs/config.json").string(), "a device"); }},
      {"a folder, before a configuration under a later name",
       [](const fs::path& base, const std::string& marker) {
         makeFolder(base / "jobs/config.json");
         writeRootFile(base / "jobs/config.toml", configuration("touch " + marker));
         return base / "jobs";
       },
       [](const fs::path& base) { return refusedKind((base / "jobs/config.json").string(), "a folder"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDirectory base;
    const std::string marker = base / "marker";
    const fs::path folder = c.prepare(base.path(), marker);
    const std::string refusal = c.refusal(base.path());
    RunOptions options;
    options.arguments = {"--service", folder.string()};
    options.timeout = 10000ms;
    const RunResult result = runBinary(tarnwickBinary(), base.path(), options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(result.standardError.starts_with("panic: " + refusal + "\n")) << result.standardError;
    EXPECT_EQ(logMessages(folder), std::vector<std::string>{refusal});
    EXPECT_FALSE(fs::exists(marker));
  }
}

// A user of its own for the test, removed with the object.
class ScratchUser {
 public:
  ScratchUser() : name_("tw" + std::to_string(getpid())) {
    if (std::system(("useradd -M -U -s /usr/sbin/nologin " + name_ + " >/dev/null 2>&1").c_str()) != 0)
      return;
    if (const passwd* entry = getpwnam(name_.c_str())) {
      user_ = entry->pw_uid;
      group_ = entry->pw_gid;
    }
  }
  ~ScratchUser() {
    if (user_) std::system(("userdel -f " + name_ + " >/dev/null 2>&1").c_str());
  }
  ScratchUser(const ScratchUser&) = delete;
  ScratchUser& operator=(const ScratchUser&) = delete;

  bool made() const { return user_.has_value(); }
  uid_t user() const { return *user_; }
  gid_t group() const { return group_; }

  // Runs the shell's `script` as this user, without root's groups; its status.
  int run(const std::string& script) const {
    return std::system(("setpriv --reuid=" + std::to_string(user()) + " --regid=" + std::to_string(group_) +
                        " --clear-groups sh -c '" + script + "'")
                           .c_str());
  }

 private:
  std::string name_;
  std::optional<uid_t> user_;
  gid_t group_ = 0;
};

// The folder above the service's belongs to an ordinary user, who, while it runs, moves the service's folder
// aside and puts one of their own in its place, with a FIFO for its configuration that feeds their command
// and then gives way to a link to one of root's files. The service refuses to start below that user's folder,
// and the command never runs.
TEST(ServiceFolderE2E, AUsersFolderAboveCannotSwapWhatTheServiceRuns) {
  if (std::string why; !ranAsRootOnLinux(why)) GTEST_SKIP() << why;
  if (std::system("command -v useradd >/dev/null && command -v setpriv >/dev/null") != 0) {
    GTEST_SKIP() << "useradd and setpriv are needed to act as another user";
  }
  const ScratchUser attacker;
  if (!attacker.made()) GTEST_SKIP() << "useradd could not make a user";
  const ScratchDirectory base;
  const fs::path team = base.path() / "team";
  makeFolder(team / "jobs");
  ASSERT_EQ(chown(team.c_str(), attacker.user(), attacker.group()), 0);
  writeRootFile(team / "jobs/config.json", configuration("echo fine"));
  const std::string marker = base / "marker";
  writeRootFile(base / "pwned.json", configuration("id > " + marker));

  bool attacked = false;
  const auto attackOnce = [&] {
    if (attacked) return;
    attacked = true;
    const std::string feed = "exec 3>jobs/config.json; cat " + (base / "pwned.json") +
                             " >&3; sleep 2; ln -s /etc/passwd jobs/link; mv -T jobs/link jobs/config.json";
    EXPECT_EQ(attacker.run("cd " + team.string() + " && mv jobs jobs.old && mkdir jobs && mkfifo " +
                           "jobs/config.json && (timeout 6 sh -c \"" + feed + "\" >/dev/null 2>&1 &)"),
              0);
  };
  std::optional<Clock::time_point> attackedAt;
  RunOptions options;
  options.arguments = {"--service", (team / "jobs").string()};
  options.signalToSend = SIGTERM;
  options.timeout = 30000ms;
  options.signalReady = [&] {
    if (logMessages(team / "jobs").empty()) return false;
    attackOnce();
    if (!attackedAt) attackedAt = Clock::now();
    return Clock::now() - *attackedAt > 8s || fs::exists(marker);
  };
  const RunResult result = runBinary(tarnwickBinary(), base.path(), options);
  attackOnce();
  std::this_thread::sleep_for(3s);
  const std::string refusal = refusedByRoot(team.string(), userText(attacker.user()), "0755");
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_TRUE(result.standardError.starts_with("panic: " + refusal + "\n")) << result.standardError;
  EXPECT_EQ(logMessages(team / "jobs.old"), std::vector<std::string>{refusal});
  EXPECT_FALSE(fs::exists(marker)) << "the attacker's command ran";
}

// Below folders only root may change, whatever is put in the folder's place or in its file's: the service
// goes on reading the folder it entered, takes a new content there, and refuses a FIFO and then a link to
// one of root's files under its configuration's name, each with a record naming the kind.
TEST(ServiceFolderE2E, AReloadReadsOnlyTheFolderEnteredAndARegularFile) {
  if (std::string why; !ranAsRootOnLinux(why)) GTEST_SKIP() << why;
  const ScratchDirectory base;
  const fs::path jobs = base.path() / "jobs";
  const fs::path entered = base.path() / "jobs.old";
  makeFolder(jobs);
  writeRootFile(jobs / "config.json", configuration("echo one"));
  const std::string marker = base / "marker";
  const std::string config = (jobs / "config.json").string();
  const auto logShows = [&](const std::string& text) {
    return logText(entered).find(text) != std::string::npos;
  };
  int step = 0;
  std::optional<Clock::time_point> swappedAt;
  RunOptions options;
  options.arguments = {"--service", jobs.string()};
  options.signalToSend = SIGTERM;
  options.timeout = 60000ms;
  options.signalReady = [&] {
    if (step == 0 && logText(jobs).find("echo one") != std::string::npos) {
      // The service's folder moved aside, and a new one with a configuration of root's in its place.
      fs::rename(jobs, entered);
      makeFolder(jobs);
      writeRootFile(jobs / "config.json", configuration("touch " + marker));
      swappedAt = Clock::now();
      ++step;
    } else if (step == 1 && Clock::now() - *swappedAt > 3s) {
      writeRootFile(entered / "config.json", configuration("echo two"));
      ++step;
    } else if (step == 2 && logShows("configuration reloaded")) {
      EXPECT_EQ(mkfifo((entered / "fifo").c_str(), 0644), 0);
      fs::rename(entered / "fifo", entered / "config.json");
      ++step;
    } else if (step == 3 && logShows("is a FIFO")) {
      writeRootFile(base / "pwned.json", configuration("touch " + marker));
      fs::create_symlink(base / "pwned.json", entered / "link");
      fs::rename(entered / "link", entered / "config.json");
      ++step;
    } else if (step == 4 && logShows("is a symbolic link")) {
      return true;
    }
    return false;
  };
  const RunResult result = runBinary(tarnwickBinary(), base.path(), options);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  std::vector<std::string> told;
  for (const std::string& message : logMessages(entered)) {
    if (!message.starts_with("执行命令")) told.push_back(message);
  }
  EXPECT_EQ(told, (std::vector<std::string>{
                      "service started in " + jobs.string() + ": 1 tasks registered, 0 refused",
                      "configuration reloaded: 1 tasks (+1 added, -1 removed, 0 refused)",
                      "configuration not reloaded: " + refusedKind(config, "a FIFO"),
                      "configuration not reloaded: " + refusedKind(config, "a symbolic link"),
                      "service stopped",
                  }));
  EXPECT_NE(logText(entered).find("echo two"), std::string::npos);
  EXPECT_FALSE(fs::exists(marker)) << "a configuration the service did not check ran";
}

}  // namespace
}  // namespace tarnwick::e2e
