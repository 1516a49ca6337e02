/*
 * Lets instances compete through etcd for activations and for the right to run a task, by creating
 * keys under leases. Claims share one lease, which claimsLease replaces as it ages; each run has a
 * lease of its own, renewed by its Mark until the Mark is destroyed. The shared lease is guarded
 * by leaseLock_, the live marks and the last answer by stateLock_; where both are held, leaseLock_
 * is taken first. A Mark uses its EtcdClaims to the end, so it must be destroyed before it.
 */
#include "cluster/etcd_claims.h"

#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "cluster/task_identity.h"
#include "logging/record.h"
#include "platform/thread.h"
#include "time/time_text.h"

namespace tarnwick::cluster {
namespace {

// What etcd answers to a request under a lease it no longer knows (its data restored from a backup, or
// the lease revoked by hand).
constexpr std::string_view kLeaseNotFound = "requested lease not found";

// The closing "/" keeps the keys of "bill" apart from those of "billing".
std::string prefixOf(std::string_view name) { return "tarnwick/" + std::string(name) + "/"; }

std::string utcText(platform::WallTime time) {
  char text[time::kTimeTextCapacity];
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch();
  // Only relabels the UTC count as the type writeDateTime takes; no zone is applied.
  const char* end = time::writeDateTime(text, std::chrono::local_seconds{seconds});
  const char* begin = text;
  return std::string(begin, end) + " UTC";
}

}  // namespace

// Instances meet at the same key only if expression, command, step and activation agree. With a
// step of 60 s, an activation 120 s after the epoch ends in "/2".
std::string claimKey(std::string_view name, const tasks::ClusterTask& task,
                     std::chrono::sys_seconds activation) {
  return prefixOf(name) + "claims/" + taskIdentity(task.expression, task.command) + "/" +
         std::to_string(activation.time_since_epoch() / task.activationStep);
}

// Has no activation in it, so a run still alive also blocks runs of the task's other activations.
std::string runningKey(std::string_view name, const tasks::ClusterTask& task) {
  return prefixOf(name) + "running/" + taskIdentity(task.expression, task.command);
}

// A run marked alive: its lease is renewed every kRunningRenewal on a thread of its own until the mark
// goes, and then revoked.
class EtcdClaims::Mark final : public tasks::RunningMark {
 public:
  Mark(EtcdClaims& owner, LeaseId lease) : owner_(owner), lease_(lease) {
    // Started in the body, when the lock, signal and flag that renew uses are already constructed.
    auto renewing = platform::startJoinableThread("keep alive", [this] { renew(); });
    // Without the thread the key still lives its 30 s; a longer run is then no longer seen by the others.
    if (renewing) renewing_ = std::move(*renewing);
  }
  // The order matters: the join waits for a renewal in progress, so none follows the revoke, and
  // the lease stays listed until then so that releaseMarks can still find it.
  ~Mark() override {
    {
      platform::MutexLock lock(lock_);
      ended_ = true;
    }
    endSignal_.notifyAll();
    renewing_.join();
    owner_.noteAnswer(owner_.client_->revoke(lease_).has_value());
    owner_.markEnded(lease_);
  }
  Mark(const Mark&) = delete;
  Mark& operator=(const Mark&) = delete;

 private:
  void renew() EXCLUDES(lock_) {
    for (;;) {
      {
        platform::MutexLock lock(lock_);
        // Fixed once per round, so an early wake-up does not push the renewal back.
        const auto next = std::chrono::steady_clock::now() + kRunningRenewal;
        while (!ended_ && endSignal_.waitUntil(lock_, next)) {
        }
        if (ended_) return;
      }
      // Sent without the lock, so the destructor can set ended_ meanwhile. A failed renewal is
      // only noted, and the next round tries again.
      owner_.noteAnswer(owner_.client_->keepAlive(lease_).has_value());
    }
  }

