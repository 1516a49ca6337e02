#include "cluster/etcd_claims.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "cluster/task_identity.h"
#include "config/json.h"
#include "testing/clock_testing.h"
#include "testing/etcd_client_testing.h"

namespace tarnwick::cluster {
namespace {

using namespace std::chrono_literals;
using std::chrono::sys_seconds;

// One instance's door to a store that several instances share; it counts the leases it grants.
class SharedClient final : public EtcdClient {
 public:
  explicit SharedClient(testing::FakeEtcdClient& store, std::atomic<int>& grants)
      : store_(store), grants_(grants) {}
  std::expected<bool, platform::Error> createIfAbsent(std::string_view key, std::string_view value,
                                                      LeaseId lease) override {
    return store_.createIfAbsent(key, value, lease);
  }
  std::expected<bool, platform::Error> exists(std::string_view key) override { return store_.exists(key); }
  std::expected<void, platform::Error> remove(std::string_view key) override { return store_.remove(key); }
  std::expected<LeaseId, platform::Error> grantLease(std::chrono::seconds ttl) override {
    ++grants_;
    return store_.grantLease(ttl);
  }
  std::expected<LeaseState, platform::Error> keepAlive(LeaseId lease) override {
    return store_.keepAlive(lease);
  }
  std::expected<void, platform::Error> revoke(LeaseId lease) override { return store_.revoke(lease); }
  std::string lastAnsweredEndpoint() const override { return store_.lastAnsweredEndpoint(); }

