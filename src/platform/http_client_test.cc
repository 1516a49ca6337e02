/*
 * Runs the platform's HTTP client against listeners inside the test process, checking the request
 * as it arrives, how failures are sorted and that time limits hold. Each test makes its own
 * listener and client, so no state passes between tests.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "testing/http_listener_testing.h"

namespace tarnwick::platform {
namespace {

using std::chrono::milliseconds;

std::unique_ptr<HttpClient> clientOf(const std::string& url) {
  auto client = httpClient(url, {});
  // The message is evaluated only when the check fails, so error() is not read from a result that
  // holds a client.
  EXPECT_TRUE(client.has_value()) << client.error().text;
  return client ? std::move(*client) : nullptr;
}

TEST(HttpClientTest, PostsJsonWithItsHeadersOverOneConnection) {
  testing::HttpListener listener(true, 201, R"({"ok":true})");
  const auto client = clientOf(listener.url());
  const HttpHeader headers[] = {{"Authorization", "token-1"}};
  for (const char* body : {R"({"key":"YQ=="})", R"({"key":"Yg=="})"}) {
    const auto answer = client->post("/v3/kv/range", body, headers, milliseconds(2000));
    ASSERT_TRUE(answer.has_value()) << answer.error().text;
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, R"({"ok":true})");
  }
  const std::vector<std::string> requests = listener.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("POST /v3/kv/range HTTP/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("\r\nContent-Type: application/json\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("\r\nAuthorization: token-1\r\n"), std::string::npos) << requests[0];
  EXPECT_TRUE(
      requests[1].ends_with("\r\n\r\n"
                            R"({"key":"Yg=="})"))
      << requests[1];
  // A client that reconnected for the second post would give 2 here.
  EXPECT_EQ(listener.connections(), 1);
}

TEST(HttpClientTest, TellsARefusedConnectionFromATimeOut) {
  // The URL outlives its listener, so the first post goes to a port that has just been given up.
  std::string closedUrl;
  {
    testing::HttpListener gone;
    closedUrl = gone.url();
  }
  const auto refused = clientOf(closedUrl)->post("/v3/kv/range", "{}", {}, milliseconds(2000));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, HttpFailureKind::kRefused) << refused.error().text;

  testing::HttpListener silent(false);
  const auto start = std::chrono::steady_clock::now();
  const auto timedOut = clientOf(silent.url())->post("/v3/kv/range", "{}", {}, milliseconds(300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1500));
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_EQ(timedOut.error().kind, HttpFailureKind::kTimedOut) << timedOut.error().text;
}

// A server that keeps one request waiting must not hold up the next: each keeps its own time limit.
TEST(HttpClientTest, ARequestKeepsItsTimeLimitWhileAnotherWaitsForItsAnswer) {
  testing::HttpListener silent(false);
  const auto client = clientOf(silent.url());
  std::thread slow([&client] { client->post("/v3/kv/range", "{}", {}, milliseconds(2500)); });
  // Gives the slow post time to get under way. Were the quick one queued behind it, it would wait
  // about 2300 ms and then its own 300, well over the 1500 allowed below.
  std::this_thread::sleep_for(milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  const auto quick = client->post("/v3/kv/range", "{}", {}, milliseconds(300));
  const auto took = std::chrono::steady_clock::now() - start;
  // Joined before any ASSERT can return, since destroying a joinable thread ends the process.
  slow.join();
  ASSERT_FALSE(quick.has_value());
  EXPECT_EQ(quick.error().kind, HttpFailureKind::kTimedOut) << quick.error().text;
  EXPECT_LT(took, milliseconds(1500));
}

}  // namespace
}  // namespace tarnwick::platform
