/*
 * Posts JSON through WinHTTP's blocking calls. The factory turns the base URL into a session, a
 * connection and a path prefix, which stay unchanged for the client's life, so concurrent posts
 * share them without a lock. A post opens a request, sends it, receives the head and reads the
 * body to its end, in that order, each step limited by what is left of one deadline. A step that
 * fails ends the post, with the thread's last error sorted into a failure kind.
 */
#include <windows.h>
#include <winhttp.h>

#include "platform/http_client.h"
#include "platform/utf16_windows.h"

namespace tarnwick::platform {
namespace {

// A WinHTTP handle closed when its owner goes.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  // A copy would close the same handle twice. With these deleted there is no move either, so a
  // handle stays with its first owner.
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

// A code not listed becomes kOther, with its number kept in the text so that it can still be
// looked up.
HttpFailure failureFor(DWORD code) {
  switch (code) {
    // Wine's WinHTTP passes on the socket's own codes for these two.
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNREFUSED:
      return {HttpFailureKind::kRefused, "the connection was refused"};
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return {HttpFailureKind::kTimedOut, "the request timed out"};
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return {HttpFailureKind::kTls,
              "the secure connection failed (WinHTTP error " + std::to_string(code) + ")"};
    default:
      return {HttpFailureKind::kOther, "WinHTTP error " + std::to_string(code)};
  }
}

// Call it straight after the step that failed, since a later system call may replace the thread's
// error code. In a return statement it runs before the request handle is closed.
HttpFailure lastFailure() { return failureFor(GetLastError()); }

// Every wait of the request's next steps ends within `milliseconds`: the address, the connection, sending,
// receiving, and the response's head, which has a limit of its own (90 s unless set).
bool limitWaits(HINTERNET request, int milliseconds) {
  DWORD headLimit = static_cast<DWORD>(milliseconds);
  return WinHttpSetTimeouts(request, milliseconds, milliseconds, milliseconds, milliseconds) &&
         WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headLimit, sizeof headLimit);
}

// The session and connection are kept, so that WinHTTP keeps its connection to the server open between
// requests; each request has a handle of its own, and WinHTTP lets several threads send at once.
class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient(HINTERNET session, HINTERNET connection, bool secure, std::wstring basePath)
      : session_(session), connection_(connection), secure_(secure), basePath_(std::move(basePath)) {}

  std::expected<HttpAnswer, HttpFailure> post(std::string_view path, std::string_view body,
                                              std::span<const HttpHeader> headers,
                                              std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // What is left of the time, for the next step; WinHTTP's limits are per step.
    const auto remaining = [&deadline] {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // WinHTTP takes 0 as no limit at all, so a spent deadline must still give 1. With a timeout
      // of 300 ms and 120.4 ms used, 179.6 is left and the cast cuts it to 179.
      return static_cast<int>(std::max<long long>(1, left.count()));
    };
    // The prefix has no slash at its end and `path` brings its own: a base URL ending in "/a/" and
    // "/v3/kv/range" give "/a/v3/kv/range".
    const std::wstring target = basePath_ + wideFromUtf8(path);
    // Nothing is sent yet. The connection knows only host and port, so this flag alone decides
    // between TLS and plain HTTP.
    InternetHandle request(WinHttpOpenRequest(connection_.get(), L"POST", target.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              secure_ ? WINHTTP_FLAG_SECURE : 0));
    if (request.get() == nullptr) return std::unexpected(lastFailure());
    std::wstring headerLines = L"Content-Type: application/json\r\n";
    for (const HttpHeader& header : headers) {
      headerLines += wideFromUtf8(header.name) + L": " + wideFromUtf8(header.value) + L"\r\n";
    }
    // The two equal lengths say that the whole body goes with this call, so no separate write
    // follows. The cast only meets the parameter's type: WinHTTP reads the buffer, which must stay
    // valid until the response has been received.
    if (!limitWaits(request.get(), remaining()) ||
        !WinHttpSendRequest(request.get(), headerLines.c_str(), static_cast<DWORD>(headerLines.size()),
                            const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                            static_cast<DWORD>(body.size()), 0)) {
      return std::unexpected(lastFailure());
    }
    if (!limitWaits(request.get(), remaining()) || !WinHttpReceiveResponse(request.get(), nullptr)) {
      return std::unexpected(lastFailure());
    }
    HttpAnswer answer;
    DWORD status = 0;
    DWORD statusSize = sizeof status;
    // The number flag has the status written as a DWORD; without it the header would come back as
    // text.
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX)) {
      return std::unexpected(lastFailure());
    }
    answer.status = static_cast<int>(status);
    // A read of 0 bytes marks the end of the body, so 10000 bytes take at least three full or
    // partial reads and then an empty one. If a read fails, what was gathered is dropped: the
    // caller gets a whole answer or a failure.
    for (;;) {
      char buffer[4096];
      DWORD read = 0;
      if (!limitWaits(request.get(), remaining()) ||
          !WinHttpReadData(request.get(), buffer, sizeof buffer, &read)) {
        return std::unexpected(lastFailure());
      }
      if (read == 0) break;
      answer.body.append(buffer, read);
    }
    return answer;
  }

 private:
  // Members are destroyed in reverse order, so the connection is closed before the session it came
  // from. Keep this order.
  const InternetHandle session_;
  const InternetHandle connection_;
  const bool secure_;
  const std::wstring basePath_;
};

}  // namespace

// No traffic happens here: WinHttpConnect only notes host and port, so an unreachable server shows
// at the first post.
std::expected<std::unique_ptr<HttpClient>, Error> httpClient(const std::string& baseUrl,
                                                             const TlsFiles& tls) {
  if (!tls.caFile.empty() || !tls.certFile.empty() || !tls.keyFile.empty()) {
    return std::unexpected(Error{"certificate and key files are not read on Windows"});
  }
  const std::wstring url = wideFromUtf8(baseUrl);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for a pointer into `url` instead of a copy. The parts
  // are not zero-terminated, so they are copied out by length while `url` lives.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    return std::unexpected(Error{"cannot read the URL " + baseUrl});
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring basePath(parts.lpszUrlPath, parts.dwUrlPathLength);
  while (!basePath.empty() && basePath.back() == L'/') basePath.pop_back();

  // Straight to the server, whatever proxy the system names.
  HINTERNET session = WinHttpOpen(L"tarnwick", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) return std::unexpected(systemError("WinHttpOpen", {baseUrl}, GetLastError()));
  HINTERNET connection = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
  if (connection == nullptr) {
    // Saved first, because closing the session may overwrite it. No client owns the session yet,
    // so it is closed by hand.
    const DWORD code = GetLastError();
    WinHttpCloseHandle(session);
    return std::unexpected(systemError("WinHttpConnect", {baseUrl}, code));
  }
  return std::make_unique<WinHttpClient>(session, connection, parts.nScheme == INTERNET_SCHEME_HTTPS,
                                         std::move(basePath));
}

}  // namespace tarnwick::platform
