/*
 * Speaks to etcd's JSON gateway over HTTP, building request bodies as text and turning answers
 * into typed results or errors. Each operation sends its body through call, which walks the
 * endpoints under one deadline; attemptAt handles one endpoint, including its token, and judged
 * sorts the answer into a reply, a refusal that ends the call, or a failure that moves on to the
 * next endpoint. The operation then checks the reply's shape before trusting an absent member,
 * because the gateway leaves out fields that hold their default value. Threads share the preferred
 * endpoint and the token, both under one mutex that is not held during a request.
 */
#include "cluster/etcd_client.h"

#include <algorithm>
#include <charconv>

#include "cluster/base64.h"
#include "config/json.h"
#include "platform/mutex.h"

namespace tarnwick::cluster {
namespace {

using config::JsonValue;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// etcd's gRPC codes as its gateway passes them on.
constexpr int kNotFound = 5;

// A JSON string of the text: quotation marks, backslashes and control characters escaped, the rest as is.
std::string jsonText(std::string_view text) {
  // The result includes its surrounding quotation marks, so callers splice it into a body as a
  // complete value.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char kHexDigits[] = "0123456789abcdef";
      out += "\\u00";
      out += kHexDigits[(c >> 4) & 0xf];
      out += kHexDigits[c & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The gateway writes 64-bit integers as JSON strings of decimal digits.
std::optional<std::int64_t> integerMember(const JsonValue& object, std::string_view name) {
  // Nothing comes back alike for a missing member, one that is not a string, and one that does not
  // parse, so callers for whom absence has a meaning test for the member first.
  const JsonValue* member = object.find(name);
  if (member == nullptr || !member->isString()) return std::nullopt;
  const std::string& digits = member->asString();
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole string must be consumed: "12x" stops early and is refused, and so is a number beyond
  // 64 bits, which from_chars reports as out of range.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return number;
}

// What an error answer says: etcd's message ("etcdserver: no leader"), or the start of the body.
std::string answerMessage(const platform::HttpAnswer& answer) {
  if (const auto json = config::parseJson(answer.body)) {
    // The message may sit at the top level or inside an "error" object; the top level is looked at
    // first.
    for (const JsonValue* holder : {&*json, json->find("error")}) {
      if (holder == nullptr) continue;
      const JsonValue* message = holder->find("message");
      if (message != nullptr && message->isString()) return message->asString();
    }
  }
  constexpr std::size_t kShown = 200;
  std::string start = answer.body.substr(0, kShown);
  while (!start.empty() && (start.back() == '\n' || start.back() == '\r')) start.pop_back();
  // Bodies that are not JSON, such as a proxy's error page, are quoted only in part to keep the
  // failure text short, and an empty body still yields words to show.
  return start.empty() ? "an empty answer" : start;
}

// Gives the gRPC code from the top level of the body, or nothing when the body is not JSON or has
// no numeric "code". It lets callers tell refusals apart by more than the HTTP status.
std::optional<int> answerCode(const platform::HttpAnswer& answer) {
  const auto json = config::parseJson(answer.body);
  if (!json) return std::nullopt;
  const JsonValue* code = json->find("code");
  if (code == nullptr || !code->isNumber()) return std::nullopt;
  return static_cast<int>(code->asNumber());
}

bool isInvalidToken(const platform::HttpAnswer& answer) {
  // Unauthenticated, for a token etcd no longer knows or that has expired.
  constexpr int kUnauthenticated = 16;
  return answer.status == 401 || answerCode(answer) == kUnauthenticated;
}

std::string spanText(milliseconds span) {
  // 2000 ms reads "2s", while 1500 ms stays "1500ms" so that no part of the wait is rounded away.
  if (span.count() % 1000 == 0) return std::to_string(span.count() / 1000) + "s";
  return std::to_string(span.count()) + "ms";
}

// The wait passed in is the one given to the request, which near the deadline is shorter than the
// limit per request, so the text tells how long this endpoint really had.
std::string failureText(const std::string& url, const platform::HttpFailure& failure, milliseconds waited) {
  switch (failure.kind) {
    case platform::HttpFailureKind::kRefused:
      return url + " refused the connection";
    case platform::HttpFailureKind::kTimedOut:
      return url + " timed out after " + spanText(waited);
    case platform::HttpFailureKind::kTls:
      return url + ": TLS failed: " + failure.text;
    case platform::HttpFailureKind::kOther:
      break;
  }
  return url + " failed: " + failure.text;
}

// A well-formed answer of the gateway: an object with the response header.
bool hasHeader(const JsonValue& json) {
  // Since default values are left out, a bare {} would otherwise read as a valid answer: exists
  // would take it for "no such key". The header shows that etcd itself answered.
  const JsonValue* header = json.find("header");
  return header != nullptr && header->isObject();
}

// The list must hold at least one endpoint, because lastAnsweredEndpoint indexes it even before
// any request. Requests run without the mutex, so several threads can be posting through the same
// endpoint's HTTP client at once.
class GatewayClient final : public EtcdClient {
 public:
  GatewayClient(std::vector<EtcdEndpoint> endpoints, std::optional<EtcdCredentials> credentials,
                EtcdLimits limits)
      : endpoints_(std::move(endpoints)), credentials_(std::move(credentials)), limits_(limits) {}

  std::expected<bool, platform::Error> createIfAbsent(std::string_view key, std::string_view value,
                                                      LeaseId lease) override {
    // The gateway carries keys and values as base64. A create_revision of 0 in the comparison
    // means that the key does not exist, and etcd runs the comparison and the chosen branch as one
    // atomic step, so two instances cannot both put the key.
    const std::string encodedKey = jsonText(base64Encode(key));
    const std::string encodedValue = base64Encode(value);
    // When the key is there, the transaction reads it instead, to tell our own earlier put from another's.
    const std::string body = R"({"compare":[{"target":"CREATE","key":)" + encodedKey +
                             R"(,"create_revision":"0"}],)" + R"("success":[{"request_put":{"key":)" +
                             encodedKey + R"(,"value":)" + jsonText(encodedValue) + R"(,"lease":")" +
                             std::to_string(lease) + R"("}}],)" + R"("failure":[{"request_range":{"key":)" +
                             encodedKey + "}}]}";
    auto reply = call("/v3/kv/txn", body);
    if (!reply) return std::unexpected(reply.error().error);
    const JsonValue& json = reply->json;
    if (!hasHeader(json)) return unreadable(*reply, "/v3/kv/txn");
    if (const JsonValue* succeeded = json.find("succeeded")) {
      if (!succeeded->isBoolean()) return unreadable(*reply, "/v3/kv/txn");
      if (succeeded->asBoolean()) return true;
    }
    // A false "succeeded" is left out: the key was there, and the range says whose it is.
    const JsonValue* responses = json.find("responses");
    // The failure branch holds exactly one request, the range, so exactly one response must come
    // back.
    if (responses == nullptr || !responses->isArray() || responses->asArray().size() != 1) {
      return unreadable(*reply, "/v3/kv/txn");
    }
    const JsonValue* range = responses->asArray().front().find("response_range");
    if (range == nullptr || !range->isObject()) return unreadable(*reply, "/v3/kv/txn");
    const JsonValue* kvs = range->find("kvs");
    // With no key shown there is nothing to prove that an earlier put was ours, so the claim
    // counts as lost.
    if (kvs == nullptr) return false;
    if (!kvs->isArray() || kvs->asArray().size() != 1) return unreadable(*reply, "/v3/kv/txn");
    const JsonValue& present = kvs->asArray().front();
    const JsonValue* presentValue = present.find("value");
    // A key without a lease has the member left out, which stands for 0. An unreadable lease
    // becomes -1, which cannot equal a lease from grantLease, since that accepts only positive
    // ids.
    const std::int64_t presentLease =
        present.find("lease") == nullptr ? 0 : integerMember(present, "lease").value_or(-1);
    // Say endpoint A commits the put but times out, and call sends the same body to B: the
    // comparison fails there, yet value and lease are ours, so the answer is still true. The value
    // is compared in its encoded form, so base64Encode must write the same base64 as the gateway.
    return presentValue != nullptr && presentValue->isString() && presentValue->asString() == encodedValue &&
           presentLease == lease;
  }

  std::expected<bool, platform::Error> exists(std::string_view key) override {
    auto reply = call("/v3/kv/range", R"({"key":)" + jsonText(base64Encode(key)) + R"(,"count_only":true})");
    if (!reply) return std::unexpected(reply.error().error);
    if (!hasHeader(reply->json)) return unreadable(*reply, "/v3/kv/range");
    // A count of 0 is left out.
    if (reply->json.find("count") == nullptr) return false;
    const std::optional<std::int64_t> count = integerMember(reply->json, "count");
    if (!count) return unreadable(*reply, "/v3/kv/range");
    return *count > 0;
  }

  // The number of keys deleted is not looked at, so removing an absent key succeeds too.
  std::expected<void, platform::Error> remove(std::string_view key) override {
    auto reply = call("/v3/kv/deleterange", R"({"key":)" + jsonText(base64Encode(key)) + "}");
    if (!reply) return std::unexpected(reply.error().error);
    if (!hasHeader(reply->json)) return unreadable(*reply, "/v3/kv/deleterange");
    return {};
  }

  std::expected<LeaseId, platform::Error> grantLease(std::chrono::seconds ttl) override {
    auto reply = call("/v3/lease/grant", R"({"TTL":")" + std::to_string(ttl.count()) + R"("})");
    if (!reply) return std::unexpected(reply.error().error);
    const std::optional<std::int64_t> id = integerMember(reply->json, "ID");
    // An id of 0 would mean "no lease", and keys put under it would never expire, so only a
    // positive id is accepted.
    if (!hasHeader(reply->json) || !id || *id <= 0) return unreadable(*reply, "/v3/lease/grant");
    return *id;
  }

  std::expected<LeaseState, platform::Error> keepAlive(LeaseId lease) override {
    auto reply = call("/v3/lease/keepalive", R"({"ID":")" + std::to_string(lease) + R"("})");
    if (!reply) return std::unexpected(reply.error().error);
    // A stream's answer: {"result":{...}}, or {"error":{...}} once its status was sent.
    const JsonValue* result = reply->json.find("result");
    if (result == nullptr || !result->isObject()) {
      const JsonValue* error = reply->json.find("error");
      const JsonValue* message = error == nullptr ? nullptr : error->find("message");
      if (message != nullptr && message->isString()) {
        return std::unexpected(scrubbed("etcd at " + reply->url + ": " + message->asString()));
      }
      return unreadable(*reply, "/v3/lease/keepalive");
    }
    // A lease etcd no longer has comes back without a time to live.
    if (result->find("TTL") == nullptr) return LeaseState::kGone;
    const std::optional<std::int64_t> ttl = integerMember(*result, "TTL");
    if (!ttl) return unreadable(*reply, "/v3/lease/keepalive");
    return *ttl > 0 ? LeaseState::kAlive : LeaseState::kGone;
  }

  std::expected<void, platform::Error> revoke(LeaseId lease) override {
    auto reply = call("/v3/lease/revoke", R"({"ID":")" + std::to_string(lease) + R"("})");
    if (!reply) {
      // The lease is already gone, which is the state wanted. This also covers a retry: one
      // endpoint revokes the lease but its answer is lost, and the next reports that it is not
      // found.
      if (reply.error().code == kNotFound) return {};
      return std::unexpected(reply.error().error);
    }
    if (!hasHeader(reply->json)) return unreadable(*reply, "/v3/lease/revoke");
    return {};
  }

 private:
  struct Reply {
    JsonValue json;
    std::string url;  // of the endpoint that gave it
  };
  struct CallFailure {
    platform::Error error;
    int code = 0;  // etcd's gRPC code when an endpoint refused the request itself
  };
  // What one endpoint gave in a call: a reply, a refusal that every endpoint would give alike (final), or a
  // failure of this endpoint alone, after which the next is tried.
  struct Attempt {
    // Exactly one of the three carries the outcome, which the factories below ensure; call tests
    // reply, then final, and otherwise takes endpointFailure as the reason.
    std::optional<Reply> reply;
    std::optional<CallFailure> final;
    std::string endpointFailure;

    static Attempt answered(Reply reply) { return {std::move(reply), std::nullopt, ""}; }
    static Attempt refused(std::string text, int code = 0) {
      return {std::nullopt, CallFailure{platform::Error{std::move(text)}, code}, ""};
    }
    static Attempt failedHere(std::string text) { return {std::nullopt, std::nullopt, std::move(text)}; }
  };

  // The text with every occurrence of the password masked, in case an answer quotes the request.
  platform::Error scrubbed(std::string text) const {
    // An empty password must be skipped: it would be found at every position, and the loop would
    // insert masks without end.
    if (credentials_ && !credentials_->password.empty()) {
      const std::string& password = credentials_->password;
      // The search resumes after the three characters of the mask; otherwise a password such as
      // "*" would be found again inside it and the loop would not end.
      for (std::size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 3)) {
        text.replace(at, password.size(), "***");
      }
    }
    return platform::Error{std::move(text)};
  }

  std::string lastAnsweredEndpoint() const override EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return endpoints_[preferred_].url;
  }

