/*
 * Turns the cluster setting of a configuration into a connection and keeps the one in force behind
 * a mutex. A setting read by clusterSettingOf goes to connectCluster, and what that returns is
 * given to ClusterLink. Reaching etcd and releasing marks both work on a copy taken under the
 * lock, so replace() does not wait for these calls.
 */
#include "app/cluster_link.h"

#include <chrono>
#include <memory>
#include <utility>

#include "cluster/etcd_client.h"
#include "logging/logger.h"
#include "platform/process_id.h"

namespace tarnwick::app {

std::expected<std::optional<cluster::ClusterSetting>, std::string> clusterSettingOf(
    const config::JsonValue& configuration) {
  return cluster::configuredCluster(configuration);
}

std::expected<ClusterConnection, std::string> connectCluster(std::optional<cluster::ClusterSetting> setting) {
  // No cluster is a success with null claims, which recordReach() and release() take as nothing to
  // do.
  if (!setting) return ClusterConnection{};
  auto client = cluster::etcdClient(*setting);
  if (!client) return std::unexpected("cluster " + setting->name + ": " + client.error().text);
  auto* claims = new cluster::EtcdClaims(setting->name, std::move(*client),
                                         {platform::hostName(), platform::currentProcessId()});
  return ClusterConnection{std::move(setting), claims};
}

ClusterConnection ClusterLink::current() const {
  platform::MutexLock lock(lock_);
  return connection_;
}

void ClusterLink::replace(ClusterConnection connection) {
  platform::MutexLock lock(lock_);
  connection_ = std::move(connection);
}

void ClusterLink::recordReach() const {
  const ClusterConnection connection = current();
  if (connection.claims == nullptr) return;
  const std::expected<std::string, std::string> reached = connection.claims->reach();
  if (!reached) {
    logging::logPlain(logging::Level::Error, {reached.error()});
    return;
  }
  // connectCluster sets the claims only together with the setting, so non-null claims allow this
  // access without a check.
  const std::size_t count = connection.setting->endpoints.size();
  logging::logPlain(logging::Level::Info,
                    {"cluster ", connection.setting->name, ": ", std::to_string(count),
                     count == 1 ? " etcd endpoint" : " etcd endpoints", ", reached ", *reached});
}

void ClusterLink::release() const {
  const ClusterConnection connection = current();
  if (connection.claims != nullptr) connection.claims->releaseMarks(std::chrono::seconds{1});
}

}  // namespace tarnwick::app
