// Several tarnwick instances sharing one configuration through a real etcd started for the test: each
// activation runs on exactly one of them; a setting that cannot be used stops the start; an etcd that does
// not answer runs nothing and says why.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "testing/etcd_cluster_testing.h"

namespace tarnwick::e2e {
namespace {

using namespace std::chrono_literals;

std::string shellMode() { return windowsBinaries() ? "cmd" : "bash"; }

std::string endpointList(const std::vector<std::string>& urls) {
  std::string list;
  for (const std::string& url : urls) list += (list.empty() ? "\"" : ",\"") + url + "\"";
  return "[" + list + "]";
}

// A configuration of the model with seconds, in the cluster `cluster` (a JSON object's text).
std::string configurationWith(const std::string& cluster, const std::string& tasks) {
  return R"({"app":{"model":"s","exec_mode":")" + shellMode() + R"(","cluster":)" + cluster +
         R"(,"crontab_cmd":[)" + tasks + "]}}";
}

// Runs tarnwick in each folder at once, each until `runFor` has passed, and gives what each did. The first
// is killed with SIGKILL after `killFirstAfter`, when given.
std::vector<RunResult> runTogether(const std::vector<const ScratchDirectory*>& folders,
                                   std::chrono::seconds runFor,
                                   std::optional<std::chrono::seconds> killFirstAfter = std::nullopt) {
  std::vector<std::future<RunResult>> runs;
  const auto start = std::chrono::steady_clock::now();
  for (const ScratchDirectory* folder : folders) {
    const bool killed = killFirstAfter && folder == folders.front();
    runs.push_back(std::async(std::launch::async, [folder, runFor, killed, killFirstAfter, start] {
      RunOptions options;
      options.standardInput = "\n";
      options.inputDelay = runFor;
      options.timeout = runFor + 60s;
      if (killed) {
        options.signalToSend = SIGKILL;
        options.signalReady = [start, killFirstAfter] {
          return std::chrono::steady_clock::now() - start >= *killFirstAfter;
        };
      }
      return runBinary(tarnwickBinary(), folder->path(), options);
    }));
  }
  std::vector<RunResult> results;
  for (auto& run : runs) results.push_back(run.get());
  return results;
}

// A setting that cannot be used stops the start with the key and what it expects, before any table.
TEST(ClusterE2E, AnUnusableSettingStopsTheStart) {
  const ScratchDirectory folder;
  const struct {
    std::string cluster;
    std::string message;
  } cases[] = {
      {R"("etcd")", "app.cluster"},
      {R"({"etcd":[]})", "app.cluster.etcd"},
      {R"({"etcd":["ftp://127.0.0.1:2379"]})", "app.cluster.etcd"},
      {R"({"etcd":["http://127.0.0.1:2379"],"name":"bad name"})", "app.cluster.name"},
      {R"({"etcd":["http://127.0.0.1:2379"],"user":"u"})", "app.cluster"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cluster);
    folder.write("config.json", configurationWith(c.cluster, R"({"Cmd":"echo x","Crontab":"* * * * * *"})"));
    RunOptions options;
    options.standardInput = "\n";
    const RunResult result = runBinary(tarnwickBinary(), folder.path(), options);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(result.standardError.starts_with("panic: " + c.message)) << result.standardError;
    EXPECT_EQ(result.standardOutput, "");
  }
}

// With no endpoint answering nothing runs: each activation's error record names the endpoint and what it
// answered, and the failure command runs as for a run that could not start. tarnwick keeps going.
TEST(ClusterE2E, WithoutEtcdNothingRunsAndEachActivationSaysWhy) {
  const ScratchDirectory folder;
  const std::string failure =
      windowsBinaries() ? "echo failed>> failures.txt" : "echo failed >> failures.txt";
  folder.write("config.json",
               configurationWith(R"({"etcd":["http://127.0.0.1:1"],"name":"billing"})",
                                 R"({"Cmd":"echo ran>> ran.txt","Crontab":"* * * * * *","OnFailure":")" +
                                     failure + R"("})"));
  const std::vector<RunResult> results = runTogether({&folder}, 4s);
  EXPECT_EQ(results[0].exitStatus, 0) << results[0].standardError;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "ran.txt"));
  EXPECT_NE(folder.read("failures.txt"), "");
  const std::vector<std::string> messages = logMessages(folder);
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages[0].starts_with("cluster billing: etcd not reached: http://127.0.0.1:1 "))
      << messages[0];
  std::size_t activations = 0;
  for (const std::string& message : messages) {
    if (message.starts_with("cluster billing: etcd not reached: http://127.0.0.1:1 ")) ++activations;
  }
  EXPECT_GE(activations, 3u);
}

// The configuration's check shows the cluster's setting, never its password, and whether etcd answers now.
TEST(ClusterE2E, TheCheckShowsTheClusterAndWhetherItAnswers) {
  auto etcd = testing::EtcdCluster::start({.members = 1, .tls = false, .extraFlags = {}});
  ASSERT_TRUE(etcd) << etcd.error();
  const ScratchDirectory folder;
  const auto check = [&](const std::string& endpoint) {
    folder.write("config.json", configurationWith(R"({"etcd":[")" + endpoint + R"("],"name":"billing"})",
                                                  R"({"Cmd":"echo x","Crontab":"* * * * * *"})"));
    RunOptions options;
    options.arguments = {"--config", hostPath(folder.path() / "config.json"), "--count", "1"};
    options.timeout = 60s;
    const RunResult result = runBinary(calendarBinary(), folder.path(), options);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    std::istringstream lines(result.standardOutput);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.starts_with("cluster ")) return line;
    }
    return std::string("(no cluster line in: ") + result.standardOutput + ")";
  };
  const std::string url = (*etcd)->clientUrls()[0];
  EXPECT_EQ(check(url), "cluster billing: 1 etcd endpoint (plain HTTP): answers now (" + url + ")");
  EXPECT_EQ(check("http://127.0.0.1:1"),
            "cluster billing: 1 etcd endpoint (plain HTTP): does not answer now: etcd not reached: "
            "http://127.0.0.1:1 refused the connection");
}

