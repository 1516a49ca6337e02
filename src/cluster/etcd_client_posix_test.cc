// The client against a real three-member etcd on loopback.
#include <gtest/gtest.h>

#include <thread>

#include "cluster/etcd_client.h"
#include "testing/etcd_cluster_testing.h"

namespace tarnwick::cluster {
namespace {

using std::chrono::seconds;
using testing::EtcdCluster;
using testing::EtcdClusterOptions;

// A failed start records the cluster's error and gives null, so each test asserts on the pointer
// before using it. The error is streamed only when the expectation fails, which is the only time
// an error exists.
std::unique_ptr<EtcdCluster> startedCluster(EtcdClusterOptions options = {}) {
  auto cluster = EtcdCluster::start(std::move(options));
  EXPECT_TRUE(cluster.has_value()) << cluster.error();
  return cluster ? std::move(*cluster) : nullptr;
}

// Overwrites whatever endpoints the setting holds with the cluster's own URLs, so callers fill in
// only the user or the TLS files. The setting is taken by value, so the caller's copy keeps its
// endpoints.
std::unique_ptr<EtcdClient> clientOf(const EtcdCluster& cluster, ClusterSetting setting = {}) {
  setting.endpoints = cluster.clientUrls();
  auto client = etcdClient(setting);
  EXPECT_TRUE(client.has_value()) << client.error().text;
  return client ? std::move(*client) : nullptr;
}

ClusterSetting withUser(const std::string& user, const std::string& password) {
  ClusterSetting setting;
  setting.user = user;
  setting.password = password;
  return setting;
}

ClusterSetting withTlsFiles(const std::string& caFile, const std::string& certFile,
                            const std::string& keyFile) {
  ClusterSetting setting;
  setting.caFile = caFile;
  setting.certFile = certFile;
  setting.keyFile = keyFile;
  return setting;
}

// The second client stands for another instance: it sees the first one's keys only through etcd,
// so each answer it gets proves that the cluster holds the state and not the client.
TEST(EtcdClientAgainstEtcdTest, ClaimsOnceAndHoldsKeysUnderALease) {
  const auto cluster = startedCluster();
  ASSERT_NE(cluster, nullptr);
  const auto first = clientOf(*cluster);
  const auto second = clientOf(*cluster);

  const auto lease = first->grantLease(seconds(30));
  ASSERT_TRUE(lease.has_value()) << lease.error().text;
  const std::string claim = "/tarnwick/default/claims/abc/2024-05-01T10:00:00Z";
  EXPECT_EQ(first->claim(claim, R"({"instance":"first"})", *lease), ClaimOutcome::kWon);
  EXPECT_EQ(second->claim(claim, R"({"instance":"second"})", 0), ClaimOutcome::kLost);
  // The same value under the same lease counts as won, so an instance that missed the answer to
  // its first put can ask again without losing to itself.
  EXPECT_EQ(first->claim(claim, R"({"instance":"first"})", *lease), ClaimOutcome::kWon)
      << "its own earlier put";

  const std::string running = "/tarnwick/default/running/abc";
  EXPECT_EQ(second->exists(running), false);
  EXPECT_EQ(first->createIfAbsent(running, "first", *lease), true);
  EXPECT_EQ(second->createIfAbsent(running, "second", 0), false);
  EXPECT_EQ(second->exists(running), true);
  EXPECT_EQ(first->keepAlive(*lease), LeaseState::kAlive);

  // Both keys were put under this lease, so revoking it makes etcd delete them together, without a
  // remove for either.
  ASSERT_TRUE(first->revoke(*lease).has_value());
  EXPECT_EQ(second->exists(running), false);
  EXPECT_EQ(second->exists(claim), false);
  EXPECT_EQ(first->keepAlive(*lease), LeaseState::kGone);
  // Revoking a lease that is already gone succeeds, so a clean-up can be repeated.
  EXPECT_TRUE(first->revoke(*lease).has_value());

  // Lease 0 means no lease to etcd: this key would stay until it is removed by name.
  EXPECT_EQ(second->createIfAbsent("/tarnwick/default/x", "v", 0), true);
  ASSERT_TRUE(second->remove("/tarnwick/default/x").has_value());
  EXPECT_EQ(first->exists("/tarnwick/default/x"), false);
}

TEST(EtcdClientAgainstEtcdTest, WorksWithOneMemberDownAndFailsInTimeWithTwo) {
  const auto cluster = startedCluster();
  ASSERT_NE(cluster, nullptr);
  const auto client = clientOf(*cluster);
  // Two of three members are still a majority, so writes go on. The client has to get past the
  // stopped member by itself.
  cluster->stopMember(0);
  EXPECT_EQ(client->claim("/tarnwick/default/claims/one-down", "v", 0), ClaimOutcome::kWon);

  // One member of three is no majority. It still runs, but it can't commit a write, so the claim
  // must end in a failure and not in kLost.
  cluster->stopMember(1);
  const auto start = std::chrono::steady_clock::now();
  const auto claimed = client->claim("/tarnwick/default/claims/two-down", "v", 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5500));
  ASSERT_FALSE(claimed.has_value());
  // The failure names the member that still runs as well as the two stopped ones.
  for (const std::string& url : cluster->clientUrls()) {
    EXPECT_NE(claimed.error().text.find(url), std::string::npos) << claimed.error().text;
  }
}

TEST(EtcdClientAgainstEtcdTest, AuthenticatesAndRenewsAnExpiredToken) {
  // Tokens live one second, so that one expires between two requests.
  EtcdClusterOptions options;
  options.extraFlags = {"--auth-token-ttl=1"};
  const auto cluster = startedCluster(options);
  ASSERT_NE(cluster, nullptr);
  // The order matters: etcd wants a root user before authentication can be turned on, and once it
  // is on these commands would need credentials. The role covers only keys under
  // /tarnwick/billing/.
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"user", "add", "root:root-pw"},
                                             {"role", "add", "tarnwick-billing"},
                                             {"role", "grant-permission", "--prefix=true", "tarnwick-billing",
                                              "readwrite", "/tarnwick/billing/"},
                                             {"user", "add", "tarnwick:right-pw"},
                                             {"user", "grant-role", "tarnwick", "tarnwick-billing"},
                                             {"auth", "enable"}}) {
    const auto done = cluster->etcdctl(command);
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  // Making the client succeeds even with a wrong password. The refusal shows at the first
  // operation.
  const auto wrong = clientOf(*cluster, withUser("tarnwick", "wrong-pw"));
  const auto refused = wrong->claim("/tarnwick/billing/claims/a", "v", 0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text.find("wrong-pw"), std::string::npos) << refused.error().text;
  EXPECT_NE(refused.error().text.find("authentication failed"), std::string::npos) << refused.error().text;

  const auto right = clientOf(*cluster, withUser("tarnwick", "right-pw"));
  EXPECT_EQ(right->claim("/tarnwick/billing/claims/a", "v", 0), ClaimOutcome::kWon);
  // Three seconds outlast the one-second token, so the next claim has to get a new one before it
  // can be answered.
  std::this_thread::sleep_for(seconds(3));
  // The value differs from the "v" already stored. With "v" again, also under lease 0, the claim
  // would count as its own earlier put and be won.
  EXPECT_EQ(right->claim("/tarnwick/billing/claims/a", "w", 0), ClaimOutcome::kLost);
  const auto outside = right->claim("/tarnwick/other/claims/a", "v", 0);
  ASSERT_FALSE(outside.has_value());
  EXPECT_NE(outside.error().text.find("permission denied"), std::string::npos) << outside.error().text;
}

