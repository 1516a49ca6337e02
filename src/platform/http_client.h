#pragma once
// HTTP requests to one server, plain or over TLS: the door through which the cluster speaks to etcd.
// libcurl on Linux, WinHTTP on Windows.

#include <chrono>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace tarnwick::platform {

// The files that secure a connection, each "" when not given. Without `caFile` the server is checked
// against the system's trusted roots; with `certFile` and `keyFile` the client shows its own certificate.
// Linux only: on Windows only the system's roots are used and no file may be given.
struct TlsFiles {
  std::string caFile;
  std::string certFile;
  std::string keyFile;
};

struct HttpHeader {
  std::string name;
  std::string value;
};

// What the server answered, whatever its status.
struct HttpAnswer {
  int status = 0;
  std::string body;
};

// Why no answer came.
enum class HttpFailureKind {
  kRefused,   // nothing listens there, or the connection was turned away
  kTimedOut,  // no whole answer within the time given
  kTls,       // the secure connection could not be made: a certificate or key refused, on either side
  kOther,
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::kOther;
  std::string text;  // the system's short description, for a person
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // POSTs `body` as JSON to the base URL followed by `path` (which starts with "/"), with the extra
  // headers, and waits at most `timeout` for the whole answer, however long other requests take. The
  // connection is kept open from request to request. Any thread may call it; requests from several threads
  // go at once, each on a connection of its own.
  virtual std::expected<HttpAnswer, HttpFailure> post(std::string_view path, std::string_view body,
                                                      std::span<const HttpHeader> headers,
                                                      std::chrono::milliseconds timeout) = 0;
};

// A client of the server at `baseUrl` ("http://host:port" or "https://host:port"). Fails when the system
// gives no client, or on Windows when a TLS file is given or the URL cannot be read.
std::expected<std::unique_ptr<HttpClient>, Error> httpClient(const std::string& baseUrl, const TlsFiles& tls);

}  // namespace tarnwick::platform