// How many runs the counts show from `from` to before `to`.
int runsWithin(const std::map<long long, int>& counts, long long from, long long to) {
  int runs = 0;
  for (auto at = counts.lower_bound(from); at != counts.end() && at->first < to; ++at) runs += at->second;
  return runs;
}

// Three instances, one configuration, one etcd of three members: every second's activation runs exactly
// once, on one of them; an "@every 3s" runs once every three seconds, on the multiples of three.
TEST(ClusterE2E, ThreeInstancesRunEachActivationOnce) {
  if (windowsBinaries()) GTEST_SKIP() << "the commands here are bash's";
  auto etcd = testing::EtcdCluster::start();
  ASSERT_TRUE(etcd) << etcd.error();
  const ScratchDirectory shared;
  const std::string file = shared / "runs";
  const std::string configuration =
      configurationWith(R"({"etcd":)" + endpointList((*etcd)->clientUrls()) + R"(,"name":"three"})",
                        R"({"Cmd":"echo $(date +%s) second >> )" + file + R"(","Crontab":"* * * * * *"},
         {"Cmd":"echo $(date +%s) every >> )" +
                            file + R"(","Crontab":"@every 3s"})");
  const ScratchDirectory first;
  const ScratchDirectory second;
  const ScratchDirectory third;
  for (const ScratchDirectory* folder : {&first, &second, &third})
    folder->write("config.json", configuration);
  const auto start = std::chrono::system_clock::now();
  const std::vector<RunResult> results = runTogether({&first, &second, &third}, 8s);
  for (const RunResult& result : results) EXPECT_EQ(result.exitStatus, 0) << result.standardError;

  std::map<long long, int> seconds;
  std::map<long long, int> every;
  std::istringstream lines(shared.read("runs"));
  long long at = 0;
  std::string kind;
  while (lines >> at >> kind) ++(kind == "every" ? every : seconds)[at];
  // The seconds well inside the time all three ran. A run writes the second it starts in, which on a busy
  // machine may be the next one, so the runs are counted over the whole span: one run per activation, not
  // one per instance.
  const long long from =
      std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count() + 2;
  EXPECT_NEAR(runsWithin(seconds, from, from + 5), 5, 1);
  EXPECT_NEAR(runsWithin(every, from, from + 5), 5.0 / 3, 1);
  // On the multiples of three, or the second after for a run that started late.
  for (const auto& [s, count] : every) EXPECT_NE(s % 3, 2) << "an @every 3s run at " << s;
}

// The seconds at which the lines of the file say a run started, counted.
std::map<long long, int> runSeconds(const std::string& text) {
  std::map<long long, int> seconds;
  std::istringstream lines(text);
  long long at = 0;
  while (lines >> at) ++seconds[at];
  return seconds;
}

