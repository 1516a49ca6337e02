/*
 * Runs a real etcd cluster as child processes and talks to it over HTTP and through etcdctl.
 * Starting picks the ports, makes certificates if TLS is asked for, fixes the URLs, forks the
 * members and then polls each until it answers. The URL lists and the process list share one
 * index, the member number, which also gives the names of the data folder and log. A process id of
 * 0 marks a member that is not running, and stopping relies on it.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "platform/http_client.h"
#include "platform/subprocess.h"
#include "testing/etcd_cluster_testing.h"

namespace tarnwick::testing {
namespace {

// Ports the system has free now, all different: each is held open until all are picked.
std::expected<std::vector<int>, std::string> freePorts(std::size_t count) {
  std::vector<int> sockets;
  std::vector<int> ports;
  for (std::size_t i = 0; i < count; ++i) {
    // SOCK_CLOEXEC keeps a program started meanwhile from inheriting the socket and holding the
    // port.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which asks the system to choose one; getsockname then tells which it
    // chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      break;
    }
    sockets.push_back(socket);
    ports.push_back(ntohs(address.sin_port));
  }
  // The ports must be let go before they are handed out, since etcd could not bind them otherwise.
  for (const int socket : sockets) close(socket);
  if (ports.size() != count) return std::unexpected("no free loopback port");
  return ports;
}

// The member's name, which also names its data folder and log: "m0", "m1", ...
std::string memberName(std::size_t member) {
  std::string name = "m";
  name += std::to_string(member);
  return name;
}

// Runs a program to its end; the first argument is both the program's path and its argv[0], so the
// list must not be empty. The output is shown only with a failure.
std::expected<void, std::string> run(const std::vector<std::string>& arguments) {
  const platform::SubprocessResult result = platform::runSubprocess(arguments.front(), arguments);
  if (result.error)
    return std::unexpected(arguments.front() + ": " + result.error->text + "\n" + result.output);
  return {};
}

}  // namespace

EtcdCluster::EtcdCluster(EtcdClusterOptions options) : options_(std::move(options)) {}

// On any early return the half-built cluster is destroyed, which kills the members already forked
// and removes the scratch directory.
std::expected<std::unique_ptr<EtcdCluster>, std::string> EtcdCluster::start(EtcdClusterOptions options) {
  // The constructor is private, out of reach of std::make_unique, hence the plain new.
  std::unique_ptr<EtcdCluster> cluster(new EtcdCluster(std::move(options)));
  const std::size_t members = cluster->options_.members;
  // Two ports a member: member i serves clients on number 2i and its peers on 2i + 1. With three
  // members, member 1 gets the third and fourth of six ports.
  const auto ports = freePorts(2 * members);
  if (!ports) return std::unexpected(ports.error());
  if (cluster->options_.tls) {
    if (auto made = cluster->makeCertificates(); !made) return std::unexpected(made.error());
  }
  const std::string clientScheme = cluster->options_.tls ? "https://" : "http://";
  for (std::size_t i = 0; i < members; ++i) {
    cluster->clientUrls_.push_back(clientScheme + "127.0.0.1:" + std::to_string((*ports)[2 * i]));
    cluster->peerUrls_.push_back("http://127.0.0.1:" + std::to_string((*ports)[2 * i + 1]));
  }
  // Must come before the first startMember, which writes into its slot. The zeros let the
  // destructor pass over members that were not reached.
  cluster->processes_.assign(members, 0);
  for (std::size_t i = 0; i < members; ++i) {
    if (auto started = cluster->startMember(i); !started) return std::unexpected(started.error());
  }
  // Waiting begins only when all have been forked: one member of three has no majority, so it
  // could not answer a read while the others were not running.
  for (std::size_t i = 0; i < members; ++i) {
    if (auto answering = cluster->waitUntilAnswering(i); !answering)
      return std::unexpected(answering.error());
  }
  return cluster;
}

EtcdCluster::~EtcdCluster() {
  // The members end here, before directory_ is destroyed with the other fields, so none is still
  // writing to the data being removed.
  for (std::size_t i = 0; i < processes_.size(); ++i) stopMember(i);
}

std::string EtcdCluster::caFile() const { return options_.tls ? directory_ / "ca.pem" : ""; }
std::string EtcdCluster::clientCertFile() const { return options_.tls ? directory_ / "client.pem" : ""; }
std::string EtcdCluster::clientKeyFile() const { return options_.tls ? directory_ / "client.key" : ""; }

// An authority, a server certificate for 127.0.0.1 (also shown by the member's gateway to the member itself,
// hence client use too) and a client certificate, on P-256 keys, which are quick to make. The client's has
// no common name: with authentication on, etcd's gateway refuses a client certificate that names one.
std::expected<void, std::string> EtcdCluster::makeCertificates() {
  const auto path = [this](const std::string& name) { return directory_ / name; };
  directory_.write("server.ext", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth,clientAuth\n");
  directory_.write("client.ext", "extendedKeyUsage=clientAuth\n");
  // With -nodes the keys are written without a passphrase, which nobody would be there to type.
  const std::vector<std::string> newKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                           "-nodes"};
  std::vector<std::string> authority = {
      "/usr/bin/openssl", "req",          "-x509", "-days",       "2", "-subj", "/CN=tarnwick test authority",
      "-keyout",          path("ca.key"), "-out",  path("ca.pem")};
  // The authority comes first because both signings below read its ca.pem and ca.key.
  authority.insert(authority.end(), newKey.begin(), newKey.end());
  if (auto made = run(authority); !made) return made;
  // Two steps for each name: a key with a signing request (.key, .csr), then the certificate
  // (.pem) signed by the authority with the extensions of the matching .ext file.
  for (const std::string name : {"server", "client"}) {
    std::vector<std::string> request = {"/usr/bin/openssl",
                                        "req",
                                        "-subj",
                                        name == "server" ? "/CN=tarnwick server" : "/O=tarnwick client",
                                        "-keyout",
                                        path(name + ".key"),
                                        "-out",
                                        path(name + ".csr")};
    request.insert(request.end(), newKey.begin(), newKey.end());
    if (auto made = run(request); !made) return made;
    if (auto made = run({"/usr/bin/openssl", "x509", "-req", "-days", "2", "-in", path(name + ".csr"), "-CA",
                         path("ca.pem"), "-CAkey", path("ca.key"), "-CAcreateserial", "-extfile",
                         path(name + ".ext"), "-out", path(name + ".pem")});
        !made) {
      return made;
    }
  }
  return {};
}

// Returns once the process is forked, without waiting for it to serve; a failed exec is not
// reported here either. The member must not be running, since its slot holds a single process id.
std::expected<void, std::string> EtcdCluster::startMember(std::size_t member) {
  const std::string name = memberName(member);
  // The list every member is given, as "m0=URL,m1=URL,m2=URL"; they must agree on it to form one
  // cluster. A member restarted on its data takes its membership from there instead.
  std::string initialCluster;
  for (std::size_t i = 0; i < peerUrls_.size(); ++i) {
    if (i > 0) initialCluster += ',';
    initialCluster += memberName(i) + "=" + peerUrls_[i];
  }
  // Short heartbeats and elections, so that a leader is chosen, and chosen again, within a test's patience.
  std::vector<std::string> arguments = {"/usr/bin/etcd",
                                        "--name",
                                        name,
                                        "--data-dir",
                                        directory_ / name,
                                        "--listen-client-urls",
                                        clientUrls_[member],
                                        "--advertise-client-urls",
                                        clientUrls_[member],
                                        "--listen-peer-urls",
                                        peerUrls_[member],
                                        "--initial-advertise-peer-urls",
                                        peerUrls_[member],
                                        "--initial-cluster",
                                        initialCluster,
                                        "--initial-cluster-token",
                                        "tarnwick-test",
                                        "--heartbeat-interval",
                                        "50",
                                        "--election-timeout",
                                        "500"};
  // --client-cert-auth turns away clients without a certificate signed by the authority. Only the
  // client side is covered; the peer URLs stay plain HTTP.
  if (options_.tls) {
    for (const std::string& flag :
         {"--cert-file=" + (directory_ / "server.pem"), "--key-file=" + (directory_ / "server.key"),
          "--trusted-ca-file=" + caFile(), std::string("--client-cert-auth")}) {
      arguments.push_back(flag);
    }
  }
  arguments.insert(arguments.end(), options_.extraFlags.begin(), options_.extraFlags.end());
  // The pointers lead into the strings of arguments, which must not change from here on. This and
  // the log path are made before fork, because the child of a program with threads must not
  // allocate memory.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string logFile = directory_ / (name + ".log");

  const pid_t process = fork();
  if (process < 0) return std::unexpected("fork for etcd failed");
  if (process == 0) {
    // Only async-signal-safe calls here. The member ends with the test program, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // O_APPEND puts the log of a restarted member after that of its earlier run.
    const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int nothing = open("/dev/null", O_RDONLY);
    // _exit, not exit: the child must not run the test program's exit handlers or flush its copied
    // output buffers.
    if (log < 0 || nothing < 0) _exit(127);
    dup2(nothing, STDIN_FILENO);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    // Returns only when the program could not be started.
    execv(argv[0], argv.data());
    _exit(127);
  }
  processes_[member] = process;
  return {};
}

void EtcdCluster::stopMember(std::size_t member) {
  // Needed for more than speed: kill with process id 0 would signal the whole process group, the
  // test program included.
  if (processes_[member] == 0) return;
  kill(processes_[member], SIGKILL);
  // Waits until the process is really gone, so that its ports and data are free for a restart, and
  // leaves no zombie.
  waitpid(processes_[member], nullptr, 0);
  processes_[member] = 0;
}

std::expected<void, std::string> EtcdCluster::waitUntilAnswering(std::size_t member) const {
  // Without TLS the three file names are empty.
  auto http = platform::httpClient(clientUrls_[member], {caFile(), clientCertFile(), clientKeyFile()});
  if (!http) return std::unexpected(http.error().text);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string last;
  while (std::chrono::steady_clock::now() < deadline) {
    // The short timeout keeps a member that accepts but does not answer from using up the whole 30
    // seconds in one try.
    const auto answer = (*http)->post("/v3/kv/range", R"({"key":"AA=="})", {}, std::chrono::seconds(1));
    if (answer && answer->status == 200) return {};
    last = answer ? answer->body : answer.error().text;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The log goes into the message because the scratch directory is removed when start fails.
  return std::unexpected("etcd member " + memberName(member) + " did not answer within 30s: " + last + "\n" +
                         directory_.read(memberName(member) + ".log"));
}

std::expected<std::string, std::string> EtcdCluster::etcdctl(
    const std::vector<std::string>& arguments) const {
  std::string endpoints;
  for (const std::string& url : clientUrls_) {
    if (!endpoints.empty()) endpoints += ',';
    endpoints += url;
  }
  std::vector<std::string> command = {"/usr/bin/etcdctl", "--endpoints=" + endpoints};
  // The members demand a client certificate, so etcdctl needs all three files.
  if (options_.tls) {
    command.push_back("--cacert=" + caFile());
    command.push_back("--cert=" + clientCertFile());
    command.push_back("--key=" + clientKeyFile());
  }
  command.insert(command.end(), arguments.begin(), arguments.end());
  const platform::SubprocessResult result =
      platform::runSubprocess(command.front(), command, platform::ChildSetting{"", {{"ETCDCTL_API", "3"}}});
  if (result.error) return std::unexpected("etcdctl: " + result.error->text + ": " + result.output);
  return result.output;
}

std::expected<std::size_t, std::string> EtcdCluster::leader() const {
  const auto status = etcdctl({"endpoint", "status"});
  if (!status) return std::unexpected(status.error());
  // A line a member: "URL, ID, VERSION, DB SIZE, IS LEADER, IS LEARNER, ...".
  std::istringstream lines(*status);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    // Splitting at commas keeps the blank after each, hence " true" with one in front. A line
    // "URL, ID, VERSION, DB SIZE, true, false" gives fields[4] == " true", while fields[0] has no
    // blank and compares directly with the client URL.
    if (fields.size() < 5 || fields[4] != " true") continue;
    for (std::size_t member = 0; member < clientUrls_.size(); ++member) {
      if (fields[0] == clientUrls_[member]) return member;
    }
  }
  // Also the outcome while an election is going on, when no line says true.
  return std::unexpected("no leader in: " + *status);
}

}  // namespace tarnwick::testing
