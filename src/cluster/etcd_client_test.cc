/*
 * Runs the etcd client without a server, by giving each endpoint an HTTP client that plays back
 * prepared outcomes and records what it was sent. A test fills one Script per endpoint, builds the
 * client with scriptedClient, calls an operation, and then checks both the result and the recorded
 * requests. Each request uses up one outcome, so the order in a script must match the order of the
 * requests, token requests included. The HTTP clients hold references to the scripts, so the
 * vector must outlive the client and must not be resized while the client is in use.
 */
#include "cluster/etcd_client.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "cluster/base64.h"
#include "config/json.h"

namespace tarnwick::cluster {
namespace {

using std::chrono::milliseconds;

// Holds copies, since post is given views that need not last beyond the call.
struct Request {
  std::string path;
  std::string body;
  std::string authorization;  // "" without the header
  milliseconds timeout;
};

using Outcome = std::expected<platform::HttpAnswer, platform::HttpFailure>;

// An outcome with any HTTP status, 503 as well as 200, is an answer. Only a request that got no
// answer at all is a failure.
Outcome answer(std::string body, int status = 200) { return platform::HttpAnswer{status, std::move(body)}; }
Outcome failure(platform::HttpFailureKind kind) {
  return std::unexpected(platform::HttpFailure{kind, "(text)"});
}
// etcd's error answer, as its gateway writes it.
Outcome etcdError(int status, int code, const std::string& message) {
  return answer(
      R"({"error":")" + message + R"(","message":")" + message + R"(","code":)" + std::to_string(code) + "}",
      status);
}
const Outcome kRefused = failure(platform::HttpFailureKind::kRefused);
const Outcome kTimedOut = failure(platform::HttpFailureKind::kTimedOut);
// A bare member without braces: callers put "{" before it and may go on with a comma and more
// members.
constexpr char kHeader[] = R"("header":{"cluster_id":"1","member_id":"2","revision":"7","raft_term":"2"})";

// One endpoint's HTTP door that gives the outcomes it was handed, in order, and keeps the requests.
struct Script {
  std::deque<Outcome> outcomes;
  std::vector<Request> requests;
  bool sleepsThroughTimeOuts = false;  // a time-out takes the time it was given
};

class ScriptedHttpClient final : public platform::HttpClient {
 public:
  explicit ScriptedHttpClient(Script& script) : script_(script) {}

  Outcome post(std::string_view path, std::string_view body, std::span<const platform::HttpHeader> headers,
               milliseconds timeout) override {
    // The authorization starts empty and stays so unless the header is found, which lets a test
    // see that a request went out without a token.
    Request request{std::string(path), std::string(body), "", timeout};
    for (const platform::HttpHeader& header : headers) {
      if (header.name == "Authorization") request.authorization = header.value;
    }
    // Recorded before the script is checked, so a request that nobody expected is counted too.
    script_.requests.push_back(request);
    // ADD_FAILURE marks the test as failed but doesn't stop it, so an outcome is still needed. A
    // refusal lets the client finish in its usual way.
    if (script_.outcomes.empty()) {
      ADD_FAILURE() << "an unexpected request to " << path;
      return kRefused;
    }
    // The outcome is moved out first because pop_front destroys the element.
    Outcome outcome = std::move(script_.outcomes.front());
    script_.outcomes.pop_front();
    // Without the sleep a time-out comes back at once. That keeps most tests quick, but a limit on
    // the whole operation would then never be reached.
    if (!outcome && outcome.error().kind == platform::HttpFailureKind::kTimedOut &&
        script_.sleepsThroughTimeOuts) {
      std::this_thread::sleep_for(timeout);
    }
    return outcome;
  }

