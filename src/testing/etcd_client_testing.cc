/*
 * Keeps keys and leases in two containers under one mutex, which every operation on them holds
 * from start to end. The client calls first look at the switched-on failure and return it before
 * touching anything. A key remembers its lease, and ending a lease, by revoke or expire, removes
 * its keys in the same step.
 */
#include "testing/etcd_client_testing.h"

namespace tarnwick::testing {

std::expected<bool, platform::Error> FakeEtcdClient::createIfAbsent(std::string_view key,
                                                                    std::string_view value,
                                                                    cluster::LeaseId lease) {
  platform::MutexLock lock(mutex_);
  if (auto failed = failure()) return std::unexpected(*failed);
  // Lease 0 means a key without a lease, so only other numbers must be known. This comes before
  // the key lookup: an ended lease is an error even when the key exists.
  if (lease != 0 && !leases_.contains(lease)) {
    return std::unexpected(platform::Error{"etcd at fake: etcdserver: requested lease not found"});
  }
  const auto found = keys_.find(key);
  // Repeating a call with the same value and lease answers true again, as a retry after a lost
  // answer needs; a different value or lease answers false and leaves the key as it is.
  if (found != keys_.end()) return found->second.value == value && found->second.lease == lease;
  keys_.emplace(std::string(key), Entry{std::string(value), lease});
  return true;
}

std::expected<bool, platform::Error> FakeEtcdClient::exists(std::string_view key) {
  platform::MutexLock lock(mutex_);
  if (auto failed = failure()) return std::unexpected(*failed);
  return keys_.contains(key);
}

std::expected<void, platform::Error> FakeEtcdClient::remove(std::string_view key) {
  platform::MutexLock lock(mutex_);
  if (auto failed = failure()) return std::unexpected(*failed);
  // Removing an absent key succeeds.
  if (const auto found = keys_.find(key); found != keys_.end()) keys_.erase(found);
  return {};
}

// The time to live is ignored: a lease ends only through revoke or expire. Numbers start at 1,
// which keeps 0 free for "no lease".
std::expected<cluster::LeaseId, platform::Error> FakeEtcdClient::grantLease(std::chrono::seconds) {
  platform::MutexLock lock(mutex_);
  if (auto failed = failure()) return std::unexpected(*failed);
  leases_.insert(++lastLease_);
  return lastLease_;
}

std::expected<cluster::LeaseState, platform::Error> FakeEtcdClient::keepAlive(cluster::LeaseId lease) {
  platform::MutexLock lock(mutex_);
  if (auto failed = failure()) return std::unexpected(*failed);
  // A lease that has ended is a normal answer, not an error.
  return leases_.contains(lease) ? cluster::LeaseState::kAlive : cluster::LeaseState::kGone;
}

std::expected<void, platform::Error> FakeEtcdClient::revoke(cluster::LeaseId lease) {
  platform::MutexLock lock(mutex_);
  if (auto failed = failure()) return std::unexpected(*failed);
  endLease(lease);
  return {};
}

void FakeEtcdClient::setFailure(std::optional<std::string> text) {
  platform::MutexLock lock(mutex_);
  failure_ = std::move(text);
}

// Works while a failure is set, so a test can let a lease run out during an outage.
void FakeEtcdClient::expire(cluster::LeaseId lease) {
  platform::MutexLock lock(mutex_);
  endLease(lease);
}

std::optional<std::string> FakeEtcdClient::valueOf(std::string_view key) const {
  platform::MutexLock lock(mutex_);
  const auto found = keys_.find(key);
  if (found == keys_.end()) return std::nullopt;
  return found->second.value;
}

std::size_t FakeEtcdClient::keyCount() const {
  platform::MutexLock lock(mutex_);
  return keys_.size();
}

std::optional<platform::Error> FakeEtcdClient::failure() const {
  if (!failure_) return std::nullopt;
  return platform::Error{*failure_};
}

void FakeEtcdClient::endLease(cluster::LeaseId lease) {
  leases_.erase(lease);
  std::erase_if(keys_, [lease](const auto& entry) { return entry.second.lease == lease; });
}

}  // namespace tarnwick::testing