TEST(EtcdClientAgainstEtcdTest, ShowsAClientCertificateOverTls) {
  EtcdClusterOptions options;
  options.tls = true;
  const auto cluster = startedCluster(options);
  ASSERT_NE(cluster, nullptr);
  const auto client = clientOf(
      *cluster, withTlsFiles(cluster->caFile(), cluster->clientCertFile(), cluster->clientKeyFile()));
  EXPECT_EQ(client->claim("/tarnwick/default/claims/tls", "v", 0), ClaimOutcome::kWon);

  // The client trusts the server here but shows no certificate of its own. The lookup must be a
  // failure, not a false, which would mean that the key is absent.
  const auto withoutCertificate = clientOf(*cluster, withTlsFiles(cluster->caFile(), "", ""));
  EXPECT_FALSE(withoutCertificate->exists("/tarnwick/default/claims/tls").has_value());
  // The reverse case: a client certificate is given but no CA file, so the cluster's certificate
  // can't be verified and the failure comes from the client's side of the handshake.
  const auto withSystemRoots =
      clientOf(*cluster, withTlsFiles("", cluster->clientCertFile(), cluster->clientKeyFile()));
  const auto untrusted = withSystemRoots->exists("/tarnwick/default/claims/tls");
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_NE(untrusted.error().text.find("TLS failed"), std::string::npos) << untrusted.error().text;
}

}  // namespace
}  // namespace tarnwick::cluster