 private:
  Script& script_;
};

// A client of the endpoints http://a, http://b, ... whose doors follow the scripts.
std::unique_ptr<EtcdClient> scriptedClient(std::vector<Script>& scripts,
                                           std::optional<EtcdCredentials> credentials = std::nullopt,
                                           EtcdLimits limits = {}) {
  std::vector<EtcdEndpoint> endpoints;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    endpoints.push_back({"http://" + std::string(1, static_cast<char>('a' + i)),
                         std::make_unique<ScriptedHttpClient>(scripts[i])});
  }
  return etcdClient(std::move(endpoints), std::move(credentials), limits);
}

// A transaction's answer when the key was there: the range of what it holds.
std::string lostTo(const std::string& value, const std::string& lease) {
  // There is no "succeeded" member, since the gateway leaves out a false one. The value is in
  // base64 and the lease is decimal text, the forms the client has to compare with its own.
  return std::string("{") + kHeader +
         R"(,"responses":[{"response_range":{"header":{"revision":"7"},"kvs":[{"key":"aw==",)" +
         R"("create_revision":"5","mod_revision":"5","version":"1","value":")" + base64Encode(value) +
         R"(","lease":")" + lease + R"("}],"count":"1"}}]})";
}

TEST(EtcdClientTest, ClaimsWithOneTransactionAndReadsItsAnswer) {
  const std::string ours = R"({"instance":"host-a"})";
  struct Case {
    const char* name;
    std::string answer;
    std::optional<ClaimOutcome> outcome;  // none: Failed
  };
  const Case cases[] = {
      {"won",
       std::string("{") + kHeader + R"(,"succeeded":true,"responses":[{"response_put":{"header":{}}}]})",
       ClaimOutcome::kWon},
      {"lost: no succeeded member", lostTo(R"({"instance":"host-b"})", "41"), ClaimOutcome::kLost},
      {"lost to the same value under another lease", lostTo(ours, "99"), ClaimOutcome::kLost},
      {"our own earlier try", lostTo(ours, "41"), ClaimOutcome::kWon},
      {"cut short", std::string("{") + kHeader + R"(,"succeeded":tr)", std::nullopt},
      {"no header", R"({"succeeded":true})", std::nullopt},
      {"succeeded of another kind", std::string("{") + kHeader + R"(,"succeeded":"true"})", std::nullopt},
      {"neither succeeded nor responses", std::string("{") + kHeader + "}", std::nullopt},
      {"a list", "[]", std::nullopt},
      {"an empty answer", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Script> scripts(2);
    scripts[0].outcomes.push_back(answer(c.answer));
    // The claim puts this value under lease 41. An answer that holds the same value under 41 is
    // therefore its own earlier put and counts as won, while the same value under 99 belongs to
    // someone else and is lost.
    const auto outcome = scriptedClient(scripts)->claim("/tarnwick/billing/claims/x", ours, 41);
    // Fatal, because the lines below read either the outcome or the error and need the right one
    // to be there.
    ASSERT_EQ(outcome.has_value(), c.outcome.has_value()) << (outcome ? "" : outcome.error().text);
    if (c.outcome) {
      EXPECT_EQ(*outcome, *c.outcome);
    } else {
      EXPECT_EQ(outcome.error().text, "etcd at http://a gave an unreadable answer to /v3/kv/txn");
    }
    // An answer that came is never asked for again elsewhere: the put may have been made.
    ASSERT_EQ(scripts[0].requests.size(), 1u);
    EXPECT_TRUE(scripts[1].requests.empty());
  }
}

TEST(EtcdClientTest, ClaimRequestPutsUnderTheLeaseOnlyWhenTheKeyIsAbsent) {
  std::vector<Script> scripts(1);
  scripts[0].outcomes.push_back(answer(std::string("{") + kHeader + R"(,"succeeded":true})"));
  // A lease id past 2^53 that a double would round.
  ASSERT_TRUE(scriptedClient(scripts)->claim("k/1", "v\"1", 7587869938123456789).has_value());
  const Request& request = scripts[0].requests.at(0);
  EXPECT_EQ(request.path, "/v3/kv/txn");
  const auto body = config::parseJson(request.body);
  ASSERT_TRUE(body.has_value()) << request.body;
  // The comparison and the put must name the same key. Otherwise the condition would guard one key
  // while the put wrote another.
  const config::JsonValue& compare = body->find("compare")->asArray().at(0);
  EXPECT_EQ(compare.find("target")->asString(), "CREATE");
  EXPECT_EQ(base64Decode(compare.find("key")->asString()), "k/1");
  // A create revision of 0 is how etcd says that a key doesn't exist. It is sent as text, as the
  // JSON form of 64-bit integers requires.
  EXPECT_EQ(compare.find("create_revision")->asString(), "0");
  const config::JsonValue* put = body->find("success")->asArray().at(0).find("request_put");
  EXPECT_EQ(base64Decode(put->find("key")->asString()), "k/1");
  // The quote in the value would end a JSON string early if it were pasted in as it is. It has to
  // come back whole.
  EXPECT_EQ(base64Decode(put->find("value")->asString()), "v\"1");
  // Doubles of this size are 1024 apart, so this odd id can't pass through one unchanged.
  // Comparing the text shows that it never did.
  EXPECT_EQ(put->find("lease")->asString(), "7587869938123456789");
}

TEST(EtcdClientTest, ReadsTheAnswersOfLeasesAndLookUps) {
  std::vector<Script> scripts(1);
  // These outcomes pair up one by one with the calls below: eight answers for eight calls. Moving
  // a call means moving its answer.
  std::deque<Outcome>& outcomes = scripts[0].outcomes;
  outcomes.push_back(answer(std::string("{") + kHeader + R"(,"ID":"7587869938123456789","TTL":"10"})"));
  // Keep-alive is a stream in etcd, so its answer comes wrapped in "result", unlike the others.
  outcomes.push_back(answer(R"({"result":{)" + std::string(kHeader) + R"(,"ID":"5","TTL":"10"}})"));
  // An answer without a TTL is how an expired lease looks: the status is still 200, but the lease
  // is gone.
  outcomes.push_back(answer(R"({"result":{)" + std::string(kHeader) + R"(,"ID":"5"}})"));
  outcomes.push_back(etcdError(404, 5, "etcdserver: requested lease not found"));
  outcomes.push_back(answer(std::string("{") + kHeader + R"(,"count":"1"})"));
  outcomes.push_back(answer(std::string("{") + kHeader + "}"));
  outcomes.push_back(answer(std::string("{") + kHeader + R"(,"deleted":"1"})"));
  // The same id as in the first answer, but as a bare JSON number. It is refused, since a number
  // this large may have been rounded.
  outcomes.push_back(answer(std::string("{") + kHeader + R"(,"ID":7587869938123456789,"TTL":"10"})"));
  const auto client = scriptedClient(scripts);
  EXPECT_EQ(client->grantLease(std::chrono::seconds(10)), 7587869938123456789);
  EXPECT_EQ(client->keepAlive(5), LeaseState::kAlive);
  EXPECT_EQ(client->keepAlive(5), LeaseState::kGone);
  EXPECT_TRUE(client->revoke(5).has_value()) << "a lease already gone counts as revoked";
  EXPECT_EQ(client->exists("k"), true);
  EXPECT_EQ(client->exists("k"), false) << "a count of 0 is left out";
  EXPECT_TRUE(client->remove("k").has_value());
  EXPECT_FALSE(client->grantLease(std::chrono::seconds(10)).has_value()) << "an id that is no text";

  // Checks that each operation went to its own path, and that none of them asked twice.
  std::vector<std::string> paths;
  for (const Request& request : scripts[0].requests) paths.push_back(request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/v3/lease/grant", "/v3/lease/keepalive", "/v3/lease/keepalive",
                                             "/v3/lease/revoke", "/v3/kv/range", "/v3/kv/range",
                                             "/v3/kv/deleterange", "/v3/lease/grant"}));
  EXPECT_EQ(scripts[0].requests[0].body, R"({"TTL":"10"})");
  EXPECT_EQ(scripts[0].requests[1].body, R"({"ID":"5"})");
}

