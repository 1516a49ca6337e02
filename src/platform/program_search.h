#pragma once
// Finding the file of a shell program by its name in the directories of PATH.
//
// The search never looks in the current directory and skips PATH entries that are empty or relative
// (which would stand for it or for places below it): a file planted in the working folder must not take
// the place of the shell.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace tarnwick::platform {

// Tells whether a candidate path names a file that can be started.
using ProgramFilePredicate = std::function<bool(const std::string& path)>;

// `exec: "NAME": executable file not found in %PATH%`, the error of a search that found nothing.
Error programNotFound(std::string_view name);

// POSIX rules: PATH split at ':'; each absolute entry, in order, joined with the name; the first candidate
// the predicate accepts wins. An unset PATH finds nothing.
std::expected<std::string, Error> findProgramPosix(std::string_view name,
                                                   const std::optional<std::string>& path,
                                                   const ProgramFilePredicate& isProgramFile);

// The extensions the Windows search tries: PATHEXT lower-cased, split at ';', empty pieces dropped and a
// '.' put in front of any piece without one; ".com", ".exe", ".bat", ".cmd" when PATHEXT is unset or empty.
std::vector<std::string> windowsExtensions(const std::optional<std::string>& pathExt);

// The directories of a Windows PATH: split at each ';' outside quotation marks, the quotation marks then
// removed. Empty pieces are kept (the search skips them).
std::vector<std::string> splitWindowsPathList(std::string_view path);

// Windows rules: each fully qualified PATH entry (a drive letter, ':' and a separator, or a UNC path
// starting with two separators), in order, joined with the name and tried with each extension in turn;
// the first candidate the predicate accepts wins.
std::expected<std::string, Error> findProgramWindows(std::string_view name,
                                                     const std::optional<std::string>& path,
                                                     const std::optional<std::string>& pathExt,
                                                     const ProgramFilePredicate& isProgramFile);

// The search of this platform (the POSIX or the Windows rules), over its environment and file system.
std::expected<std::string, Error> findProgram(std::string_view name);

}  // namespace tarnwick::platform
