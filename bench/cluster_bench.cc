// Round trip of an activation's claim: one transaction through etcd's JSON gateway on loopback, against a
// real three-member etcd, with the client and the claims that tarnwick runs. A claim lies between an
// activation time and the start of its run, so its percentiles matter more than its mean: each benchmark
// times every claim on its own and reports the median, the 99th percentile and the slowest, in ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cluster/etcd_claims.h"
#include "cluster/etcd_client.h"
#include "platform/http_client.h"
#include "testing/etcd_cluster_testing.h"

namespace tarnwick::cluster {
namespace {

using std::chrono::steady_clock;

constexpr int kClaims = 1000;

// One cluster for the whole program: starting one takes seconds.
const testing::EtcdCluster* sharedCluster(std::string& failure) {
  static const auto cluster = testing::EtcdCluster::start();
  if (!cluster) {
    failure = cluster.error();
    return nullptr;
  }
  return cluster->get();
}

// Claims of this instance at every member's client URL, as a configuration listing the three would make.
std::unique_ptr<EtcdClaims> claimsAt(const testing::EtcdCluster& cluster, const std::string& host) {
  std::vector<EtcdEndpoint> endpoints;
  for (const std::string& url : cluster.clientUrls()) {
    auto http = platform::httpClient(url, {});
    if (!http) return nullptr;
    endpoints.push_back({url, std::move(*http)});
  }
  return std::make_unique<EtcdClaims>("bench", etcdClient(std::move(endpoints), std::nullopt),
                                      Claimant{host, 1});
}

// The nearest-rank percentile of the samples, which are sorted.
double percentile(const std::vector<double>& sorted, double p) {
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(sorted.size())));
  return sorted[std::max<std::size_t>(rank, 1) - 1];
}

void reportPercentiles(benchmark::State& state, std::vector<double> milliseconds) {
  std::sort(milliseconds.begin(), milliseconds.end());
  const double p50 = percentile(milliseconds, 50);
  const double p99 = percentile(milliseconds, 99);
  state.counters["p50_ms"] = p50;
  state.counters["p99_ms"] = p99;
  state.counters["max_ms"] = milliseconds.back();
  // The counters' own format shows 0.8 as "800m"; the label says it plainly.
  char label[96];
  std::snprintf(label, sizeof label, "p50 %.3f ms, p99 %.3f ms, max %.3f ms over %zu claims", p50, p99,
                milliseconds.back(), milliseconds.size());
  state.SetLabel(label);
}

// Times `claimOne(i)` for each iteration i, after a pause that is not timed, and checks that it came out as
// `expected`.
template <typename ClaimOne>
void timeClaims(benchmark::State& state, tasks::ClaimOutcome expected, ClaimOne claimOne,
                std::chrono::milliseconds pause = {}) {
  std::vector<double> milliseconds;
  milliseconds.reserve(kClaims);
  int i = 0;
  for (auto _ : state) {
    if (pause.count() > 0) {
      state.PauseTiming();
      std::this_thread::sleep_for(pause);
      state.ResumeTiming();
    }
    const auto before = steady_clock::now();
    const tasks::Claim claim = claimOne(i++);
    milliseconds.push_back(std::chrono::duration<double, std::milli>(steady_clock::now() - before).count());
    if (claim.outcome != expected) {
      state.SkipWithError(("unexpected claim outcome: " + claim.failure).c_str());
      return;
    }
  }
  reportPercentiles(state, std::move(milliseconds));
}

// Activations one second apart from now on, each new to etcd.
std::chrono::sys_seconds activationAt(std::chrono::sys_seconds first, int i) {
  return first + std::chrono::seconds(i);
}

// The machine that gets there first: the key is absent and the transaction puts it.
void BM_ClaimWon(benchmark::State& state) {
  std::string failure;
  const testing::EtcdCluster* cluster = sharedCluster(failure);
  if (cluster == nullptr) return state.SkipWithError(failure.c_str());
  const auto claims = claimsAt(*cluster, "winner");
  // The lease is granted and the connection made before the timing, as at tarnwick's start.
  if (claims == nullptr || !claims->reach()) return state.SkipWithError("etcd not reached");
  const tasks::ClusterTask task{"* * * * * *", "echo won"};
  const auto first = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  timeClaims(state, tasks::ClaimOutcome::kWon,
             [&](int i) { return claims->claim(task, activationAt(first, i)); });
}
BENCHMARK(BM_ClaimWon)->Iterations(kClaims)->UseRealTime()->Unit(benchmark::kMillisecond);

