/*
 * Reads app.cluster from a parsed configuration into a ClusterSetting, or gives the text of the
 * first error met, and describes a setting in one line. The endpoints come first, then the name,
 * then the remaining texts, and last the rules that tie two texts together. Throughout, an absent
 * member leaves its default, while one that is present but unusable ends the reading with an
 * error.
 */
#include "cluster/cluster_setting.h"

#include <string_view>

#include "config/key_lookup.h"
#include "text/ascii.h"

namespace tarnwick::cluster {
namespace {

// Only `text` is lowered, so the prefix has to be passed in lower case.
bool startsWithLowered(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (text::toAsciiLower(text[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

bool isTls(std::string_view url) { return startsWithLowered(url, "https://"); }

// An http:// or https:// URL with at least a host after the scheme; the trailing "/"s are dropped.
std::optional<std::string> endpointUrl(const config::JsonValue& value) {
  if (!value.isString()) return std::nullopt;
  std::string_view url = value.asString();
  const std::size_t schemeLength = isTls(url) ? 8 : startsWithLowered(url, "http://") ? 7 : 0;
  if (schemeLength == 0) return std::nullopt;
  while (url.size() > schemeLength && url.ends_with('/')) url.remove_suffix(1);
  if (url.size() == schemeLength || url[schemeLength] == '/') return std::nullopt;
  return std::string(url);
}

// A "/" is refused because etcd_claims.cc uses it to separate the name from the rest of a key.
bool isValidName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !text::isAsciiDigit(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// The non-empty text at app.cluster.KEY, "" when absent; nothing when it is there but no such text.
std::optional<std::string> optionalText(const config::JsonValue& cluster, std::string_view key) {
  const config::JsonValue* value = config::lookupIn(cluster, key);
  if (value == nullptr) return "";
  if (!value->isString() || value->asString().empty()) return std::nullopt;
  return value->asString();
}

std::unexpected<std::string> invalid(std::string_view key, std::string_view expected) {
  return std::unexpected("app.cluster." + std::string(key) + ": expected " + std::string(expected));
}

}  // namespace

std::expected<std::optional<ClusterSetting>, std::string> configuredCluster(
    const config::JsonValue& configuration) {
  const config::JsonValue* cluster = config::lookupIn(configuration, "app.cluster");
  // This is a success holding no setting, so callers must test both the expected and the optional.
  if (cluster == nullptr) return std::nullopt;
  if (!cluster->isObject()) {
    return std::unexpected("app.cluster: expected an object with the etcd endpoints, not " +
                           std::string(config::describeKind(*cluster)));
  }
  ClusterSetting setting;
  const config::JsonValue* etcd = config::lookupIn(*cluster, "etcd");
  constexpr std::string_view kEndpointsExpected = "a non-empty list of http:// or https:// URLs";
  if (etcd == nullptr || !etcd->isArray() || etcd->asArray().empty())
    return invalid("etcd", kEndpointsExpected);
  for (const config::JsonValue& element : etcd->asArray()) {
    std::optional<std::string> url = endpointUrl(element);
    // One bad element refuses the whole list, even after good ones.
    if (!url) return invalid("etcd", kEndpointsExpected);
    setting.endpoints.push_back(std::move(*url));
  }

  const std::optional<std::string> name = optionalText(*cluster, "name");
  // An absent name arrives as "" and keeps the default, which then passes the check below like a
  // given one.
  if (name && !name->empty()) setting.name = *name;
  if (!name || !isValidName(setting.name)) {
    return invalid("name", "a text of letters, digits, \".\", \"_\" and \"-\"");
  }

  struct TextMember {
    std::string_view key;
    std::string* target;
    std::string_view expected;
  };
  // The targets point into `setting`, so it must stay in place until the loop has filled them.
  const TextMember members[] = {
      {"ca", &setting.caFile, "the path of a CA certificate file"},
      {"cert", &setting.certFile, "the path of a client certificate file"},
      {"key", &setting.keyFile, "the path of a client key file"},
      {"user", &setting.user, "a user name text"},
      {"password", &setting.password, "a password text"},
  };
  for (const TextMember& member : members) {
    std::optional<std::string> value = optionalText(*cluster, member.key);
    if (!value) return invalid(member.key, member.expected);
    *member.target = std::move(*value);
  }
#if defined(_WIN32)
  // Runs after the texts are read, so a value of the wrong kind is reported as that first.
  for (const std::string_view key : {"ca", "cert", "key"}) {
    if (config::lookupIn(*cluster, key) != nullptr) {
      return std::unexpected("app.cluster." + std::string(key) +
                             ": certificate and key files are read on Linux only; on Windows the etcd "
                             "servers are checked against the system's certificate store");
    }
  }
#endif
  // The two differ only when exactly one is given, and the error names the one that is absent.
  if (setting.certFile.empty() != setting.keyFile.empty()) {
    return setting.certFile.empty() ? invalid("cert", "the client certificate that goes with app.cluster.key")
                                    : invalid("key", "the client key that goes with app.cluster.cert");
  }
  // An empty text given in the file was refused above, so empty here means absent.
  if (setting.user.empty() != setting.password.empty()) {
    return setting.user.empty() ? invalid("user", "the user whose password app.cluster.password is")
                                : invalid("password", "the password of app.cluster.user");
  }
  return setting;
}

std::string describe(const ClusterSetting& setting) {
  const std::size_t count = setting.endpoints.size();
  std::string text = "cluster " + setting.name + ": " + std::to_string(count) +
                     (count == 1 ? " etcd endpoint (" : " etcd endpoints (");
  // Stays true for an empty list, which configuredCluster does not produce.
  bool allTls = true;
  for (const std::string& url : setting.endpoints) allTls = allTls && isTls(url);
  if (!allTls) {
    text += "plain HTTP";
  } else {
    // Looking at certFile is enough, since configuredCluster accepts it only together with
    // keyFile.
    text += setting.certFile.empty() ? "TLS" : "TLS with a client certificate";
  }
  if (!setting.user.empty()) text += ", user " + setting.user;
  return text + ")";
}

}  // namespace tarnwick::cluster