  EtcdClaims& owner_;
  const LeaseId lease_;
  platform::Mutex lock_;
  platform::CondVar endSignal_;
  bool ended_ GUARDED_BY(lock_) = false;
  platform::JoinableThread renewing_;
};

EtcdClaims::EtcdClaims(std::string name, std::unique_ptr<EtcdClient> client, Claimant claimant,
                       const platform::Clock& clock)
    : name_(std::move(name)), client_(std::move(client)), claimant_(std::move(claimant)), clock_(clock) {}

EtcdClaims::~EtcdClaims() = default;

tasks::Claim EtcdClaims::claim(const tasks::ClusterTask& task, std::chrono::sys_seconds activation) {
  const std::expected<LeaseId, platform::Error> lease = claimsLease();
  if (!lease) return {tasks::ClaimOutcome::kFailed, failureText(lease.error())};
  const std::expected<ClaimOutcome, platform::Error> claimed =
      client_->claim(claimKey(name_, task, activation), valueOf(task), *lease);
  // A lost claim counts as an answer too; only an error does not.
  noteAnswer(claimed.has_value());
  if (!claimed) {
    // This claim still fails, but the next one obtains a new lease. Other errors keep the current
    // one.
    if (claimed.error().text.find(kLeaseNotFound) != std::string::npos) forgetClaimsLease(*lease);
    return {tasks::ClaimOutcome::kFailed, failureText(claimed.error())};
  }
  return {*claimed == ClaimOutcome::kWon ? tasks::ClaimOutcome::kWon : tasks::ClaimOutcome::kLost, ""};
}

tasks::Marking EtcdClaims::markRunning(const tasks::ClusterTask& task) {
  const std::expected<LeaseId, platform::Error> lease = client_->grantLease(kRunningLeaseTime);
  noteAnswer(lease.has_value());
  if (!lease) return {{tasks::ClaimOutcome::kFailed, failureText(lease.error())}, nullptr};
  const std::expected<bool, platform::Error> created =
      client_->createIfAbsent(runningKey(name_, task), valueOf(task), *lease);
  noteAnswer(created.has_value());
  // An error means the outcome is unknown; false means the key exists, so another run holds the
  // mark.
  if (!created || !*created) {
    // The lease holds nothing of ours: let it go rather than wait for it to expire.
    static_cast<void>(client_->revoke(*lease));
    if (!created) return {{tasks::ClaimOutcome::kFailed, failureText(created.error())}, nullptr};
    return {{tasks::ClaimOutcome::kLost, ""}, nullptr};
  }
  {
    platform::MutexLock lock(stateLock_);
    // Listed before the Mark exists; its destructor takes the entry out again.
    liveMarks_.insert(*lease);
  }
  return {{tasks::ClaimOutcome::kWon, ""}, std::make_unique<Mark>(*this, *lease)};
}

std::expected<std::string, std::string> EtcdClaims::reach() {
  // While the shared lease is fresh, this sends no request.
  const std::expected<LeaseId, platform::Error> lease = claimsLease();
  if (!lease) return std::unexpected(failureText(lease.error()));
  return client_->lastAnsweredEndpoint();
}

void EtcdClaims::releaseMarks(std::chrono::milliseconds limit) {
  std::vector<LeaseId> leases;
  {
    platform::MutexLock lock(stateLock_);
    // Copied so that the lock is not held during the requests and marks can still end meanwhile.
    leases.assign(liveMarks_.begin(), liveMarks_.end());
  }
  if (leases.empty()) return;
  // On a thread of its own, so that an etcd that does not answer holds up the stop no longer than `limit`;
  // the process may end while it still waits.
  auto done = std::make_shared<std::promise<void>>();
  // The thread shares ownership of the promise, which therefore outlives this call if the wait
  // times out.
  std::future<void> released = done->get_future();
  const auto revokeAll = [client = client_.get(), leases, done] {
    for (const LeaseId lease : leases) static_cast<void>(client->revoke(lease));
    done->set_value();
  };
  // Without the thread nothing would fulfil the promise, so waiting would only use up `limit`.
  if (!platform::startDetachedThread("revoke", revokeAll, 256 * 1024)) return;
  released.wait_for(limit);
}

std::optional<bool> EtcdClaims::answeredLast() const {
  platform::MutexLock lock(stateLock_);
  return answeredLast_;
}

std::expected<LeaseId, platform::Error> EtcdClaims::claimsLease() {
  // Held during the request too, so claims arriving together wait for one new lease instead of
  // each obtaining their own.
  platform::MutexLock lock(leaseLock_);
  const platform::WallTime now = clock_.now();
  // The last test handles a clock set back before the grant: the age would be negative and pass as
  // fresh.
  if (claimsLease_ && now - claimsLeaseGranted_ < kClaimLeaseRenewal && now >= claimsLeaseGranted_) {
    return *claimsLease_;
  }
  const std::expected<LeaseId, platform::Error> granted = client_->grantLease(kClaimLeaseTime);
  noteAnswer(granted.has_value());
  if (!granted) return granted;
  claimsLease_ = *granted;
  // Uses the time read before the request, so a slow answer makes the lease look older, not
  // younger.
  claimsLeaseGranted_ = now;
  return granted;
}

void EtcdClaims::forgetClaimsLease(LeaseId lease) {
  platform::MutexLock lock(leaseLock_);
  // Another thread may have replaced the lease already; the comparison keeps that newer one.
  if (claimsLease_ == lease) claimsLease_.reset();
}

std::string EtcdClaims::valueOf(const tasks::ClusterTask& task) const {
  std::string value = "{\"claimed\":";
  // Texts go through appendJsonString so that quotes in a command cannot break the JSON; the
  // process id is a bare number.
  logging::appendJsonString(value, utcText(clock_.now()));
  value += ",\"command\":";
  logging::appendJsonString(value, task.command);
  value += ",\"expression\":";
  logging::appendJsonString(value, task.expression);
  value += ",\"host\":";
  logging::appendJsonString(value, claimant_.host);
  value += ",\"process\":" + std::to_string(claimant_.processId) + "}";
  return value;
}

std::string EtcdClaims::failureText(const platform::Error& error) const {
  return "cluster " + name_ + ": " + error.text;
}

// Called from renewal threads as well as from claims, hence the lock.
void EtcdClaims::noteAnswer(bool answered) {
  platform::MutexLock lock(stateLock_);
  answeredLast_ = answered;
}

void EtcdClaims::markEnded(LeaseId lease) {
  platform::MutexLock lock(stateLock_);
  liveMarks_.erase(lease);
}

}  // namespace tarnwick::cluster
