#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnwick::platform {
namespace {

TEST(PathTextTest, CleansSplitsAndRelatesPathsByTheirTextAlone) {
  struct Case {
    std::string path;
    std::string clean;
    std::string directory;
  };
  const Case cases[] = {
      {"./logs/tarnwick-2024-03-05.log", "logs/tarnwick-2024-03-05.log", "logs"},
      {"./logs//a/../b.log", "logs/b.log", "logs"},
      {"a.log", "a.log", "."},
      {"", ".", "."},
      {"../a", "../a", ".."},
      {"/a.log", "/a.log", "/"},
      {"/var//log/./a.log", "/var/log/a.log", "/var/log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanPath(c.path), c.clean) << c.path;
    EXPECT_EQ(directoryOf(c.path), c.directory) << c.path;
  }

  struct Relation {
    std::string path;
    std::string base;
    std::optional<std::string> relative;
  };
  const Relation relations[] = {
      {"./logs/a.log", "logs", "a.log"},
      {"logs/a.log", "links/deeper", "../../logs/a.log"},
      {"logs/a.log", ".", "logs/a.log"},
      {"../a.log", "logs", "../../a.log"},
      {"logs", "logs/", "."},
      {"/var/log/a.log", "/var/run", "../log/a.log"},
      {"/var/log/a.log", "logs", std::nullopt},  // one path from the root, the other not
      {"logs/a.log", "/var", std::nullopt},
      {"a.log", "../elsewhere", std::nullopt},  // what ".." leaves is not in the text
  };
  for (const Relation& r : relations) {
    EXPECT_EQ(relativePath(r.path, r.base), r.relative) << r.path << " from " << r.base;
  }
}

// A path from a base: the platform's separators, "." and ".." taken as they read, no separator at the end,
// UTF-8 kept whatever the system's narrow encoding.
TEST(PathTextTest, PathFromABaseIsWrittenOutInFull) {
  struct Case {
    std::string base;
    std::string path;
    std::string posix;
    std::string windows;
  };
  const Case cases[] = {
      {"/srv", "sub/./x", "/srv/sub/x", "\\srv\\sub\\x"},
      {"/srv/site", "../other/", "/srv/other", "\\srv\\other"},
      {"/srv", ".", "/srv", "\\srv"},
      {"/", "..", "/", "\\"},
      {"/srv", "/abs//dir", "/abs/dir", "\\abs\\dir"},
      {"/srv", "\xE6\x95\xB0\xE6\x8D\xAE", "/srv/\xE6\x95\xB0\xE6\x8D\xAE",
       "\\srv\\\xE6\x95\xB0\xE6\x8D\xAE"},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(pathFrom(c.base, c.path), c.windows) << c.path;
#else
    EXPECT_EQ(pathFrom(c.base, c.path), c.posix) << c.path;
#endif
  }
  for (const char* relative : {"", ".", "sub/x", "../up"}) EXPECT_TRUE(isRelativePath(relative)) << relative;
#ifdef _WIN32
  EXPECT_FALSE(isRelativePath("C:\\srv"));
  EXPECT_TRUE(isRelativePath("\\srv"));
  EXPECT_TRUE(isRelativePath("C:srv"));
#else
  EXPECT_FALSE(isRelativePath("/srv"));
#endif
#ifdef _WIN32
  // A drive of its own stays; a path from the root takes the base's drive.
  EXPECT_EQ(pathFrom("C:\\work", "D:\\data"), "D:\\data");
  EXPECT_EQ(pathFrom("C:\\work", "\\top"), "C:\\top");
  EXPECT_EQ(pathFrom("C:/work", "sub/x"), "C:\\work\\sub\\x");
#endif
}

}  // namespace
}  // namespace tarnwick::platform
