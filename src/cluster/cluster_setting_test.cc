/*
 * Checks how app.cluster is read from configuration text and how a setting is described. The
 * reading tests go through settingOf, which parses a small document around a fragment, so they
 * exercise the parser and the reader together. The table of refused values compares whole error
 * texts, so new wording in cluster_setting.cc has to be repeated here. Expectations about TLS
 * files depend on the platform, because Windows refuses them.
 */
#include "cluster/cluster_setting.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::cluster {
namespace {

// The setting of a configuration file whose app object holds `appMembers`, read as tarnwick reads files.
std::expected<std::optional<ClusterSetting>, std::string> settingOf(const std::string& appMembers) {
  // The fragment lands between the braces of app unchanged, so it must be valid JSON members
  // without braces of their own.
  auto configuration =
      config::parseJson(R"({"app":{)" + appMembers + "}}", config::MemberNames::kLoweredOutsideLists);
  EXPECT_TRUE(configuration.has_value()) << appMembers;
  return configuredCluster(*configuration);
}

TEST(ClusterSettingTest, IsNoneWithoutTheKey) {
  // Comparing with nullopt passes only for a successful result whose optional is empty; an error
  // would fail the test.
  EXPECT_EQ(settingOf(R"("model":"s")"), std::nullopt);
  EXPECT_EQ(settingOf(R"("cluster":null)"), std::nullopt);
}

TEST(ClusterSettingTest, ReadsEveryMemberWhateverItsCase) {
  // The first endpoint loses its trailing "/", and the second shows that an upper-case scheme is
  // accepted and kept.
  const auto setting = settingOf(R"("Cluster":{"ETCD":["https://10.0.0.1:2379/","HTTPS://10.0.0.2:2379"],
      "Name":"billing","CA":"/etc/ca.pem","Cert":"/etc/c.pem","Key":"/etc/c.key","User":"tarnwick",
      "Password":"s3cret"})");
#if defined(_WIN32)
  ASSERT_FALSE(setting.has_value());
  // Sixteen characters cover exactly "app.cluster.ca: "; ca is named because it is the first of
  // the three file keys tried.
  EXPECT_EQ(setting.error().substr(0, 16), "app.cluster.ca: ");
#else
  // Two checks are needed before the double dereference: one for the expected, one for the
  // optional inside it.
  ASSERT_TRUE(setting.has_value()) << setting.error();
  ASSERT_TRUE(setting->has_value());
  const ClusterSetting& read = **setting;
  EXPECT_EQ(read.endpoints, (std::vector<std::string>{"https://10.0.0.1:2379", "HTTPS://10.0.0.2:2379"}));
  EXPECT_EQ(read.name, "billing");
  EXPECT_EQ(read.caFile, "/etc/ca.pem");
  EXPECT_EQ(read.certFile, "/etc/c.pem");
  EXPECT_EQ(read.keyFile, "/etc/c.key");
  EXPECT_EQ(read.user, "tarnwick");
  EXPECT_EQ(read.password, "s3cret");
#endif
}

