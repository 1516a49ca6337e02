#pragma once
// Files, directories and links behind one interface, so that code above the seam (the configuration
// search, the rotating log writer) stays portable and can be run against a file system that injects faults.
// Every failure comes back as a system error in the form "OPERATION PATH...: system message".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace tarnwick::platform {

// An open file that is only held, never read or written (a lock file); closed when the object goes.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
};

// An open file for writing; closed when the object goes.
class File : public HeldFile {
 public:
  // Appends all the bytes (short writes are continued) and gives back how many were written.
  // The error names the operation "write" and the path the file was opened under.
  virtual std::expected<std::size_t, Error> write(std::string_view bytes) = 0;
};

// What an entry is, as far as the code above the seam needs to tell.
enum class FileKind { kRegular, kDirectory, kSymbolicLink, kOther };

struct FileStatus {
  FileKind kind = FileKind::kOther;
  std::chrono::sys_time<std::chrono::nanoseconds> modificationTime{};
  std::uint64_t size = 0;  // in bytes; a link's, by linkStatus, is the length of its target
  // Who may change the entry, and when that or anything else of it last changed (POSIX: st_uid, st_gid, the
  // permission bits and st_ctime). Windows keeps rights in an access list that a status does not carry, and
  // gives no change time here: all four stay zero there.
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t permissions = 0;
  std::chrono::sys_time<std::chrono::nanoseconds> changeTime{};
};

// A link that could not be made, and whether the system refuses symbolic links altogether (no right to
// make them, or a file system without them) rather than this one link.
struct LinkError {
  Error error;
  bool linksRefused = false;

  friend bool operator==(const LinkError&, const LinkError&) = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates the directory and any missing parents with mode 0755 (less the process's umask). An
  // existing directory is fine; an existing entry of another kind is "mkdir PATH: Not a directory", PATH
  // being that entry (the directory itself or the parent that stands in the way).
  virtual std::expected<void, Error> createDirectories(const std::string& path) = 0;

  // Opens for writing only, appending at the end, creating the file with mode 0644 if it is absent. An
  // existing file is never truncated. The handle is not inherited by child processes.
  virtual std::expected<std::unique_ptr<File>, Error> openForAppend(const std::string& path) = 0;

  // Creates a new file with mode 0644 and holds it open; fails if any entry of that name exists.
  virtual std::expected<std::unique_ptr<HeldFile>, Error> createExclusive(const std::string& path) = 0;

  // Creates `linkPath` as a symbolic link whose content is `target`, unchanged (a relative target stays
  // relative to the link's directory). Error: "symlink TARGET LINKPATH: ...".
  virtual std::expected<void, LinkError> createSymbolicLink(const std::string& target,
                                                            const std::string& linkPath) = 0;

  // Renames `from` to `to`, atomically replacing whatever non-directory entry is at `to`.
  virtual std::expected<void, Error> rename(const std::string& from, const std::string& to) = 0;

  // Replaces the content of the file at `path` with `content` as one step: a reader, and the file after a
  // crash or a power cut at any moment, sees either the old content (or no file) or the new one in full,
  // never a mix. The content goes to a new file beside it first, named by temporaryPathFor for this
  // replacement alone and created only where no entry is (never through a link, never over another
  // writer's file), is forced to the disk, and is then renamed over `path`; a failure after that file was
  // created, up to and including the rename, removes it again and leaves `path` as it was. No other file is
  // touched: one left behind by a crash stays. The new file has mode 0644 (less the umask) and is never
  // inherited by child processes. On POSIX systems the directory is forced to the disk after the rename,
  // so that the rename itself survives a power cut; when only that fails ("fsync DIRECTORY: ..."), the new
  // content is in place but may be lost to a power cut. Errors name the operation and the path, as the
  // others do, TEMPORARY being the new file's: "open TEMPORARY: ...", "write TEMPORARY: ...",
  // "rename TEMPORARY PATH: ...".
  virtual std::expected<void, Error> replaceFile(const std::string& path, std::string_view content) = 0;

  // The names in the directory, without "." and "..", in no particular order.
  virtual std::expected<std::vector<std::string>, Error> listDirectory(const std::string& path) = 0;

  // The process's current working directory as an absolute path. Error: "getcwd: ...".
  virtual std::expected<std::string, Error> currentDirectory() = 0;

  // The whole content of the file, read from its start. Errors: "open PATH: ..." when it cannot be
  // opened, "read PATH: ..." when reading fails (as it does for a directory).
  virtual std::expected<std::string, Error> readFile(const std::string& path) = 0;

  // The status of the entry, following symbolic links (`status`, whose kind is never a link) or not
  // (`linkStatus`).
  virtual std::expected<FileStatus, Error> status(const std::string& path) = 0;
  virtual std::expected<FileStatus, Error> linkStatus(const std::string& path) = 0;

  // Removes a file or a link (never what a link points to).
  virtual std::expected<void, Error> remove(const std::string& path) = 0;
};

// The machine's own file system; lives for the whole process and may be used from any thread.
FileSystem& localFileSystem();

// The name of a replacement's temporary file beside `path`: `path` + ".tmp-" + a number drawn once per
// process + "-" + a count, so that two writers, in one process or in two, never share one.
std::string temporaryPathFor(const std::string& path);

// Paths worked out from their text alone, by the platform's rules for paths (on Windows "\" separates too
// and a drive may lead); nothing on disk is looked at, so a link in a path counts as a plain element.
// Results are written with "/".

// The path with "." elements, repeated separators and a trailing one dropped, and each ".." taken together
// with the element before it: "./logs//a/../b.log" gives "logs/b.log"; "." when nothing is left.
std::string cleanPath(const std::string& path);

// The directory part of a path in cleaned form: "./logs/a.log" gives "logs", "a.log" gives ".".
std::string directoryOf(const std::string& path);

// `path` relative to the directory `base`, such that the two joined name what `path` names:
// "logs/a.log" from "links/deeper" gives "../../logs/a.log". None where the text alone cannot tell: one
// path absolute and the other not, or `base` climbing out of where it starts with "..".
std::optional<std::string> relativePath(const std::string& path, const std::string& base);

// `path` taken from the directory `base` when it is relative, with "." and ".." taken as they read and no
// separator at the end, written with the platform's own separator: "sub/./x" from "/srv" gives "/srv/sub/x".
// Both are UTF-8, whatever the system's narrow encoding.
std::string pathFrom(const std::string& base, const std::string& path);

// Whether the path needs a base to say where it leads: "" and "sub/x" do, "/srv" does not (on Windows
// neither does "C:\\srv", while "\\srv" and "C:srv" do).
bool isRelativePath(const std::string& path);

// Makes `path` the process's working folder, where relative paths start from: those of the configuration,
// of the logs and of the commands. The error names the path and the system's message.
std::expected<void, Error> changeCurrentDirectory(const std::string& path);

}  // namespace tarnwick::platform