  // Needs no masking, as the text holds only the URL and the path and quotes nothing from the
  // answer.
  std::unexpected<platform::Error> unreadable(const Reply& reply, std::string_view path) const {
    return std::unexpected(
        platform::Error{"etcd at " + reply.url + " gave an unreadable answer to " + std::string(path)});
  }

  // POSTs the body to the endpoints in turn, from the last that answered, until one answers or the
  // operation's time is up.
  std::expected<Reply, CallFailure> call(std::string_view path, const std::string& body) EXCLUDES(mutex_) {
    // One deadline covers all endpoints and any authentication. With the default limits and silent
    // endpoints, the first two take 2 s each, the third gets the last second, and a fourth is
    // reported as not tried.
    const steady_clock::time_point deadline = steady_clock::now() + limits_.perOperation;
    std::size_t first = 0;
    {
      platform::MutexLock lock(mutex_);
      first = preferred_;
    }
    std::string failures;
    for (std::size_t i = 0; i < endpoints_.size(); ++i) {
      // Wraps around the list: with three endpoints and first = 2, the order is 2, 0, 1.
      const std::size_t index = (first + i) % endpoints_.size();
      if (!failures.empty()) failures += "; ";
      if (steady_clock::now() >= deadline) {
        failures += endpoints_[index].url + " not tried within " + spanText(limits_.perOperation);
        // Goes on rather than stopping, so that the failure text names the remaining endpoints
        // too.
        continue;
      }
      Attempt attempt = attemptAt(endpoints_[index], path, body, deadline);
      if (attempt.reply) {
        // Later calls begin here, so an endpoint that is down costs its time-out once rather than
        // on each call. When threads overlap, the last to finish decides.
        platform::MutexLock lock(mutex_);
        preferred_ = index;
        return std::move(*attempt.reply);
      }
      if (attempt.final) {
        attempt.final->error = scrubbed(std::move(attempt.final->error.text));
        return std::unexpected(std::move(*attempt.final));
      }
      failures += attempt.endpointFailure;
    }
    return std::unexpected(CallFailure{scrubbed("etcd not reached: " + failures)});
  }