TEST(ClusterSettingTest, NameIsDefaultUnlessGiven) {
  // An absent name and a null one must both leave the default in place.
  for (const char* members : {R"("etcd":["http://127.0.0.1:2379"])", R"("etcd":["http://h"],"name":null)"}) {
    const auto setting = settingOf(std::string(R"("cluster":{)") + members + "}");
    ASSERT_TRUE(setting.has_value() && setting->has_value()) << members;
    EXPECT_EQ((*setting)->name, "default");
    EXPECT_TRUE((*setting)->user.empty() && (*setting)->caFile.empty());
  }
}

TEST(ClusterSettingTest, RefusesEachInvalidValueNamingTheKey) {
  // These two texts are shared by the cases below that fail on the same key.
  const std::string urls = "app.cluster.etcd: expected a non-empty list of http:// or https:// URLs";
  const std::string name = R"(app.cluster.name: expected a text of letters, digits, ".", "_" and "-")";
  struct Case {
    const char* cluster;
    std::string error;
  };
  const Case cases[] = {
    {R"(["http://h"])", "app.cluster: expected an object with the etcd endpoints, not a list"},
    {R"("http://h")", "app.cluster: expected an object with the etcd endpoints, not a text"},
    {R"({})", urls},
    {R"({"etcd":[]})", urls},
    {R"({"etcd":"http://h"})", urls},
    {R"({"etcd":["10.0.0.1:2379"]})", urls},
    {R"({"etcd":["http://h","ftp://h"]})", urls},
    {R"({"etcd":["http://"]})", urls},
    {R"({"etcd":["https:///"]})", urls},
    {R"({"etcd":[2379]})", urls},
    {R"({"etcd":["http://h"],"name":"bil ling"})", name},
    {R"({"etcd":["http://h"],"name":"a/b"})", name},
    {R"({"etcd":["http://h"],"name":""})", name},
    {R"({"etcd":["http://h"],"name":7})", name},
    {R"({"etcd":["http://h"],"user":"u"})",
     "app.cluster.password: expected the password of app.cluster.user"},
    {R"({"etcd":["http://h"],"password":"p"})",
     "app.cluster.user: expected the user whose password app.cluster.password is"},
    {R"({"etcd":["http://h"],"user":"u","password":1234})", "app.cluster.password: expected a password text"},
    {R"({"etcd":["http://h"],"user":["u"],"password":"p"})", "app.cluster.user: expected a user name text"},
#if defined(_WIN32)
    {R"({"etcd":["https://h"],"ca":"/etc/ca.pem"})",
     "app.cluster.ca: certificate and key files are read on Linux only; on Windows the etcd servers are "
     "checked "
     "against the system's certificate store"},
    {R"({"etcd":["https://h"],"cert":"c.pem","key":"c.key"})",
     "app.cluster.cert: certificate and key files are read on Linux only; on Windows the etcd servers are "
     "checked against the system's certificate store"},
#else
    {R"({"etcd":["https://h"],"ca":true})", "app.cluster.ca: expected the path of a CA certificate file"},
    {R"({"etcd":["https://h"],"ca":""})", "app.cluster.ca: expected the path of a CA certificate file"},
    {R"({"etcd":["https://h"],"cert":"c.pem"})",
     "app.cluster.key: expected the client key that goes with app.cluster.cert"},
    {R"({"etcd":["https://h"],"key":"c.key"})",
     "app.cluster.cert: expected the client certificate that goes with app.cluster.key"},
    {R"({"etcd":["https://h"],"cert":{},"key":"c.key"})",
     "app.cluster.cert: expected the path of a client certificate file"},
#endif
  };
  for (const Case& c : cases) {
    // The value is put in whole, without added braces, so that a case can also be a list or a
    // text.
    const auto setting = settingOf(std::string(R"("cluster":)") + c.cluster);
    // Stops the test here on a wrongly accepted value, since error() may be called only on a
    // failed result.
    ASSERT_FALSE(setting.has_value()) << c.cluster;
    EXPECT_EQ(setting.error(), c.error) << c.cluster;
  }
}

// The settings are filled in directly, without parsing, so the certificate cases run on Windows
// too.
TEST(ClusterSettingTest, DescribesTheTransportAndUserButNeverThePassword) {
  struct Case {
    std::vector<std::string> endpoints;
    std::string certFile;
    std::string user;
    const char* description;
  };
  const Case cases[] = {
      {{"http://a:2379"}, "", "", "cluster billing: 1 etcd endpoint (plain HTTP)"},
      {{"https://a:2379", "http://b:2379"},
       "",
       "tarnwick",
       "cluster billing: 2 etcd endpoints (plain HTTP, user tarnwick)"},
      {{"https://a", "https://b", "https://c"}, "", "", "cluster billing: 3 etcd endpoints (TLS)"},
      {{"https://a", "https://b", "https://c"},
       "/etc/c.pem",
       "tarnwick",
       "cluster billing: 3 etcd endpoints (TLS with a client certificate, user tarnwick)"},
  };
  for (const Case& c : cases) {
    ClusterSetting setting;
    setting.name = "billing";
    setting.endpoints = c.endpoints;
    setting.certFile = c.certFile;
    // Keeps the rule that the certificate and key files come together, as in a setting that was
    // read.
    setting.keyFile = c.certFile.empty() ? "" : "/etc/c.key";
    setting.user = c.user;
    // A password is present whenever a user is, so the exact comparison below would fail if
    // describe ever printed it.
    setting.password = c.user.empty() ? "" : "s3cret";
    EXPECT_EQ(describe(setting), c.description);
  }
}

}  // namespace
}  // namespace tarnwick::cluster
