#pragma once
// A plain-HTTP server on a free loopback port, on a thread of its own, for the tests of the HTTP door. It
// serves one connection at a time and keeps what it was sent. It looks at its sockets every 50 ms to see
// whether it is to stop, since a client (WinHTTP's pool) may hold its connection open for long.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"

namespace tarnwick::testing {

class HttpListener {
 public:
  // With `answers` false it reads requests and never answers them.
  explicit HttpListener(bool answers = true, int status = 200, std::string body = "{}");
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const;
  // Each request whole as it came, head and body.
  std::vector<std::string> requests() const EXCLUDES(mutex_);
  int connections() const EXCLUDES(mutex_);

 private:
  void serve();
  void serveConnection(long long connection);
  // Whether the socket has something to read (or a connection to accept); false once the listener stops.
  bool waitReadable(long long socket) const;

  const bool answers_;
  const int status_;
  const std::string body_;
  long long listening_ = -1;  // the platform's socket
  int port_ = 0;
  mutable platform::Mutex mutex_;
  std::vector<std::string> requests_ GUARDED_BY(mutex_);
  int connections_ GUARDED_BY(mutex_) = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace tarnwick::testing