  // Makes one endpoint's attempt, authenticating first if no token is held yet. It works on its
  // own copy of the token, so another thread replacing token_ meanwhile does not affect it.
  Attempt attemptAt(EtcdEndpoint& endpoint, std::string_view path, const std::string& body,
                    steady_clock::time_point deadline) EXCLUDES(mutex_) {
    std::string token;
    if (credentials_) {
      {
        platform::MutexLock lock(mutex_);
        token = token_;
      }
      if (token.empty()) {
        if (std::optional<Attempt> failed = authenticate(endpoint, deadline, token))
          return std::move(*failed);
      }
    }
    // Runs at most twice: a token that etcd rejects is renewed once and the request sent again. A
    // second rejection falls through to judged, so a token that keeps being refused cannot loop.
    for (bool renewed = false;; renewed = true) {
      std::vector<platform::HttpHeader> headers;
      if (!token.empty()) headers.push_back({"Authorization", token});
      const milliseconds wait = waitFor(deadline);
      const auto answer = endpoint.http->post(path, body, headers, wait);
      if (!answer) return Attempt::failedHere(failureText(endpoint.url, answer.error(), wait));
      if (credentials_ && !renewed && isInvalidToken(*answer)) {
        if (std::optional<Attempt> failed = authenticate(endpoint, deadline, token))
          return std::move(*failed);
        continue;
      }
      return judged(endpoint.url, path, *answer);
    }
  }

