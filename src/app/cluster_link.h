#pragma once
// The cluster the configuration in force names (app.cluster): the claims its tasks' activations go through,
// and the setting they were made from, so that a reload can tell whether it changed.

#include <expected>
#include <optional>
#include <string>

#include "cluster/cluster_setting.h"
#include "cluster/etcd_claims.h"
#include "config/json.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace tarnwick::app {

// A setting and the claims made from it; none of either without a cluster.
struct ClusterConnection {
  std::optional<cluster::ClusterSetting> setting;
  // Lives until the process ends: runs in flight may still claim through it after a reload replaced it.
  cluster::EtcdClaims* claims = nullptr;
};

// The setting of app.cluster, read and checked without reaching etcd: none when absent; the setting's error,
// which names the key.
std::expected<std::optional<cluster::ClusterSetting>, std::string> clusterSettingOf(
    const config::JsonValue& configuration);

// The connection of a setting, its client made (nothing is sent yet); the error when it cannot be made.
std::expected<ClusterConnection, std::string> connectCluster(std::optional<cluster::ClusterSetting> setting);

// The connection in force, which a reload may replace while the program runs.
class ClusterLink {
 public:
  explicit ClusterLink(ClusterConnection connection) : connection_(std::move(connection)) {}

  ClusterConnection current() const EXCLUDES(lock_);
  void replace(ClusterConnection connection) EXCLUDES(lock_);

  // Reaches etcd once and records the outcome: "cluster NAME: N etcd endpoints, reached ENDPOINT", or the
  // failure as an error record. Nothing without a cluster.
  void recordReach() const;

  // At the stop: revokes the leases of the runs still marked alive, waiting at most a second.
  void release() const;

 private:
  mutable platform::Mutex lock_;
  ClusterConnection connection_ GUARDED_BY(lock_);
};

}  // namespace tarnwick::app