TEST(EtcdClientTest, TriesTheNextEndpointAndStartsFromTheLastThatAnswered) {
  std::vector<Script> scripts(3);
  // The first two endpoints have a single outcome each, so going back to either of them on the
  // second call would fail as an unexpected request.
  scripts[0].outcomes = {kRefused};
  scripts[1].outcomes = {kTimedOut};
  scripts[2].outcomes = {answer(std::string("{") + kHeader + "}"), answer(std::string("{") + kHeader + "}")};
  const auto client = scriptedClient(scripts);
  // The first call goes through a and b before c answers. The second starts at c, which gives 1, 1
  // and 2 requests. The answers carry no count, so both calls report that the key is absent.
  EXPECT_EQ(client->exists("k"), false);
  EXPECT_EQ(client->exists("k"), false);
  EXPECT_EQ(scripts[0].requests.size(), 1u);
  EXPECT_EQ(scripts[1].requests.size(), 1u);
  EXPECT_EQ(scripts[2].requests.size(), 2u);
  // The limit for one request when the test sets none. It is also the 2s named in the time-out
  // text of the next test.
  EXPECT_EQ(scripts[1].requests[0].timeout, milliseconds(2000));
}

TEST(EtcdClientTest, FailureNamesEachEndpointAndWhatItAnswered) {
  std::vector<Script> scripts(4);
  // One endpoint for each way to be passed over: refused, timed out, answering without a leader,
  // and failing in TLS. A 503 is an answer, but one about that member's state, so the next
  // endpoint is tried.
  scripts[0].outcomes = {kRefused};
  scripts[1].outcomes = {kTimedOut};
  scripts[2].outcomes = {etcdError(503, 14, "etcdserver: no leader")};
  scripts[3].outcomes = {failure(platform::HttpFailureKind::kTls)};
  const auto claimed = scriptedClient(scripts)->claim("k", "v", 0);
  ASSERT_FALSE(claimed.has_value());
  EXPECT_EQ(
      claimed.error().text,
      "etcd not reached: http://a refused the connection; http://b timed out after 2s; http://c answered "
      "etcdserver: no leader; http://d: TLS failed: (text)");
}

