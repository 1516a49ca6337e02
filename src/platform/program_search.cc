/*
 * Turns a program's name into a path by building candidates from PATH and asking the caller's
 * predicate about each until it accepts one. Both searches take the environment's values and the
 * file check as arguments, so they read neither the environment nor the disk themselves. The
 * Windows search settles its extensions first, then tries all of them in one directory before it
 * moves to the next.
 */
#include "platform/program_search.h"

namespace tarnwick::platform {
namespace {

// The pieces are views into text, so its characters must outlive them. Empty pieces are kept:
// "a::b" gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const size_t end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

bool isWindowsSeparator(char c) { return c == '\\' || c == '/'; }

// The size tests guard the indexing. "C:" is too short, "C:tools" has no separator after the
// colon, and "\tools" has one leading separator instead of two.
bool isFullyQualifiedWindowsPath(std::string_view path) {
  const bool driveRoot = path.size() >= 3 &&
                         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                         path[1] == ':' && isWindowsSeparator(path[2]);
  const bool uncPath = path.size() >= 3 && isWindowsSeparator(path[0]) && isWindowsSeparator(path[1]);
  return driveRoot || uncPath;
}

}  // namespace

Error programNotFound(std::string_view name) {
  std::string text = "exec: \"";
  text += name;
  text += "\": executable file not found in %PATH%";
  return Error{std::move(text)};
}

std::expected<std::string, Error> findProgramPosix(std::string_view name,
                                                   const std::optional<std::string>& path,
                                                   const ProgramFilePredicate& isProgramFile) {
  if (path) {
    for (std::string_view directory : splitAt(*path, ':')) {
      // The empty test comes first because front() needs a character.
      if (directory.empty() || directory.front() != '/') continue;
      std::string candidate(directory);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (isProgramFile(candidate)) return candidate;
    }
  }
  return std::unexpected(programNotFound(name));
}

std::vector<std::string> windowsExtensions(const std::optional<std::string>& pathExt) {
  // A value of ";;" is not empty and so misses these defaults: it gives no extensions, and the
  // Windows search then finds nothing.
  if (!pathExt || pathExt->empty()) return {".com", ".exe", ".bat", ".cmd"};
  // Windows matches file names regardless of case, so lowering the ASCII letters is all that matters.
  std::string lowered = *pathExt;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::vector<std::string> extensions;
  for (std::string_view piece : splitAt(lowered, ';')) {
    if (piece.empty()) continue;
    std::string extension = piece.front() == '.' ? "" : ".";
    extension += piece;
    extensions.push_back(std::move(extension));
  }
  return extensions;
}

std::vector<std::string> splitWindowsPathList(std::string_view path) {
  // One empty entry to begin with, so that back() is valid from the first character on.
  std::vector<std::string> directories(1);
  bool quoted = false;
  for (const char c : path) {
    if (c == '"') {
      // Quotes may open and close in the middle of an entry. One that is never closed keeps the
      // later semicolons in the same entry.
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      directories.emplace_back();
    } else {
      directories.back() += c;
    }
  }
  return directories;
}

std::expected<std::string, Error> findProgramWindows(std::string_view name,
                                                     const std::optional<std::string>& path,
                                                     const std::optional<std::string>& pathExt,
                                                     const ProgramFilePredicate& isProgramFile) {
  if (path) {
    const std::vector<std::string> extensions = windowsExtensions(pathExt);
    for (const std::string& directory : splitWindowsPathList(*path)) {
      if (!isFullyQualifiedWindowsPath(directory)) continue;
      std::string base = directory;
      if (!isWindowsSeparator(base.back())) base += '\\';
      base += name;
      for (const std::string& extension : extensions) {
        std::string candidate = base + extension;
        if (isProgramFile(candidate)) return candidate;
      }
    }
  }
  return std::unexpected(programNotFound(name));
}

}  // namespace tarnwick::platform
