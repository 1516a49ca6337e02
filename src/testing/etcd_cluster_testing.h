#pragma once
// A real etcd cluster for the tests of cluster mode: /usr/bin/etcd members on loopback ports picked free,
// their data in a scratch directory, ended by their process ids when the object goes. Linux only.

#include <sys/types.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "testing/file_system_testing.h"

namespace tarnwick::testing {

struct EtcdClusterOptions {
  std::size_t members = 3;
  // Clients speak TLS and show a certificate of the cluster's own authority (made with openssl); the
  // members speak plain HTTP among themselves.
  bool tls = false;
  // Flags for every member, e.g. "--auth-token-ttl=2".
  std::vector<std::string> extraFlags;
};

class EtcdCluster {
 public:
  // Starts the members and returns once each answers a read, which takes an elected leader.
  static std::expected<std::unique_ptr<EtcdCluster>, std::string> start(EtcdClusterOptions options = {});
  ~EtcdCluster();
  EtcdCluster(const EtcdCluster&) = delete;
  EtcdCluster& operator=(const EtcdCluster&) = delete;

  // The members' client URLs, in member order.
  const std::vector<std::string>& clientUrls() const { return clientUrls_; }
  // With tls: the authority's certificate and a client certificate and key it signed; "" otherwise.
  std::string caFile() const;
  std::string clientCertFile() const;
  std::string clientKeyFile() const;

  // Ends the member at once, as a crash would, and starts it again on its own data. A member ends with the
  // thread that started it (so that none outlives a test that crashed): start it from one that lives on.
  void stopMember(std::size_t member);
  std::expected<void, std::string> startMember(std::size_t member);

  // The member that leads the cluster now.
  std::expected<std::size_t, std::string> leader() const;

  // Runs etcdctl (API 3) against every member with the arguments; its output, or what went wrong.
  std::expected<std::string, std::string> etcdctl(const std::vector<std::string>& arguments) const;

 private:
  explicit EtcdCluster(EtcdClusterOptions options);
  std::expected<void, std::string> makeCertificates();
  std::expected<void, std::string> waitUntilAnswering(std::size_t member) const;

  const EtcdClusterOptions options_;
  ScratchDirectory directory_{"tarnwick-etcd"};
  std::vector<std::string> clientUrls_;
  std::vector<std::string> peerUrls_;
  std::vector<pid_t> processes_;  // 0 for a member stopped
};

}  // namespace tarnwick::testing