// As tarnwick claims: one at a time with etcd and the client idle in between, each claim on a connection
// that waited, to etcd processes that slept. Fewer claims, since each waits.
void BM_ClaimWonAfterPause(benchmark::State& state) {
  std::string failure;
  const testing::EtcdCluster* cluster = sharedCluster(failure);
  if (cluster == nullptr) return state.SkipWithError(failure.c_str());
  const auto claims = claimsAt(*cluster, "pausing");
  if (claims == nullptr || !claims->reach()) return state.SkipWithError("etcd not reached");
  const tasks::ClusterTask task{"* * * * * *", "echo after a pause"};
  const auto first = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  timeClaims(
      state, tasks::ClaimOutcome::kWon, [&](int i) { return claims->claim(task, activationAt(first, i)); },
      std::chrono::milliseconds(state.range(0)));
}
BENCHMARK(BM_ClaimWonAfterPause)->Arg(200)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// Every other machine: the key is there, and the transaction reads it to see whose it is.
void BM_ClaimLost(benchmark::State& state) {
  std::string failure;
  const testing::EtcdCluster* cluster = sharedCluster(failure);
  if (cluster == nullptr) return state.SkipWithError(failure.c_str());
  const auto winner = claimsAt(*cluster, "winner");
  const auto loser = claimsAt(*cluster, "loser");
  if (winner == nullptr || loser == nullptr || !winner->reach() || !loser->reach()) {
    return state.SkipWithError("etcd not reached");
  }
  const tasks::ClusterTask task{"* * * * * *", "echo lost"};
  const auto first = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  for (int i = 0; i < kClaims; ++i) {
    if (winner->claim(task, activationAt(first, i)).outcome != tasks::ClaimOutcome::kWon) {
      return state.SkipWithError("the first claim of an activation was not won");
    }
  }
  timeClaims(state, tasks::ClaimOutcome::kLost,
             [&](int i) { return loser->claim(task, activationAt(first, i)); });
}
BENCHMARK(BM_ClaimLost)->Iterations(kClaims)->UseRealTime()->Unit(benchmark::kMillisecond);

// Several tasks due in the same second, as `0 0 * * *` entries are: each run claims on a thread of its own,
// through the one client of the instance. Every claim is timed from the moment all are let go.
void BM_ClaimsDueTogether(benchmark::State& state) {
  std::string failure;
  const testing::EtcdCluster* cluster = sharedCluster(failure);
  if (cluster == nullptr) return state.SkipWithError(failure.c_str());
  const auto claims = claimsAt(*cluster, "together");
  if (claims == nullptr || !claims->reach()) return state.SkipWithError("etcd not reached");
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<tasks::ClusterTask> due;
  for (std::size_t t = 0; t < count; ++t)
    due.push_back({"* * * * * *", "echo together " + std::to_string(t)});
  const auto first = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::vector<double> milliseconds;
  int i = 0;
  for (auto _ : state) {
    std::vector<double> taken(count);
    std::vector<tasks::ClaimOutcome> outcomes(count);
    const auto activation = activationAt(first, i++);
    const auto before = steady_clock::now();
    {
      std::vector<std::jthread> runs;
      for (std::size_t t = 0; t < count; ++t) {
        runs.emplace_back([&, t] {
          outcomes[t] = claims->claim(due[t], activation).outcome;
          taken[t] = std::chrono::duration<double, std::milli>(steady_clock::now() - before).count();
        });
      }
    }
    if (std::count(outcomes.begin(), outcomes.end(), tasks::ClaimOutcome::kWon) !=
        static_cast<std::ptrdiff_t>(count)) {
      return state.SkipWithError("a claim of a new activation was not won");
    }
    milliseconds.insert(milliseconds.end(), taken.begin(), taken.end());
  }
  reportPercentiles(state, std::move(milliseconds));
}
BENCHMARK(BM_ClaimsDueTogether)
    ->Arg(10)
    ->Iterations(kClaims / 10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick::cluster
