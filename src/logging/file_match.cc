/*
 * Expands a path pattern into the existing paths it names, working from the last component back.
 * The directory part is expanded first, by recursion when it holds a wildcard itself, and the
 * entries of each resulting directory are then matched against the last component. The result is
 * sorted once, after the recursion has finished.
 */
#include "logging/file_match.h"

#include <algorithm>

namespace tarnwick::logging {
namespace {

bool hasWildcard(std::string_view pattern) { return pattern.find('*') != std::string_view::npos; }

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

void collectMatches(platform::FileSystem& fileSystem, std::string_view pattern,
                    std::vector<std::string>& out) {
  if (!hasWildcard(pattern)) {
    if (fileSystem.linkStatus(std::string(pattern))) out.emplace_back(pattern);
    return;
  }
  const std::size_t slash = pattern.rfind('/');
  const std::string_view namePattern = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  // "" stands for the current directory; "/" (the root) keeps its separator.
  const std::string_view directoryPattern =
      slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash == 0 ? 1 : slash);

  std::vector<std::string> directories;
  if (hasWildcard(directoryPattern)) {
    collectMatches(fileSystem, directoryPattern, directories);
  } else {
    directories.emplace_back(directoryPattern);
  }
  for (const std::string& directory : directories) {
    auto names = fileSystem.listDirectory(directory.empty() ? "." : directory);
    // A wildcard in the directory part matches ordinary files too, so a failed listing skips one
    // candidate, not the search.
    if (!names) continue;
    for (const std::string& name : *names) {
      if (matchesWildcard(namePattern, name)) out.push_back(join(directory, name));
    }
  }
}

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;  // the last "*" seen, to backtrack to
  std::size_t starMatchEnd = 0;               // where the name stood when that "*" matched nothing more
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starMatchEnd = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos && name[starMatchEnd] != '/') {
      // Going back to the last "*" is enough, since an earlier one that took less leaves more for
      // the rest. With "a*b*c" and "abbbcbc", "c" first matches at index 4 with name left over, so
      // the second "*" grows until "c" matches at index 6.
      p = star + 1;  // let the "*" take one more character and try again
      n = ++starMatchEnd;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Unused literals mean no match: "a*b*c" on "abbbcb" ends with "c" left.
  return p == pattern.size();
}

std::vector<std::string> findMatchingPaths(platform::FileSystem& fileSystem, std::string_view pattern) {
  std::vector<std::string> matches;
  collectMatches(fileSystem, pattern, matches);
  std::sort(matches.begin(), matches.end());
  return matches;
}

}  // namespace tarnwick::logging