// An instance killed while it runs loses at most the activation it had claimed; the others go on running
// each second exactly once.
TEST(ClusterE2E, AKilledInstanceLosesAtMostTheActivationItClaimed) {
  if (windowsBinaries()) GTEST_SKIP() << "the commands here are bash's";
  auto etcd = testing::EtcdCluster::start();
  ASSERT_TRUE(etcd) << etcd.error();
  const ScratchDirectory shared;
  const std::string configuration = configurationWith(
      R"({"etcd":)" + endpointList((*etcd)->clientUrls()) + R"(,"name":"killed"})",
      R"({"Cmd":"echo $(date +%s) >> )" + (shared / "runs") + R"(","Crontab":"* * * * * *"})");
  const ScratchDirectory first;
  const ScratchDirectory second;
  const ScratchDirectory third;
  for (const ScratchDirectory* folder : {&first, &second, &third})
    folder->write("config.json", configuration);
  const long long start =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::vector<RunResult> results = runTogether({&first, &second, &third}, 9s, 4s);
  EXPECT_EQ(results[0].exitStatus, 128 + SIGKILL);
  EXPECT_EQ(results[1].exitStatus, 0) << results[1].standardError;
  EXPECT_EQ(results[2].exitStatus, 0) << results[2].standardError;
  std::map<long long, int> seconds = runSeconds(shared.read("runs"));
  // Six activations, less the one the killed instance may have claimed, give or take one at the edges for a
  // run that started in the next second; three instances that each ran them would give far more.
  const int runs = runsWithin(seconds, start + 2, start + 8);
  EXPECT_GE(runs, 4);
  EXPECT_LE(runs, 7);
}

// "Overlap": "skip" holds across the machines: a run longer than the interval is never alive on two of them
// at once, and the activations meanwhile are skipped with the skip record.
TEST(ClusterE2E, SkippingOverlapsHoldsAcrossMachines) {
  if (windowsBinaries()) GTEST_SKIP() << "the commands here are bash's";
  auto etcd = testing::EtcdCluster::start({.members = 1, .tls = false, .extraFlags = {}});
  ASSERT_TRUE(etcd) << etcd.error();
  const ScratchDirectory shared;
  const std::string alive = shared / "alive";
  const std::string command = "mkdir " + alive + " || echo overlap >> " + (shared / "overlaps") +
                              "; echo ran >> " + (shared / "runs") + "; sleep 2.5; rmdir " + alive;
  const std::string configuration =
      configurationWith(R"({"etcd":)" + endpointList((*etcd)->clientUrls()) + R"(,"name":"overlap"})",
                        R"({"Cmd":")" + command + R"(","Crontab":"* * * * * *","Overlap":"skip"})");
  const ScratchDirectory first;
  const ScratchDirectory second;
  for (const ScratchDirectory* folder : {&first, &second}) folder->write("config.json", configuration);
  const std::vector<RunResult> results = runTogether({&first, &second}, 9s);
  for (const RunResult& result : results) EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(shared.read("overlaps"), "");
  EXPECT_GE(shared.read("runs").size(), std::string("ran\nran\n").size());
  std::size_t skips = 0;
  for (const ScratchDirectory* folder : {&first, &second}) {
    for (const std::string& message : logMessages(*folder)) {
      if (message.starts_with("skipped, still running: mkdir ")) ++skips;
    }
  }
  EXPECT_GE(skips, 2u);
}