TEST(EtcdClientTest, RefusalOfTheRequestItselfIsNotAskedElsewhere) {
  std::vector<Script> scripts(2);
  scripts[0].outcomes = {etcdError(403, 7, "etcdserver: permission denied")};
  const auto claimed = scriptedClient(scripts)->claim("k", "v", 0);
  ASSERT_FALSE(claimed.has_value());
  EXPECT_EQ(claimed.error().text, "etcd at http://a: etcdserver: permission denied");
  EXPECT_TRUE(scripts[1].requests.empty());
}

TEST(EtcdClientTest, WholeOperationEndsWithinItsLimit) {
  std::vector<Script> scripts(3);
  for (Script& script : scripts) {
    script.outcomes = {kTimedOut};
    script.sleepsThroughTimeOuts = true;
  }
  const auto start = std::chrono::steady_clock::now();
  // Two time-outs of 100 ms use up 200 of the 250 ms, which leaves at most 50 ms for the third
  // endpoint.
  const auto found = scriptedClient(scripts, std::nullopt,
                                    {.perRequest = milliseconds(100), .perOperation = milliseconds(250)})
                         ->exists("k");
  // Leaves 150 ms above the limit for a slow machine. The share given to the third endpoint is
  // checked separately below.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(400));
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(scripts[0].requests.at(0).timeout, milliseconds(100));
  EXPECT_EQ(scripts[1].requests.at(0).timeout, milliseconds(100));
  // The third has what is left, or is not tried.
  if (!scripts[2].requests.empty()) {
    EXPECT_LE(scripts[2].requests[0].timeout, milliseconds(50));
  }
  // An endpoint is named in the failure even when no time was left to try it.
  EXPECT_NE(found.error().text.find("http://c"), std::string::npos) << found.error().text;
}

