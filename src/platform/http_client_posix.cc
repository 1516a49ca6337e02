#include <curl/curl.h>

#include <vector>

#include "platform/http_client.h"
#include "platform/mutex.h"

namespace tarnwick::platform {
namespace {

// libcurl's global set-up, once in the process, before the first handle.
bool curlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

HttpFailureKind failureKind(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return HttpFailureKind::kRefused;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailureKind::kTimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return HttpFailureKind::kTls;
    default:
      return HttpFailureKind::kOther;
  }
}

size_t appendToString(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

struct CurlHeaderList {
  curl_slist* list = nullptr;
  ~CurlHeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (longer == nullptr) return false;
    list = longer;
    return true;
  }
};

// An easy handle for `baseUrl`, set up once for its life: the run threads must not be stopped by libcurl's
// alarm signals, only HTTP and HTTPS are spoken, and straight to the server, whatever proxy the environment
// names (as on Windows). Null when libcurl gives none.
CURL* newHandle(const TlsFiles& tls) {
  CURL* handle = curlReady() ? curl_easy_init() : nullptr;
  if (handle == nullptr) return nullptr;
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendToString);
  if (!tls.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, tls.caFile.c_str());
  if (!tls.certFile.empty()) curl_easy_setopt(handle, CURLOPT_SSLCERT, tls.certFile.c_str());
  if (!tls.keyFile.empty()) curl_easy_setopt(handle, CURLOPT_SSLKEY, tls.keyFile.c_str());
  return handle;
}

// Easy handles kept from request to request, each with its connection. A request takes an idle one, or a
// new one when every handle is busy: a request never waits for another to end, so its time limit holds
// even while the server keeps earlier requests waiting.
class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(CURL* firstHandle, std::string baseUrl, TlsFiles tls)
      : baseUrl_(std::move(baseUrl)), tls_(std::move(tls)) {
    idle_.push_back(firstHandle);
  }
  ~CurlHttpClient() override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    for (CURL* handle : idle_) curl_easy_cleanup(handle);
  }

  std::expected<HttpAnswer, HttpFailure> post(std::string_view path, std::string_view body,
                                              std::span<const HttpHeader> headers,
                                              std::chrono::milliseconds timeout) override EXCLUDES(mutex_) {
    CurlHeaderList headerList;
    bool listed = headerList.add("Content-Type: application/json");
    for (const HttpHeader& header : headers)
      listed = listed && headerList.add(header.name + ": " + header.value);
    CURL* const handle = listed ? takeHandle() : nullptr;
    if (handle == nullptr) return std::unexpected(HttpFailure{HttpFailureKind::kOther, "out of memory"});

    const std::string url = baseUrl_ + std::string(path);
    HttpAnswer answer;
    char message[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.list);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, message);
    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Nothing of this call may outlive it in the handle.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    giveBack(handle);
    if (code != CURLE_OK) {
      return std::unexpected(
          HttpFailure{failureKind(code), message[0] != '\0' ? message : curl_easy_strerror(code)});
    }
    answer.status = static_cast<int>(status);
    return answer;
  }

 private:
  // Idle handles kept beyond this many are closed: each holds a connection to the server, and more tasks
  // than this are seldom due in the same second.
  static constexpr std::size_t kIdleKept = 16;

  CURL* takeHandle() EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      if (!idle_.empty()) {
        CURL* handle = idle_.back();
        idle_.pop_back();
        return handle;
      }
    }
    return newHandle(tls_);
  }

  void giveBack(CURL* handle) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      if (idle_.size() < kIdleKept) {
        idle_.push_back(handle);
        return;
      }
    }
    curl_easy_cleanup(handle);
  }

  const std::string baseUrl_;
  const TlsFiles tls_;
  Mutex mutex_;
  std::vector<CURL*> idle_ GUARDED_BY(mutex_);
};

}  // namespace

std::expected<std::unique_ptr<HttpClient>, Error> httpClient(const std::string& baseUrl,
                                                             const TlsFiles& tls) {
  CURL* handle = newHandle(tls);
  if (handle == nullptr) return std::unexpected(Error{"libcurl gave no HTTP client for " + baseUrl});
  return std::make_unique<CurlHttpClient>(handle, baseUrl, tls);
}

}  // namespace tarnwick::platform
