/*
 * Exercises the fake etcd client by itself: leases are granted, keys are claimed or created under
 * them, and then a lease expires, is revoked, or every call is switched to fail. Each test builds
 * its own client, so no keys or leases pass from one to the other.
 */
#include "testing/etcd_client_testing.h"

#include <gtest/gtest.h>

namespace tarnwick::testing {
namespace {

using cluster::ClaimOutcome;
using cluster::LeaseState;

TEST(FakeEtcdClientTest, ClaimsOnceAndLeasesTakeTheirKeys) {
  FakeEtcdClient etcd;
  const cluster::LeaseId first = *etcd.grantLease(std::chrono::seconds(10));
  const cluster::LeaseId second = *etcd.grantLease(std::chrono::seconds(10));
  ASSERT_NE(first, second);
  EXPECT_EQ(etcd.claim("c/1", "a", first), ClaimOutcome::kWon);
  EXPECT_EQ(etcd.claim("c/1", "a", first), ClaimOutcome::kWon) << "its own earlier put";
  EXPECT_EQ(etcd.claim("c/1", "b", second), ClaimOutcome::kLost);
  EXPECT_EQ(etcd.createIfAbsent("r/1", "b", second), true);
  EXPECT_EQ(etcd.valueOf("c/1"), "a");

  etcd.expire(first);
  EXPECT_EQ(etcd.exists("c/1"), false);
  EXPECT_EQ(etcd.keepAlive(first), LeaseState::kGone);
  EXPECT_FALSE(etcd.claim("c/2", "a", first).has_value()) << "a lease that is gone";
  ASSERT_TRUE(etcd.revoke(second).has_value());
  // Nothing is left: c/1 went with the first lease and r/1 with the second, and neither the lost
  // nor the refused claim put a key.
  EXPECT_EQ(etcd.keyCount(), 0u);
}

TEST(FakeEtcdClientTest, FailsEveryCallWhileSwitchedToFailAndChangesNothing) {
  FakeEtcdClient etcd;
  const cluster::LeaseId lease = *etcd.grantLease(std::chrono::seconds(10));
  etcd.setFailure("etcd not reached: http://a refused the connection");
  EXPECT_EQ(etcd.claim("k", "v", lease).error().text, "etcd not reached: http://a refused the connection");
  EXPECT_FALSE(etcd.revoke(lease).has_value());
  EXPECT_FALSE(etcd.exists("k").has_value());
  etcd.setFailure(std::nullopt);
  // The lease still lives, so the failed revoke did not half happen.
  EXPECT_EQ(etcd.keepAlive(lease), LeaseState::kAlive);
  EXPECT_EQ(etcd.exists("k"), false);
}

}  // namespace
}  // namespace tarnwick::testing