const EtcdCredentials kCredentials{"tarnwick", "s3cret-pw"};

Outcome token(const std::string& value) {
  return answer(std::string("{") + kHeader + R"(,"token":")" + value + R"("})");
}
const Outcome kInvalidToken = etcdError(401, 16, "etcdserver: invalid auth token");

TEST(EtcdClientTest, AuthenticatesOnceAndAgainOnlyWhenTheTokenIsRefused) {
  std::vector<Script> scripts(1);
  const Outcome found = answer(std::string("{") + kHeader + R"(,"count":"1"})");
  // The first call takes t1 and an answer, the second reuses t1, and the third has t1 refused,
  // takes t2 and repeats its request. That makes six requests for three calls.
  scripts[0].outcomes = {token("t1"), found, found, kInvalidToken, token("t2"), found};
  const auto client = scriptedClient(scripts, kCredentials);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client->exists("k"), true);
  // Path and token are joined by a space, so an entry that ends in a space had no Authorization
  // header. The token requests must look like that, even when an old token is at hand.
  std::vector<std::string> sent;
  for (const Request& request : scripts[0].requests)
    sent.push_back(request.path + " " + request.authorization);
  EXPECT_EQ(sent, (std::vector<std::string>{"/v3/auth/authenticate ", "/v3/kv/range t1", "/v3/kv/range t1",
                                            "/v3/kv/range t1", "/v3/auth/authenticate ", "/v3/kv/range t2"}));
  const auto body = config::parseJson(scripts[0].requests[0].body);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->find("name")->asString(), "tarnwick");
  EXPECT_EQ(body->find("password")->asString(), "s3cret-pw");
}

TEST(EtcdClientTest, RenewsARefusedTokenOnlyOnce) {
  std::vector<Script> scripts(2);
  // The new token is refused as well. A third attempt would find the script empty, so the test
  // fails if the client keeps renewing.
  scripts[0].outcomes = {token("t1"), kInvalidToken, token("t2"), kInvalidToken};
  const auto found = scriptedClient(scripts, kCredentials)->exists("k");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().text, "etcd at http://a: etcdserver: invalid auth token");
  EXPECT_EQ(scripts[0].requests.size(), 4u);
  // A refused token is a final answer too and doesn't send the client on to the next endpoint.
  EXPECT_TRUE(scripts[1].requests.empty());
}

TEST(EtcdClientTest, PasswordIsInNoFailureText) {
  const Outcome outcomes[] = {
      etcdError(400, 3, "etcdserver: authentication failed, invalid user ID or password"),
      // A server that quotes the request back.
      answer(R"(bad request {"name":"tarnwick","password":"s3cret-pw"})", 400),
      answer(R"(overloaded {"password":"s3cret-pw"})", 503),
      answer(R"({"token":)", 200),
      kRefused,
      kTimedOut,
  };
  for (const Outcome& outcome : outcomes) {
    // With credentials the first request asks for a token, so the single outcome answers that
    // request and the claim itself is never sent.
    std::vector<Script> scripts(1);
    scripts[0].outcomes = {outcome};
    const auto claimed = scriptedClient(scripts, kCredentials)->claim("k", "v", 0);
    ASSERT_FALSE(claimed.has_value());
    EXPECT_EQ(claimed.error().text.find("s3cret-pw"), std::string::npos) << claimed.error().text;
    // Hiding the password must not cost the rest of the text: the endpoint still has to be named.
    EXPECT_NE(claimed.error().text.find("http://a"), std::string::npos) << claimed.error().text;
  }
  std::vector<Script> scripts(1);
  scripts[0].outcomes = {outcomes[0]};
  // The whole text for a refused login: it names the endpoint, the user and etcd's own message.
  EXPECT_EQ(
      scriptedClient(scripts, kCredentials)->exists("k").error().text,
      "etcd at http://a did not authenticate user tarnwick: etcdserver: authentication failed, invalid user "
      "ID or password");
}

}  // namespace
}  // namespace tarnwick::cluster