// One member of three stopped (one that does not lead: the loss of the leader is an election, etcd's own
// pause) changes nothing; two stopped leave no quorum: nothing runs and each activation says why; once
// they are back, the runs resume.
TEST(ClusterE2E, RunsNeedAQuorumAndResumeWithIt) {
  if (windowsBinaries()) GTEST_SKIP() << "the commands here are bash's";
  auto etcd = testing::EtcdCluster::start();
  ASSERT_TRUE(etcd) << etcd.error();
  const ScratchDirectory shared;
  const ScratchDirectory folder;
  folder.write("config.json",
               configurationWith(
                   R"({"etcd":)" + endpointList((*etcd)->clientUrls()) + R"(,"name":"quorum"})",
                   R"({"Cmd":"echo $(date +%s) >> )" + (shared / "runs") + R"(","Crontab":"* * * * * *"})"));
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  long long oneDown = 0;
  long long twoDown = 0;
  std::atomic<long long> back{0};  // once both members answer again
  // The members started again end with the thread that started them, so it waits for the test's end.
  std::promise<void> ended;
  const auto leader = (*etcd)->leader();
  ASSERT_TRUE(leader) << leader.error();
  const std::size_t follower = (*leader + 1) % 3;
  auto members = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(3s);
    oneDown = now();
    (*etcd)->stopMember(follower);
    std::this_thread::sleep_for(4s);
    twoDown = now();
    (*etcd)->stopMember(*leader);
    std::this_thread::sleep_for(6s);
    EXPECT_TRUE((*etcd)->startMember(follower));
    EXPECT_TRUE((*etcd)->startMember(*leader));
    back = now();
    ended.get_future().wait();
  });
  // tarnwick runs until a run has come after the members' return, however long the election takes.
  RunOptions options;
  options.standardInput = "\n";
  options.inputDelay = 90s;
  options.timeout = 150s;
  options.inputReady = [&] {
    const long long returned = back.load();
    if (returned == 0) return false;
    const std::map<long long, int> seconds = runSeconds(shared.read("runs"));
    return seconds.lower_bound(returned + 1) != seconds.end();
  };
  const RunResult result = runBinary(tarnwickBinary(), folder.path(), options);
  ended.set_value();
  members.get();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  std::map<long long, int> seconds = runSeconds(shared.read("runs"));
  EXPECT_NEAR(runsWithin(seconds, oneDown + 1, twoDown), twoDown - oneDown - 1, 1)
      << "one member down: " << shared.read("runs");
  EXPECT_EQ(runsWithin(seconds, twoDown + 2, twoDown + 6), 0) << "two members down";
  EXPECT_NE(seconds.lower_bound(back + 1), seconds.end()) << "no run after the quorum came back";
  std::size_t refusals = 0;
  for (const std::string& message : logMessages(folder)) {
    if (message.starts_with("cluster quorum: etcd not reached: ")) ++refusals;
  }
  EXPECT_GE(refusals, 2u);
}

// Over TLS with a client certificate, as an etcd user with a password: two instances run each activation
// once. A wrong password runs nothing, each activation says so, and nothing the instances write or show
// holds a password.
TEST(ClusterE2E, SpeaksTlsWithAClientCertificateAsAUserWithAPassword) {
  if (windowsBinaries()) GTEST_SKIP() << "client certificate files are taken on Linux only";
  auto etcd = testing::EtcdCluster::start({.members = 1, .tls = true, .extraFlags = {}});
  ASSERT_TRUE(etcd) << etcd.error();
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"user", "add", "root:root-pw"},
                                             {"role", "add", "tarnwick-billing"},
                                             {"role", "grant-permission", "--prefix=true", "tarnwick-billing",
                                              "readwrite", "tarnwick/billing/"},
                                             {"user", "add", "tarnwick:right-pw"},
                                             {"user", "grant-role", "tarnwick", "tarnwick-billing"},
                                             {"auth", "enable"}}) {
    const auto done = (*etcd)->etcdctl(command);
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  const std::string url = (*etcd)->clientUrls()[0];
  const auto clusterWith = [&](const std::string& password) {
    return R"({"etcd":[")" + url + R"("],"name":"billing","ca":")" + (*etcd)->caFile() + R"(","cert":")" +
           (*etcd)->clientCertFile() + R"(","key":")" + (*etcd)->clientKeyFile() +
           R"(","user":"tarnwick","password":")" + password + R"("})";
  };
  const ScratchDirectory shared;
  const std::string task =
      R"({"Cmd":"echo $(date +%s) >> )" + (shared / "runs") + R"(","Crontab":"* * * * * *"})";
  const ScratchDirectory first;
  const ScratchDirectory second;
  const ScratchDirectory wrong;
  for (const ScratchDirectory* folder : {&first, &second})
    folder->write("config.json", configurationWith(clusterWith("right-pw"), task));
  wrong.write("config.json",
              configurationWith(clusterWith("wrong-pw"), R"({"Cmd":"echo wrong >> )" + (shared / "wrong") +
                                                             R"(","Crontab":"* * * * * *"})"));
  const auto start = std::chrono::system_clock::now();
  const std::vector<RunResult> results = runTogether({&first, &second, &wrong}, 7s);
  for (const RunResult& result : results) {
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ((result.standardOutput + result.standardError).find("-pw"), std::string::npos);
  }

  const long long from =
      std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count() + 2;
  EXPECT_NEAR(runsWithin(runSeconds(shared.read("runs")), from, from + 4), 4, 1);
  EXPECT_EQ(logMessages(first)[0], "cluster billing: 1 etcd endpoint, reached " + url);
  EXPECT_EQ(shared.read("wrong"), "");
  std::size_t refusals = 0;
  for (const ScratchDirectory* folder : {&first, &second, &wrong}) {
    for (const std::string& message : logMessages(*folder)) {
      EXPECT_EQ(message.find("-pw"), std::string::npos) << message;
      if (folder == &wrong && message.find("authentication failed") != std::string::npos) ++refusals;
    }
  }
  EXPECT_GE(refusals, 3u);

  RunOptions options;
  options.arguments = {"--config", hostPath(first.path() / "config.json"), "--count", "1"};
  options.timeout = 60s;
  const RunResult check = runBinary(calendarBinary(), first.path(), options);
  EXPECT_EQ(check.exitStatus, 0) << check.standardError;
  EXPECT_NE(check.standardOutput.find("cluster billing: 1 etcd endpoint (TLS with a client certificate, user "
                                      "tarnwick): answers now (" +
                                      url + ")"),
            std::string::npos)
      << check.standardOutput;
  EXPECT_EQ(check.standardOutput.find("-pw"), std::string::npos);
}

