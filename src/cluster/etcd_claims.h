#pragma once
// The activations of the tasks that several instances share, claimed in etcd. Every key lives under
// tarnwick/NAME/:
//   claims/TASK/ACTIVATION  one per activation, created by the instance that runs it, on a lease of a day
//                           or more that the instance grants at most once an hour;
//   running/TASK            while a run of a task that skips overlapping runs is alive anywhere, on a lease
//                           of its own of 30 s, kept alive while the run goes and revoked when it ends.
// TASK is taskIdentity(expression, command); ACTIVATION is the activation's Unix second, or for "@every D"
// (whose activations then fall on the epoch's multiples of D) the number of that multiple. The values are
// JSON that names who claimed what and when, for a person reading them with etcdctl.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "cluster/etcd_client.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "tasks/activation_claims.h"

namespace tarnwick::cluster {

// This instance, as the values of its keys name it.
struct Claimant {
  std::string host;
  std::uint64_t processId = 0;
};

// The lease of the claims lives this long: every claim made in the hour after its grant lives a day.
inline constexpr std::chrono::hours kClaimLeaseTime{25};
inline constexpr std::chrono::hours kClaimLeaseRenewal{1};
// The lease of a running key, and how often a run renews it.
inline constexpr std::chrono::seconds kRunningLeaseTime{30};
inline constexpr std::chrono::seconds kRunningRenewal{10};

std::string claimKey(std::string_view name, const tasks::ClusterTask& task,
                     std::chrono::sys_seconds activation);
std::string runningKey(std::string_view name, const tasks::ClusterTask& task);

class EtcdClaims final : public tasks::ActivationClaims {
 public:
  // `clock` tells the time the values name and when the claims' lease is an hour old.
  EtcdClaims(std::string name, std::unique_ptr<EtcdClient> client, Claimant claimant,
             const platform::Clock& clock = platform::systemClock());
  ~EtcdClaims() override;
  EtcdClaims(const EtcdClaims&) = delete;
  EtcdClaims& operator=(const EtcdClaims&) = delete;

  tasks::Claim claim(const tasks::ClusterTask& task, std::chrono::sys_seconds activation) override
      EXCLUDES(leaseLock_, stateLock_);
  tasks::Marking markRunning(const tasks::ClusterTask& task) override EXCLUDES(stateLock_);

  // Grants the claims' first lease, as the start does to see that etcd answers: the endpoint that answered,
  // or why none did.
  std::expected<std::string, std::string> reach() EXCLUDES(leaseLock_, stateLock_);

  // Revokes the leases of the runs still marked alive, waiting at most `limit` for etcd, so that the other
  // instances need not wait for them to expire; at the stop.
  void releaseMarks(std::chrono::milliseconds limit) EXCLUDES(stateLock_);

  // Whether etcd answered the last request made to it; none before the first.
  std::optional<bool> answeredLast() const EXCLUDES(stateLock_);

 private:
  class Mark;

  // The lease to put claims under: the last one granted, or a new one once that is an hour old.
  std::expected<LeaseId, platform::Error> claimsLease() EXCLUDES(leaseLock_);
  // A lease etcd no longer knows is granted anew at the next claim.
  void forgetClaimsLease(LeaseId lease) EXCLUDES(leaseLock_);
  std::string valueOf(const tasks::ClusterTask& task) const;
  std::string failureText(const platform::Error& error) const;
  void noteAnswer(bool answered) EXCLUDES(stateLock_);
  void markEnded(LeaseId lease) EXCLUDES(stateLock_);

  const std::string name_;
  const std::unique_ptr<EtcdClient> client_;
  const Claimant claimant_;
  const platform::Clock& clock_;

  platform::Mutex leaseLock_;  // held through a grant, so that claims at one moment share one lease
  std::optional<LeaseId> claimsLease_ GUARDED_BY(leaseLock_);
  platform::WallTime claimsLeaseGranted_ GUARDED_BY(leaseLock_);

  mutable platform::Mutex stateLock_;
  std::set<LeaseId> liveMarks_ GUARDED_BY(stateLock_);  // the leases of the marks alive
  std::optional<bool> answeredLast_ GUARDED_BY(stateLock_);
};

}  // namespace tarnwick::cluster
