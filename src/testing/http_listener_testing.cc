/*
 * Accepts HTTP connections on a loopback socket, records each complete request and, if told to,
 * sends one fixed answer back. The constructor opens the socket and starts the thread, which
 * accepts a connection and serves it to its end before taking the next. The thread and the test
 * share the request list and the connection count under the mutex, and the stop flag as an atomic.
 */
#include "testing/http_listener_testing.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdlib>

#include "text/ascii.h"

namespace tarnwick::testing {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
void closeSocket(Socket socket) { closesocket(socket); }
#else
using Socket = int;
void closeSocket(Socket socket) { close(socket); }
#endif

// The value of Content-Length in a request's head; 0 when it has none.
std::size_t contentLength(const std::string& head) {
  // Header names ignore case, so the search runs on a lowered copy. Its positions hold for head
  // too, as each character is replaced by one.
  std::string lower = head;
  for (char& c : lower) c = text::toAsciiLower(c);
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of the searched text, line break and colon included; strtoul skips the blanks
  // before the number.
  return std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

}  // namespace

HttpListener::HttpListener(bool answers, int status, std::string body)
    : answers_(answers), status_(status), body_(std::move(body)) {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
  const Socket listening = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
  listen(listening, 4);
  listening_ = static_cast<long long>(listening);
  port_ = ntohs(address.sin_port);
  // Started last, since the thread reads listening_ as soon as it runs.
  thread_ = std::thread([this] { serve(); });
}

HttpListener::~HttpListener() {
  // The order matters: the flag ends the thread's loops within about 50 ms, and only after the
  // join may the socket be closed, as the thread waits on it until then.
  stopping_ = true;
  thread_.join();
  closeSocket(static_cast<Socket>(listening_));
#ifdef _WIN32
  WSACleanup();
#endif
}

std::string HttpListener::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> HttpListener::requests() const {
  platform::MutexLock lock(mutex_);
  return requests_;
}

int HttpListener::connections() const {
  platform::MutexLock lock(mutex_);
  return connections_;
}

bool HttpListener::waitReadable(long long socketNumber) const {
  const auto socket = static_cast<Socket>(socketNumber);
  while (!stopping_) {
    // Set and timeout are built anew each time round, because select may change both.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval wait{0, 50000};
    // An error counts as readable too: the accept or recv that follows then fails and ends the
    // loop.
    if (select(static_cast<int>(socket) + 1, &readable, nullptr, nullptr, &wait) != 0) return true;
  }
  return false;
}

void HttpListener::serve() {
  while (waitReadable(listening_)) {
    const Socket connection = accept(static_cast<Socket>(listening_), nullptr, nullptr);
#ifdef _WIN32
    if (connection == INVALID_SOCKET) return;
#else
    if (connection < 0) return;
#endif
    {
      platform::MutexLock lock(mutex_);
      ++connections_;
    }
    serveConnection(static_cast<long long>(connection));
    closeSocket(connection);
  }
}

void HttpListener::serveConnection(long long connectionNumber) {
  const auto connection = static_cast<Socket>(connectionNumber);
  std::string received;
  for (;;) {
    const std::size_t headEnd = received.find("\r\n\r\n");
    // Complete once the body has arrived too: with "POST / HTTP/1.1\r\nContent-Length: 2" the head
    // ends at 34, so 34 + 4 + 2 = 40 bytes are needed.
    if (headEnd != std::string::npos &&
        received.size() >= headEnd + 4 + contentLength(received.substr(0, headEnd))) {
      const std::size_t size = headEnd + 4 + contentLength(received.substr(0, headEnd));
      {
        platform::MutexLock lock(mutex_);
        // Recorded before the answer goes out, so a client that has its answer finds its request
        // in the list.
        requests_.push_back(received.substr(0, size));
      }
      received.erase(0, size);
      if (answers_) {
        const std::string answer =
            "HTTP/1.1 " + std::to_string(status_) +
            " Answer\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body_.size()) +
            "\r\n\r\n" + body_;
        send(connection, answer.data(), static_cast<int>(answer.size()), 0);
      }
      // The buffer may already hold the next request, so look there before waiting for more bytes.
      continue;
    }
    if (!waitReadable(connectionNumber)) return;
    char buffer[4096];
    const auto read = recv(connection, buffer, sizeof buffer, 0);
    if (read <= 0) return;
    received.append(buffer, static_cast<std::size_t>(read));
  }
}

}  // namespace tarnwick::testing