// A reload that brings a cluster setting that cannot be used keeps the one in force; a valid change is
// applied, and the claims go to the new cluster's keys.
TEST(ClusterE2E, AReloadKeepsAnUnusableClusterOutAndAppliesAValidOne) {
  if (windowsBinaries()) GTEST_SKIP() << "the commands here are bash's";
  auto etcd = testing::EtcdCluster::start({.members = 1, .tls = false, .extraFlags = {}});
  ASSERT_TRUE(etcd) << etcd.error();
  const ScratchDirectory folder;
  const std::string task =
      R"({"Cmd":"echo $(date +%s) >> )" + (folder / "runs") + R"(","Crontab":"* * * * * *"})";
  const auto configurationNamed = [&](const std::string& name) {
    const std::string cluster =
        R"({"etcd":)" + endpointList((*etcd)->clientUrls()) + R"(,"name":")" + name + R"("})";
    return R"({"app":{"model":"s","exec_mode":"bash","reload":true,"cluster":)" + cluster +
           R"(,"crontab_cmd":[)" + task + "]}}";
  };
  folder.write("config.json", configurationNamed("one"));
  const auto runs = [&] { return runSeconds(folder.read("runs")).size(); };
  const auto logged = [&](const std::string& start) {
    for (const std::string& message : logMessages(folder)) {
      if (message.starts_with(start)) return true;
    }
    return false;
  };
  int step = 0;
  std::size_t runsAtReload = 0;
  RunOptions options;
  options.standardInput = "\n";
  options.inputDelay = 60s;
  options.timeout = 90s;
  options.inputReady = [&] {
    if (step == 0 && runs() >= 2) {
      folder.write("config.json", R"({"app":{"model":"s","exec_mode":"bash","reload":true,"cluster":)"
                                  R"({"etcd":[],"name":"two"},"crontab_cmd":[)" +
                                      task + "]}}");
      step = 1;
    } else if (step == 1 && logged("configuration not reloaded: ")) {
      folder.write("config.json", configurationNamed("two"));
      step = 2;
    } else if (step == 2 && logged("configuration reloaded")) {
      runsAtReload = runs();
      step = 3;
    }
    return step == 3 && runs() >= runsAtReload + 2;
  };
  const RunResult result = runBinary(tarnwickBinary(), folder.path(), options);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_EQ(step, 3) << logText(folder);

  std::vector<std::string> refusals;
  for (const std::string& message : logMessages(folder)) {
    if (message.starts_with("configuration not reloaded: ")) refusals.push_back(message);
  }
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_NE(refusals[0].find("app.cluster.etcd: expected a non-empty list"), std::string::npos)
      << refusals[0];
  for (const std::string name : {"one", "two"}) {
    const auto keys = (*etcd)->etcdctl({"get", "--prefix", "--keys-only", "tarnwick/" + name + "/claims/"});
    ASSERT_TRUE(keys) << keys.error();
    EXPECT_NE(*keys, "") << "no claim in cluster " << name;
  }
}

