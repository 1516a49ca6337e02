#pragma once
// What cluster mode asks of etcd: claim a key once among all instances, hold keys under a lease that ends
// with the instance, and look keys up. An interface, so that the scheduler can be tested with a fake.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cluster/cluster_setting.h"
#include "platform/error.h"
#include "platform/http_client.h"

namespace tarnwick::cluster {

// etcd's lease id; 0 is no lease.
using LeaseId = std::int64_t;

enum class ClaimOutcome { kWon, kLost };

enum class LeaseState {
  kAlive,
  kGone,  // expired or revoked: the keys put under it are gone too
};

// Every failure's text names the endpoints tried and what each answered; it never holds the password.
class EtcdClient {
 public:
  virtual ~EtcdClient() = default;

  // Puts `value` at `key` under `lease` in one transaction, only when the key is absent. True when this
  // call put it, or when the key already holds exactly this value under this lease: an earlier try whose
  // answer was lost on the way (a time-out at one endpoint before the next is tried) did put it. So that
  // this tells one instance from another, the value must name the instance.
  virtual std::expected<bool, platform::Error> createIfAbsent(std::string_view key, std::string_view value,
                                                              LeaseId lease) = 0;
  virtual std::expected<bool, platform::Error> exists(std::string_view key) = 0;
  virtual std::expected<void, platform::Error> remove(std::string_view key) = 0;

  virtual std::expected<LeaseId, platform::Error> grantLease(std::chrono::seconds ttl) = 0;
  // Renews the lease for its whole time to live once.
  virtual std::expected<LeaseState, platform::Error> keepAlive(LeaseId lease) = 0;
  // Ends the lease and removes its keys; a lease already gone counts as revoked.
  virtual std::expected<void, platform::Error> revoke(LeaseId lease) = 0;

  // The endpoint that answered last, where the next request begins; the first before any has answered.
  virtual std::string lastAnsweredEndpoint() const = 0;

  // An activation's claim: won by the one instance whose createIfAbsent put the key.
  std::expected<ClaimOutcome, platform::Error> claim(std::string_view key, std::string_view valueJson,
                                                     LeaseId lease) {
    const std::expected<bool, platform::Error> created = createIfAbsent(key, valueJson, lease);
    if (!created) return std::unexpected(created.error());
    return *created ? ClaimOutcome::kWon : ClaimOutcome::kLost;
  }
};

// How long the client waits: for one endpoint's answer to one request, and for a whole operation, which
// tries the endpoints in turn until one answers.
struct EtcdLimits {
  std::chrono::milliseconds perRequest{2000};
  std::chrono::milliseconds perOperation{5000};
};

struct EtcdEndpoint {
  std::string url;  // as failure texts name it
  std::unique_ptr<platform::HttpClient> http;
};

struct EtcdCredentials {
  std::string user;
  std::string password;
};

// The client of etcd's JSON gateway (/v3/...) at the endpoints, which it tries in turn starting from the
// last that answered. With credentials it authenticates before its first request and once more whenever
// etcd says that its token is no longer valid. Any thread may call it.
std::unique_ptr<EtcdClient> etcdClient(std::vector<EtcdEndpoint> endpoints,
                                       std::optional<EtcdCredentials> credentials, EtcdLimits limits = {});

// The client of the setting's endpoints, over the system's HTTP door with the setting's TLS files.
std::expected<std::unique_ptr<EtcdClient>, platform::Error> etcdClient(const ClusterSetting& setting,
                                                                       EtcdLimits limits = {});

}  // namespace tarnwick::cluster