  // Asks the endpoint for a new token, which goes to `token` and to later requests; when none comes, the
  // attempt returned says why.
  std::optional<Attempt> authenticate(EtcdEndpoint& endpoint, steady_clock::time_point deadline,
                                      std::string& token) EXCLUDES(mutex_) {
    const std::string body = R"({"name":)" + jsonText(credentials_->user) + R"(,"password":)" +
                             jsonText(credentials_->password) + "}";
    const milliseconds wait = waitFor(deadline);
    const auto answer = endpoint.http->post("/v3/auth/authenticate", body, {}, wait);
    if (!answer) return Attempt::failedHere(failureText(endpoint.url, answer.error(), wait));
    Attempt attempt = judged(endpoint.url, "/v3/auth/authenticate", *answer);
    if (!attempt.reply) {
      if (attempt.final) {
        // Replaces the text but keeps the code. Only a final refusal is reworded; a failure of the
        // endpoint alone keeps its text, and call goes on to the next endpoint.
        attempt.final->error.text = "etcd at " + endpoint.url + " did not authenticate user " +
                                    credentials_->user + ": " + answerMessage(*answer);
      }
      return attempt;
    }
    // An empty token must not be stored, because attemptAt takes an empty string to mean that no
    // token is held.
    const JsonValue* given = attempt.reply->json.find("token");
    if (given == nullptr || !given->isString() || given->asString().empty()) {
      return Attempt::refused("etcd at " + endpoint.url +
                              " gave an unreadable answer to /v3/auth/authenticate");
    }
    token = given->asString();
    // Locked only now, after the request, so a slow authentication does not block other threads.
    // Two threads may both fetch a token; the later one stored is used from then on.
    platform::MutexLock lock(mutex_);
    token_ = token;
    return std::nullopt;
  }

