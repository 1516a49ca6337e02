#pragma once
// An etcd in memory behind the cluster's client interface, for the tests of what uses it: keys, leases that
// take their keys with them, and failures switched on and off. Any thread may call it.

#include <map>
#include <optional>
#include <set>
#include <string>

#include "cluster/etcd_client.h"
#include "platform/mutex.h"

namespace tarnwick::testing {

class FakeEtcdClient final : public cluster::EtcdClient {
 public:
  std::expected<bool, platform::Error> createIfAbsent(std::string_view key, std::string_view value,
                                                      cluster::LeaseId lease) override EXCLUDES(mutex_);
  std::expected<bool, platform::Error> exists(std::string_view key) override EXCLUDES(mutex_);
  std::expected<void, platform::Error> remove(std::string_view key) override EXCLUDES(mutex_);
  std::expected<cluster::LeaseId, platform::Error> grantLease(std::chrono::seconds ttl) override
      EXCLUDES(mutex_);
  std::expected<cluster::LeaseState, platform::Error> keepAlive(cluster::LeaseId lease) override
      EXCLUDES(mutex_);
  std::expected<void, platform::Error> revoke(cluster::LeaseId lease) override EXCLUDES(mutex_);
  std::string lastAnsweredEndpoint() const override { return "http://fake.invalid:2379"; }

  // While set, every call fails with this text and changes nothing.
  void setFailure(std::optional<std::string> text) EXCLUDES(mutex_);
  // The lease ends as at the end of its time to live: its keys go.
  void expire(cluster::LeaseId lease) EXCLUDES(mutex_);
  // What a key holds; none when it is absent.
  std::optional<std::string> valueOf(std::string_view key) const EXCLUDES(mutex_);
  std::size_t keyCount() const EXCLUDES(mutex_);

 private:
  struct Entry {
    std::string value;
    cluster::LeaseId lease;
  };
  std::optional<platform::Error> failure() const REQUIRES(mutex_);
  void endLease(cluster::LeaseId lease) REQUIRES(mutex_);

  mutable platform::Mutex mutex_;
  std::map<std::string, Entry, std::less<>> keys_ GUARDED_BY(mutex_);
  std::set<cluster::LeaseId> leases_ GUARDED_BY(mutex_);
  cluster::LeaseId lastLease_ GUARDED_BY(mutex_) = 0;
  std::optional<std::string> failure_ GUARDED_BY(mutex_);
};

}  // namespace tarnwick::testing