 private:
  testing::FakeEtcdClient& store_;
  std::atomic<int>& grants_;
};

constexpr sys_seconds kActivation{std::chrono::seconds{1'766'040'000}};  // a multiple of 3

class EtcdClaimsTest : public ::testing::Test {
 protected:
  std::unique_ptr<EtcdClaims> instance(const std::string& host) {
    return std::make_unique<EtcdClaims>("billing", std::make_unique<SharedClient>(store_, grants_),
                                        Claimant{host, 42}, clock_);
  }

  testing::FakeEtcdClient store_;
  std::atomic<int> grants_{0};
  tarnwick::testing::FakeClock clock_{platform::WallTime{kActivation}};
};

const tasks::ClusterTask kBackup{"0 3 * * *", "backup.sh"};

// The keys name the namespace, the task's identity and the activation: its second, or for a delay the
// number of its multiple.
TEST(ClaimKeys, NameTheNamespaceTheTaskAndTheActivation) {
  EXPECT_EQ(claimKey("billing", kBackup, kActivation),
            "tarnwick/billing/claims/" + taskIdentity("0 3 * * *", "backup.sh") + "/1766040000");
  EXPECT_EQ(claimKey("billing", {"@every 3s", "x"}, kActivation),
            "tarnwick/billing/claims/" + taskIdentity("@every 3s", "x") + "/588680000");
  EXPECT_EQ(runningKey("default", kBackup),
            "tarnwick/default/running/" + taskIdentity("0 3 * * *", "backup.sh"));
}

// One instance wins an activation and the others lose it, whatever the order; the key's value says who
// claimed what and when.
TEST_F(EtcdClaimsTest, OneInstanceWinsEachActivation) {
  auto first = instance("alpha");
  auto second = instance("beta");
  EXPECT_EQ(first->claim(kBackup, kActivation).outcome, tasks::ClaimOutcome::kWon);
  EXPECT_EQ(second->claim(kBackup, kActivation).outcome, tasks::ClaimOutcome::kLost);
  EXPECT_EQ(second->claim(kBackup, kActivation + 60s).outcome, tasks::ClaimOutcome::kWon);
  EXPECT_EQ(first->claim(kBackup, kActivation + 60s).outcome, tasks::ClaimOutcome::kLost);
  EXPECT_EQ(first->answeredLast(), true);

  const auto value = store_.valueOf(claimKey("billing", kBackup, kActivation));
  ASSERT_TRUE(value);
  const auto json = config::parseJson(*value);
  ASSERT_TRUE(json && json->isObject()) << *value;
  EXPECT_EQ(json->find("host")->asString(), "alpha");
  EXPECT_EQ(json->find("process")->asNumber(), 42);
  EXPECT_EQ(json->find("command")->asString(), "backup.sh");
  EXPECT_EQ(json->find("expression")->asString(), "0 3 * * *");
  EXPECT_EQ(json->find("claimed")->asString(), "2025-12-18 06:40:00 UTC");
}

// The claims of an hour share one lease; the next hour's claims get a new one.
TEST_F(EtcdClaimsTest, GrantsAtMostOneLeaseAnHourForItsClaims) {
  auto claims = instance("alpha");
  ASSERT_TRUE(claims->reach());
  for (int minute = 1; minute < 60; ++minute) {
    clock_.advance(1min);
    EXPECT_EQ(claims->claim(kBackup, kActivation + minute * 60s).outcome, tasks::ClaimOutcome::kWon);
  }
  EXPECT_EQ(grants_.load(), 1);
  clock_.advance(1min);
  EXPECT_EQ(claims->claim(kBackup, kActivation + 3600s).outcome, tasks::ClaimOutcome::kWon);
  EXPECT_EQ(grants_.load(), 2);
}

// A store that cannot be reached fails the claim with its reason, named after the cluster; the next claim
// tries again.
TEST_F(EtcdClaimsTest, AFailureSaysWhyAndTheNextClaimTriesAgain) {
  auto claims = instance("alpha");
  store_.setFailure("etcd not reached: http://127.0.0.1:1 refused the connection");
  const tasks::Claim failed = claims->claim(kBackup, kActivation);
  EXPECT_EQ(failed.outcome, tasks::ClaimOutcome::kFailed);
  EXPECT_EQ(failed.failure, "cluster billing: etcd not reached: http://127.0.0.1:1 refused the connection");
  EXPECT_EQ(claims->answeredLast(), false);
  EXPECT_FALSE(claims->reach());
  store_.setFailure(std::nullopt);
  EXPECT_EQ(claims->claim(kBackup, kActivation).outcome, tasks::ClaimOutcome::kWon);
  EXPECT_EQ(claims->answeredLast(), true);
}

// While one instance's run is marked alive, no other can mark one; the mark's end removes the key, and so
// does the stop for the marks still alive.
TEST_F(EtcdClaimsTest, ARunMarkedAliveKeepsTheOthersOut) {
  auto first = instance("alpha");
  auto second = instance("beta");
  tasks::Marking marked = first->markRunning(kBackup);
  ASSERT_EQ(marked.claim.outcome, tasks::ClaimOutcome::kWon);
  ASSERT_TRUE(marked.mark);
  EXPECT_TRUE(store_.valueOf(runningKey("billing", kBackup)));
  const tasks::Marking refused = second->markRunning(kBackup);
  EXPECT_EQ(refused.claim.outcome, tasks::ClaimOutcome::kLost);
  EXPECT_FALSE(refused.mark);
  marked.mark.reset();
  EXPECT_FALSE(store_.valueOf(runningKey("billing", kBackup)));

  tasks::Marking again = second->markRunning(kBackup);
  ASSERT_EQ(again.claim.outcome, tasks::ClaimOutcome::kWon);
  second->releaseMarks(1s);
  EXPECT_FALSE(store_.valueOf(runningKey("billing", kBackup)));
  EXPECT_EQ(first->markRunning(kBackup).claim.outcome, tasks::ClaimOutcome::kWon);

  store_.setFailure("etcd not reached: ...");
  const tasks::Marking failed = first->markRunning({"@every 3s", "other"});
  EXPECT_EQ(failed.claim.outcome, tasks::ClaimOutcome::kFailed);
  EXPECT_EQ(failed.claim.failure, "cluster billing: etcd not reached: ...");
}

}  // namespace
}  // namespace tarnwick::cluster
