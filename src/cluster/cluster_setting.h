#pragma once
// app.cluster: the etcd that instances sharing one configuration use to run each activation once, and how
// they reach it.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "config/json.h"

namespace tarnwick::cluster {

struct ClusterSetting {
  std::vector<std::string> endpoints;  // http:// or https:// URLs, without a trailing "/"
  std::string name = "default";        // the namespace of the instances' keys
  // TLS files, each "" when not given; certFile and keyFile come together.
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  // etcd's authentication: both "" or both given.
  std::string user;
  std::string password;

  friend bool operator==(const ClusterSetting&, const ClusterSetting&) = default;
};

// app.cluster of the configuration, its member names read whatever their case: none when it is absent or
// null. Any invalid value is an error that names the key and what was expected. On Windows the TLS files
// are refused: the system's own certificate store is all WinHTTP checks against.
std::expected<std::optional<ClusterSetting>, std::string> configuredCluster(
    const config::JsonValue& configuration);

// The setting as the configuration's check shows it, without the password or anything of the files, e.g.
// "cluster billing: 3 etcd endpoints (TLS with a client certificate, user tarnwick)". A list with any plain
// http:// endpoint is shown as plain HTTP, since not all of its traffic is protected.
std::string describe(const ClusterSetting& setting);

}  // namespace tarnwick::cluster