// Two instances on either system, one configuration: every run is of an activation that its instance
// claimed, each activation runs once, and from the first claimed to the last none is left out.
TEST(ClusterE2E, TwoInstancesOnEitherSystemRunEachSecondOnce) {
  auto etcd = testing::EtcdCluster::start({.members = 1, .tls = false, .extraFlags = {}});
  ASSERT_TRUE(etcd) << etcd.error();
  const ScratchDirectory shared;
  const std::string command =
      windowsBinaries() ? "echo ran>> " + hostPath(shared / "runs") : "echo ran >> " + (shared / "runs");
  std::string escaped;
  for (char c : command) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  const std::string configuration =
      configurationWith(R"({"etcd":)" + endpointList((*etcd)->clientUrls()) + R"(,"name":"pair"})",
                        R"({"Cmd":")" + escaped + R"(","Crontab":"* * * * * *"})");
  const ScratchDirectory first;
  const ScratchDirectory second;
  for (const ScratchDirectory* folder : {&first, &second}) folder->write("config.json", configuration);
  const std::vector<RunResult> results = runTogether({&first, &second}, 8s);
  for (const RunResult& result : results) EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  for (const ScratchDirectory* folder : {&first, &second}) {
    const std::vector<std::string> messages = logMessages(*folder);
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages[0].starts_with("cluster pair: 1 etcd endpoint, reached ")) << messages[0];
  }

  const auto keys = (*etcd)->etcdctl({"get", "--prefix", "--keys-only", "tarnwick/pair/claims/"});
  ASSERT_TRUE(keys) << keys.error();
  std::set<long long> claimed;
  std::istringstream keyLines(*keys);
  std::string key;
  while (std::getline(keyLines, key)) {
    if (!key.empty()) claimed.insert(std::stoll(key.substr(key.rfind('/') + 1)));
  }
  ASSERT_GE(claimed.size(), 4u) << *keys;
  EXPECT_NEAR(static_cast<double>(claimed.size()), *claimed.rbegin() - *claimed.begin() + 1, 1) << *keys;
  std::istringstream runLines(shared.read("runs"));
  std::size_t runs = 0;
  for (std::string line; std::getline(runLines, line);) runs += line.starts_with("ran") ? 1 : 0;
  // The last claim's run may have been cut short by the stop.
  EXPECT_LE(runs, claimed.size()) << *keys;
  EXPECT_GE(runs + 1, claimed.size()) << *keys;
}
// "@every 3s" on instances started 1.6 s apart: the activations fall on the epoch's multiples of three on
// both, so each interval runs once.
TEST(ClusterE2E, AnEveryDelayRunsOncePerIntervalOnInstancesStartedApart) {
  if (windowsBinaries()) GTEST_SKIP() << "the commands here are bash's";
  auto etcd = testing::EtcdCluster::start({.members = 1, .tls = false, .extraFlags = {}});
  ASSERT_TRUE(etcd) << etcd.error();
  const ScratchDirectory shared;
  const std::string configuration = configurationWith(
      R"({"etcd":)" + endpointList((*etcd)->clientUrls()) + R"(,"name":"apart"})",
      R"({"Cmd":"echo $(date +%s) >> )" + (shared / "runs") + R"(","Crontab":"@every 3s"})");
  const ScratchDirectory first;
  const ScratchDirectory second;
  for (const ScratchDirectory* folder : {&first, &second}) folder->write("config.json", configuration);
  auto later = std::async(std::launch::async, [&second] {
    std::this_thread::sleep_for(1600ms);
    return runTogether({&second}, 10s);
  });
  const std::vector<RunResult> early = runTogether({&first}, 12s);
  const std::vector<RunResult> late = later.get();
  for (const RunResult& result : {early[0], late[0]}) EXPECT_EQ(result.exitStatus, 0) << result.standardError;

  // A run writes the second it starts in, on a busy machine the one after its activation.
  std::map<long long, int> runsPerInterval;
  for (const auto& [at, count] : runSeconds(shared.read("runs"))) {
    EXPECT_NE(at % 3, 2) << "a run at " << at;
    runsPerInterval[at / 3] += count;
  }
  EXPECT_GE(runsPerInterval.size(), 3u) << shared.read("runs");
  for (const auto& [interval, count] : runsPerInterval) EXPECT_EQ(count, 1) << "interval " << interval;
}

}  // namespace
}  // namespace tarnwick::e2e