  // A server error (5xx: no leader, a request timed out in the cluster) is this endpoint's failure; any
  // other refusal would be the same everywhere.
  static Attempt judged(const std::string& url, std::string_view path, const platform::HttpAnswer& answer) {
    // An answer of 2xx whose body is not a JSON object ends the call instead of moving on, so the
    // operations can look up members without checking the outer type.
    if (answer.status >= 200 && answer.status < 300) {
      auto json = config::parseJson(answer.body);
      if (!json || !json->isObject()) {
        return Attempt::refused("etcd at " + url + " gave an unreadable answer to " + std::string(path));
      }
      return Attempt::answered(Reply{std::move(*json), url});
    }
    const std::string message = answerMessage(answer);
    if (answer.status >= 500) return Attempt::failedHere(url + " answered " + message);
    // The code travels with the refusal so that revoke can recognise a lease that is not found; 0
    // stands for an answer without a code.
    return Attempt::refused("etcd at " + url + ": " + message, answerCode(answer).value_or(0));
  }

  milliseconds waitFor(steady_clock::time_point deadline) const {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    // At least 1 ms, since the deadline can pass between the check in call and this point, or
    // while authenticating. With 700 ms left and a limit of 2000 ms the wait is 700 ms. std::clamp
    // requires perRequest to be at least 1 ms.
    return std::clamp(left, milliseconds(1), limits_.perRequest);
  }

  std::vector<EtcdEndpoint> endpoints_;
  const std::optional<EtcdCredentials> credentials_;
  const EtcdLimits limits_;
  mutable platform::Mutex mutex_;
  // Index into endpoints_ of the one whose reply call last accepted; refusals and failures leave
  // it unchanged.
  std::size_t preferred_ GUARDED_BY(mutex_) = 0;
  // Empty until the first authentication succeeds, and shared by the requests to all endpoints.
  std::string token_ GUARDED_BY(mutex_);
};

}  // namespace

std::unique_ptr<EtcdClient> etcdClient(std::vector<EtcdEndpoint> endpoints,
                                       std::optional<EtcdCredentials> credentials, EtcdLimits limits) {
  return std::make_unique<GatewayClient>(std::move(endpoints), std::move(credentials), limits);
}

// Builds one HTTP client per URL, all with the same TLS files. The first URL for which none can be
// made fails the whole setting. Nothing is sent to etcd here, so an unreachable endpoint shows
// only at the first request.
std::expected<std::unique_ptr<EtcdClient>, platform::Error> etcdClient(const ClusterSetting& setting,
                                                                       EtcdLimits limits) {
  const platform::TlsFiles tls{setting.caFile, setting.certFile, setting.keyFile};
  std::vector<EtcdEndpoint> endpoints;
  for (const std::string& url : setting.endpoints) {
    auto http = platform::httpClient(url, tls);
    if (!http) return std::unexpected(http.error());
    endpoints.push_back({url, std::move(*http)});
  }
  std::optional<EtcdCredentials> credentials;
  // The user name decides whether to authenticate: without one, a password in the setting is
  // ignored and requests go out without a token.
  if (!setting.user.empty()) credentials = EtcdCredentials{setting.user, setting.password};
  return etcdClient(std::move(endpoints), std::move(credentials), limits);
}

}  // namespace tarnwick::cluster
