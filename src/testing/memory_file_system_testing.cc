/*
 * Models a POSIX file system as a tree of nodes in memory, with symbolic links, times, ownership
 * and the system's error texts, and lets a test make chosen operations fail. A file operation
 * takes the lock, checks for an injected fault, resolves its path with find and then reads or
 * changes the tree; the private helpers expect the lock to be held already. A missing last entry
 * is no failure to find, so callers look at both condition and node. Open files share their node
 * with the tree.
 */
#include "testing/memory_file_system_testing.h"

#include <deque>
#include <utility>

namespace tarnwick::testing {
namespace {

// The failures the model can meet, each with the text the POSIX implementation shows for it.
enum class Condition { kNone, kNotFound, kNotDirectory, kIsDirectory, kExists, kNotEmpty, kLoop, kInvalid };

// There is no default label, so a compiler can warn when a new Condition lacks its text.
std::string_view messageOf(Condition condition) {
  switch (condition) {
    case Condition::kNone:
      break;
    case Condition::kNotFound:
      return "No such file or directory";
    case Condition::kNotDirectory:
      return "Not a directory";
    case Condition::kIsDirectory:
      return "Is a directory";
    case Condition::kExists:
      return "File exists";
    case Condition::kNotEmpty:
      return "Directory not empty";
    case Condition::kLoop:
      return "Too many levels of symbolic links";
    case Condition::kInvalid:
      return "Invalid argument";
  }
  return "Success";
}

// "OPERATION PATH...: MESSAGE", the form of every failure.
platform::Error failure(std::string_view operation, std::initializer_list<std::string_view> paths,
                        std::string_view message) {
  // Two paths give "rename /a /b: MESSAGE", none gives "getcwd: MESSAGE".
  std::string text(operation);
  for (const std::string_view path : paths) {
    text += ' ';
    text += path;
  }
  if (!text.empty()) text += ": ";
  text += message;
  return platform::Error{std::move(text)};
}

// Splits at slashes and drops empty parts: "/a//b/" gives "a" and "b", while "" and "/" give
// nothing. "." and ".." are kept for the caller to interpret.
std::vector<std::string> componentsOf(std::string_view path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) components.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

// Where createDirectories goes next: the path without its last element, as the POSIX implementation
// takes it ("" for a single element or the root).
std::string parentOf(const std::string& path) {
  // Slashes at the end and doubled ones before the last element are skipped: "/a//b/" gives "/a".
  // Both "/a" and "a" give "", which ends the recursion in createDirectoryAndParents.
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos || slash == 0) return "";
  std::size_t parentEnd = slash;
  while (parentEnd > 1 && path[parentEnd - 1] == '/') --parentEnd;
  return path.substr(0, parentEnd);
}

// Symbolic links followed on one path before the system gives up, as Linux does.
constexpr int kMostLinksFollowed = 40;

}  // namespace

// One entry of the tree. Its name is not in it but is the key in the parent's children, so a
// rename moves the same node without touching it.
struct MemoryFileSystem::Node {
  platform::FileKind kind = platform::FileKind::kRegular;
  std::string content;  // a file's bytes or a link's target
  std::map<std::string, std::shared_ptr<Node>> children;
  platform::WallTime modificationTime{};
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t permissions = 0;
  platform::WallTime changeTime{};
};

// The size is that of content: a link's is the length of its target, and a directory's is 0.
platform::FileStatus MemoryFileSystem::statusOf(const Node& node) {
  return {node.kind,  node.modificationTime, node.content.size(), node.owner,
          node.group, node.permissions,      node.changeTime};
}

// Where a path leads: the directory that holds (or would hold) its last entry, that entry's name in it,
// and the entry when there is one.
struct MemoryFileSystem::Lookup {
  // With any other value the remaining fields are empty, so a null node alone tells callers that
  // don't need the reason that nothing was found.
  Condition condition = Condition::kNone;
  std::shared_ptr<Node> parent;  // none for the root, "." and ".." at the end of a path
  std::string name;
  // Null with kNone means the entry is missing but its directory exists, so it can be created as
  // parent->children[name].
  std::shared_ptr<Node> node;
};

// An open file that appends to its node. It uses the file system's lock, clock and faults by
// reference, so it must not outlive the file system.
class MemoryFileSystem::MemoryFile final : public platform::File {
 public:
  MemoryFile(MemoryFileSystem& fileSystem, std::shared_ptr<Node> node, std::string path)
      : fileSystem_(fileSystem), node_(std::move(node)), path_(std::move(path)) {}

  std::expected<std::size_t, platform::Error> write(std::string_view bytes) override {
    platform::MutexLock lock(fileSystem_.mutex_);
    // Checked before the append, so a failed write leaves the content as it was. The path is the
    // one given at opening, even if the file has been renamed since.
    if (auto fault = fileSystem_.injected(FileOperation::kWrite, "write", {path_}))
      return std::unexpected(*fault);
    node_->content.append(bytes);
    fileSystem_.touch(*node_);
    return bytes.size();
  }

 private:
  MemoryFileSystem& fileSystem_;
  std::shared_ptr<Node> node_;  // a file removed or renamed meanwhile is still written, as on POSIX
  std::string path_;
};

// Starts with the root and the directories down to the current one. currentDirectory_ is "/" at
// first because absolute reads it: a relative "work" thus becomes "/work".
MemoryFileSystem::MemoryFileSystem(const platform::Clock& clock, const std::string& currentDirectory)
    : clock_(clock), currentDirectory_("/"), root_(std::make_shared<Node>()) {
  root_->kind = platform::FileKind::kDirectory;
  touch(*root_);
  currentDirectory_ = absolute(currentDirectory);
  std::shared_ptr<Node> directory = root_;
  for (const std::string& name : componentsOf(currentDirectory_)) {
    std::shared_ptr<Node>& child = directory->children[name];
    child = std::make_shared<Node>();
    child->kind = platform::FileKind::kDirectory;
    touch(*child);
    directory = child;
  }
}

MemoryFileSystem::~MemoryFileSystem() = default;

void MemoryFileSystem::touch(Node& node) const {
  // The clock is read once, so both times are exactly equal.
  node.modificationTime = clock_.now();
  node.changeTime = node.modificationTime;
}

// The path made absolute and normal without looking at the tree: the form faults are matched in.
std::string MemoryFileSystem::absolute(const std::string& path) const {
  // From "/w", "a/../b" becomes "/w/b", and ".." at the root is dropped. Since links are not
  // looked at, this can differ from where find leads: there ".." after a link goes up from the
  // link's target.
  const std::string full = path.starts_with('/') ? path : currentDirectory_ + "/" + path;
  std::vector<std::string> kept;
  for (std::string& component : componentsOf(full)) {
    if (component == ".") continue;
    if (component == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(component));
  }
  std::string normal;
  for (const std::string& component : kept) normal += "/" + component;
  return normal.empty() ? "/" : normal;
}

std::optional<platform::Error> MemoryFileSystem::injected(
    FileOperation operation, std::string_view name, std::initializer_list<std::string_view> paths) const {
  // The usual case, where the paths shown in the message are also those compared with the fault's.
  return injected(operation, name, paths, paths);
}

std::optional<platform::Error> MemoryFileSystem::injected(
    FileOperation operation, std::string_view name, std::initializer_list<std::string_view> shown,
    std::initializer_list<std::string_view> matched) const {
  // The first fault that fits wins, in the order of injection, and stays in force for later calls.
  // One without a path fits every call of its operation; with no paths to match, only such a fault
  // can apply.
  for (const Fault& fault : faults_) {
    if (fault.operation != operation) continue;
    bool applies = !fault.path.has_value();
    for (const std::string_view path : matched)
      applies = applies || absolute(std::string(path)) == *fault.path;
    if (applies) return failure(name, shown, fault.message);
  }
  return std::nullopt;
}

// Walks the path one component at a time. pending holds what is still to be walked and chain the
// directories from the root to the present place. A link on the way is replaced by its target's
// components; one at the end is kept as the result unless followLast or a trailing slash asks to
// go through it.
MemoryFileSystem::Lookup MemoryFileSystem::find(const std::string& path, bool followLast) const {
  const auto failed = [](Condition condition) {
    Lookup lookup;
    lookup.condition = condition;
    return lookup;
  };
  if (path.empty()) return failed(Condition::kNotFound);
  Lookup result;
  // A trailing separator asks for a directory, through a link if need be.
  const bool mustBeDirectory = path.size() > 1 && path.back() == '/';
  std::vector<std::shared_ptr<Node>> chain{root_};  // the directories walked through, root first
  std::deque<std::string> pending;
  for (std::string& component : componentsOf(path.starts_with('/') ? path : currentDirectory_ + "/" + path)) {
    pending.push_back(std::move(component));
  }
  const auto expandLink = [&](const Node& link, int& followed) {
    // Counts over the whole walk, so a link that leads to itself ends in kLoop instead of running
    // forever.
    if (++followed > kMostLinksFollowed) return false;
    const std::vector<std::string> target = componentsOf(link.content);
    // The target goes in front of what remains: with a link l to "d/e", the path "/l/f" leaves "f"
    // pending and goes on with "d", "e", "f".
    pending.insert(pending.begin(), target.begin(), target.end());
    if (link.content.starts_with('/')) chain.resize(1);  // else from the link's own directory
    return true;
  };
  int followed = 0;
  // The result for "/", which has no components to walk.
  result.node = root_;
  while (!pending.empty()) {
    const std::string component = std::move(pending.front());
    pending.pop_front();
    // Asked anew for each component, as an expanded link can put more behind the present one.
    const bool last = pending.empty();
    if (component == "." || component == "..") {
      // Goes up from the directory really reached, after links; at the root it stays there.
      if (component == ".." && chain.size() > 1) chain.pop_back();
      // The null parent keeps callers from creating, renaming or erasing an entry called "." or
      // "..".
      result = Lookup{Condition::kNone, nullptr, component, chain.back()};
      continue;
    }
    const std::shared_ptr<Node> directory = chain.back();
    const auto found = directory->children.find(component);
    const std::shared_ptr<Node> child = found == directory->children.end() ? nullptr : found->second;
    if (child != nullptr && child->kind == platform::FileKind::kSymbolicLink &&
        (!last || followLast || mustBeDirectory)) {
      if (!expandLink(*child, followed)) return failed(Condition::kLoop);
      if (pending.empty()) result = Lookup{Condition::kNone, nullptr, ".", chain.back()};  // a link to "/"
      continue;
    }
    // Comes before the checks below, so a missing last entry is returned with its parent and is
    // not an error here.
    if (last) {
      result = Lookup{Condition::kNone, directory, component, child};
      break;
    }
    if (child == nullptr) return failed(Condition::kNotFound);
    if (child->kind != platform::FileKind::kDirectory) return failed(Condition::kNotDirectory);
    chain.push_back(child);
  }
  // A missing entry passes in spite of the trailing slash, which is how createDirectories can make
  // "a/".
  if (mustBeDirectory && result.node != nullptr && result.node->kind != platform::FileKind::kDirectory) {
    return failed(Condition::kNotDirectory);
  }
  return result;
}

std::expected<void, platform::Error> MemoryFileSystem::createDirectories(const std::string& path) {
  platform::MutexLock lock(mutex_);
  return createDirectoryAndParents(path);
}

// The POSIX implementation's walk: an existing entry settles it, else the parents first, then this one.
std::expected<void, platform::Error> MemoryFileSystem::createDirectoryAndParents(
    const std::string& directory) {
  // Asked at each level of the recursion and before looking for the directory, so a fault on "/a"
  // also stops the making of a missing "/a/b", and the message names "/a".
  if (auto fault = injected(FileOperation::kCreateDirectories, "mkdir", {directory})) {
    return std::unexpected(*fault);
  }
  const Lookup existing = find(directory, true);
  // Any other outcome goes on to the parents. If "/f" is a file, "/f/x" fails there with "mkdir
  // /f: Not a directory".
  if (existing.condition == Condition::kNone && existing.node != nullptr) {
    if (existing.node->kind == platform::FileKind::kDirectory) return {};
    return std::unexpected(failure("mkdir", {directory}, messageOf(Condition::kNotDirectory)));
  }
  // For "/a/b/c" with only "/a" there, this goes up to "/a", which is settled at once; then "b"
  // and "c" are made on the way back.
  if (const std::string parent = parentOf(directory); !parent.empty()) {
    if (auto made = createDirectoryAndParents(parent); !made) return made;
  }
  // Looked up again because the parents may not have existed the first time. Links are not
  // followed, so a link under this name counts as taken.
  const Lookup place = find(directory, false);
  if (place.condition != Condition::kNone) {
    return std::unexpected(failure("mkdir", {directory}, messageOf(place.condition)));
  }
  if (place.node != nullptr || place.parent == nullptr) {
    // Taken, by a dangling link for one: fine only when it leads to a directory after all.
    const Lookup followed = find(directory, true);
    if (followed.node != nullptr && followed.node->kind == platform::FileKind::kDirectory) return {};
    return std::unexpected(failure("mkdir", {directory}, messageOf(Condition::kExists)));
  }
  auto made = std::make_shared<Node>();
  made->kind = platform::FileKind::kDirectory;
  touch(*made);
  place.parent->children[place.name] = std::move(made);
  // A new entry changes the directory that holds it, so its times move as well.
  touch(*place.parent);
  return {};
}

std::expected<std::unique_ptr<platform::File>, platform::Error> MemoryFileSystem::open(
    FileOperation operation, const std::string& path, bool exclusive) {
  platform::MutexLock lock(mutex_);
  // The operation is passed in so that faults for appending and for exclusive creation can be set
  // apart, though both show "open".
  if (auto fault = injected(operation, "open", {path})) return std::unexpected(*fault);
  auto node = openNode(path, exclusive);
  if (!node) return std::unexpected(node.error());
  // The file shares the node with the tree, and existing content stays: writes go to its end.
  return std::make_unique<MemoryFile>(*this, std::move(*node), path);
}

std::expected<std::shared_ptr<MemoryFileSystem::Node>, platform::Error> MemoryFileSystem::openNode(
    const std::string& path, bool exclusive) {
  // Exclusive creation never follows a link at the end; creation for appending follows even a dangling
  // one and creates its target.
  const Lookup place = find(path, !exclusive);
  if (place.condition != Condition::kNone)
    return std::unexpected(failure("open", {path}, messageOf(place.condition)));
  std::shared_ptr<Node> node = place.node;
  if (node != nullptr) {
    // Any entry counts, a dangling link included, since find was told not to follow it.
    if (exclusive) return std::unexpected(failure("open", {path}, messageOf(Condition::kExists)));
    if (node->kind == platform::FileKind::kDirectory) {
      return std::unexpected(failure("open", {path}, messageOf(Condition::kIsDirectory)));
    }
  } else {
    if (place.parent == nullptr)
      return std::unexpected(failure("open", {path}, messageOf(Condition::kExists)));
    node = std::make_shared<Node>();
    touch(*node);
    // With a followed link, parent and name are those of the link's target, so the new file
    // appears there.
    place.parent->children[place.name] = node;
    touch(*place.parent);
  }
  return node;
}

std::expected<std::unique_ptr<platform::File>, platform::Error> MemoryFileSystem::openForAppend(
    const std::string& path) {
  return open(FileOperation::kOpenForAppend, path, false);
}

std::expected<std::unique_ptr<platform::HeldFile>, platform::Error> MemoryFileSystem::createExclusive(
    const std::string& path) {
  return open(FileOperation::kCreateExclusive, path, true);
}

std::expected<void, platform::LinkError> MemoryFileSystem::createSymbolicLink(const std::string& target,
                                                                              const std::string& linkPath) {
  platform::MutexLock lock(mutex_);
  // Comes before the faults and the path checks, and is the one failure here made with true in the
  // LinkError.
  if (linksRefused_) {
    return std::unexpected(platform::LinkError{failure("symlink", {target, linkPath}, *linksRefused_), true});
  }
  // The message shows both paths, but only the link's own is matched: a fault on the target does
  // not apply.
  if (auto fault = injected(FileOperation::kCreateSymbolicLink, "symlink", {target, linkPath}, {linkPath})) {
    return std::unexpected(platform::LinkError{*fault});
  }
  const auto fail = [&](Condition condition) {
    return std::unexpected(platform::LinkError{failure("symlink", {target, linkPath}, messageOf(condition))});
  };
  if (target.empty()) return fail(Condition::kNotFound);
  const Lookup place = find(linkPath, false);
  if (place.condition != Condition::kNone) return fail(place.condition);
  if (place.node != nullptr || place.parent == nullptr) return fail(Condition::kExists);
  auto link = std::make_shared<Node>();
  link->kind = platform::FileKind::kSymbolicLink;
  // Kept as given and not looked up, so a link may point at nothing; find reads a relative target
  // from the link's directory.
  link->content = target;
  touch(*link);
  place.parent->children[place.name] = std::move(link);
  touch(*place.parent);
  return {};
}

std::expected<void, platform::Error> MemoryFileSystem::rename(const std::string& from,
                                                              const std::string& to) {
  platform::MutexLock lock(mutex_);
  return renameEntry(from, to);
}

std::expected<void, platform::Error> MemoryFileSystem::renameEntry(const std::string& from,
                                                                   const std::string& to) {
  if (auto fault = injected(FileOperation::kRename, "rename", {from, to})) return std::unexpected(*fault);
  const auto fail = [&](Condition condition) {
    return std::unexpected(failure("rename", {from, to}, messageOf(condition)));
  };
  // Neither end is followed: a link is moved as a link, and one at the destination is itself
  // replaced.
  const Lookup source = find(from, false);
  if (source.condition != Condition::kNone) return fail(source.condition);
  if (source.node == nullptr) return fail(Condition::kNotFound);
  const Lookup destination = find(to, false);
  if (destination.condition != Condition::kNone) return fail(destination.condition);
  // The root and paths ending in "." or ".." have no entry to move or replace.
  if (source.parent == nullptr || destination.parent == nullptr) return fail(Condition::kInvalid);
  // Renaming an entry to itself succeeds and leaves the times alone. Going on would be harmless
  // for a file, but a directory with entries would fail as not empty.
  if (destination.node == source.node) return {};
  const bool movingDirectory = source.node->kind == platform::FileKind::kDirectory;
  if (destination.node != nullptr) {
    const bool overDirectory = destination.node->kind == platform::FileKind::kDirectory;
    if (overDirectory && !movingDirectory) return fail(Condition::kIsDirectory);
    if (!overDirectory && movingDirectory) return fail(Condition::kNotDirectory);
    if (overDirectory && !destination.node->children.empty()) return fail(Condition::kNotEmpty);
  }
  if (movingDirectory) {
    // A directory cannot go inside itself.
    const auto holds = [](const auto& self, const Node& directory, const Node* wanted) -> bool {
      // Searches the subtree by node, not by name. Links are not entered, so the recursion cannot
      // run in a circle.
      for (const auto& [name, child] : directory.children) {
        if (child.get() == wanted ||
            (child->kind == platform::FileKind::kDirectory && self(self, *child, wanted)))
          return true;
      }
      return false;
    };
    // Moving "/a" to "/a/x" is caught by the first test, to "/a/b/x" by the search. Let through,
    // the subtree would hang from itself, cut off from the root.
    if (destination.parent == source.node || holds(holds, *source.node, destination.parent.get())) {
      return fail(Condition::kInvalid);
    }
  }
  // Holds the node while neither directory does. A file replaced at the destination lives on for
  // those who have it open.
  std::shared_ptr<Node> moved = source.node;
  source.parent->children.erase(source.name);
  destination.parent->children[destination.name] = std::move(moved);
  touch(*source.parent);
  touch(*destination.parent);
  return {};
}

std::expected<void, platform::Error> MemoryFileSystem::replaceFile(const std::string& path,
                                                                   std::string_view content) {
  // Held to the end, so no other call sees the temporary file or a half-written one.
  platform::MutexLock lock(mutex_);
  const std::string temporary = platform::temporaryPathFor(path);
  // A fault set on either path applies, so a test need not know the temporary name, though the
  // message shows it.
  if (auto fault = injected(FileOperation::kReplaceFile, "open", {temporary}, {path, temporary})) {
    return std::unexpected(*fault);
  }
  // Exclusive: a temporary file already there makes this fail, and it is left in place, as this
  // call did not create it.
  auto node = openNode(temporary, true);
  if (!node) return std::unexpected(node.error());
  // Once created, the temporary file goes again with any failure.
  if (auto fault = injected(FileOperation::kWrite, "write", {temporary}, {path, temporary})) {
    eraseEntry(temporary);
    return std::unexpected(*fault);
  }
  (*node)->content = content;
  touch(**node);
  // Checks the kRename faults and the destination, so a fault there or a directory at the path
  // fails here, with the old entry untouched. A link at the path is replaced, not written through.
  auto renamed = renameEntry(temporary, path);
  if (!renamed) eraseEntry(temporary);
  return renamed;
}

std::expected<std::vector<std::string>, platform::Error> MemoryFileSystem::listDirectory(
    const std::string& path) {
  platform::MutexLock lock(mutex_);
  if (auto fault = injected(FileOperation::kListDirectory, "open", {path})) return std::unexpected(*fault);
  const Lookup place = find(path, true);
  Condition condition = place.condition;
  if (condition == Condition::kNone && place.node == nullptr) condition = Condition::kNotFound;
  // The node may be used here because the line before has turned a null one into kNotFound.
  if (condition == Condition::kNone && place.node->kind != platform::FileKind::kDirectory)
    condition = Condition::kNotDirectory;
  if (condition != Condition::kNone) return std::unexpected(failure("open", {path}, messageOf(condition)));
  std::vector<std::string> names;
  // The names come in the map's order, sorted by bytes, without "." and "..".
  for (const auto& [name, child] : place.node->children) names.push_back(name);
  return names;
}

std::expected<std::string, platform::Error> MemoryFileSystem::currentDirectory() {
  platform::MutexLock lock(mutex_);
  // With no path to match, only a fault injected without one applies.
  if (auto fault = injected(FileOperation::kCurrentDirectory, "getcwd", {})) return std::unexpected(*fault);
  // Looked up each time because a test may have removed the directory with removeAll.
  const Lookup place = find(currentDirectory_, true);
  if (place.node == nullptr || place.node->kind != platform::FileKind::kDirectory) {
    return std::unexpected(failure("getcwd", {}, messageOf(Condition::kNotFound)));
  }
  return currentDirectory_;
}

std::expected<std::string, platform::Error> MemoryFileSystem::readFile(const std::string& path) {
  platform::MutexLock lock(mutex_);
  if (auto fault = injected(FileOperation::kReadFile, "open", {path})) return std::unexpected(*fault);
  const Lookup place = find(path, true);
  Condition condition = place.condition;
  if (condition == Condition::kNone && place.node == nullptr) condition = Condition::kNotFound;
  if (condition != Condition::kNone) return std::unexpected(failure("open", {path}, messageOf(condition)));
  // The operation shown changes to "read": POSIX lets a directory be opened for reading and
  // refuses the read itself.
  if (place.node->kind == platform::FileKind::kDirectory) {
    return std::unexpected(failure("read", {path}, messageOf(Condition::kIsDirectory)));
  }
  return place.node->content;
}

std::expected<platform::FileStatus, platform::Error> MemoryFileSystem::status(const std::string& path) {
  platform::MutexLock lock(mutex_);
  if (auto fault = injected(FileOperation::kStatus, "stat", {path})) return std::unexpected(*fault);
  // Follows links, so a dangling one is not found here, while linkStatus describes the link
  // itself.
  const Lookup place = find(path, true);
  if (place.condition != Condition::kNone)
    return std::unexpected(failure("stat", {path}, messageOf(place.condition)));
  if (place.node == nullptr) return std::unexpected(failure("stat", {path}, messageOf(Condition::kNotFound)));
  return statusOf(*place.node);
}

std::expected<platform::FileStatus, platform::Error> MemoryFileSystem::linkStatus(const std::string& path) {
  platform::MutexLock lock(mutex_);
  if (auto fault = injected(FileOperation::kLinkStatus, "lstat", {path})) return std::unexpected(*fault);
  // A trailing slash still goes through the link, as find treats it as asking for a directory.
  const Lookup place = find(path, false);
  if (place.condition != Condition::kNone) {
    return std::unexpected(failure("lstat", {path}, messageOf(place.condition)));
  }
  if (place.node == nullptr)
    return std::unexpected(failure("lstat", {path}, messageOf(Condition::kNotFound)));
  return statusOf(*place.node);
}

std::expected<void, platform::Error> MemoryFileSystem::remove(const std::string& path) {
  platform::MutexLock lock(mutex_);
  if (auto fault = injected(FileOperation::kRemove, "remove", {path})) return std::unexpected(*fault);
  const Lookup place = find(path, false);
  Condition condition = place.condition;
  if (condition == Condition::kNone && place.node == nullptr) condition = Condition::kNotFound;
  // Also covers the root, "." and "..", which are directories; so place.parent is not null where
  // the entry is erased.
  if (condition == Condition::kNone && place.node->kind == platform::FileKind::kDirectory)
    condition = Condition::kIsDirectory;
  if (condition != Condition::kNone) return std::unexpected(failure("remove", {path}, messageOf(condition)));
  // Only the name goes: a file still open keeps its node and can be written on.
  place.parent->children.erase(place.name);
  touch(*place.parent);
  return {};
}

void MemoryFileSystem::injectFault(FileOperation operation, std::optional<std::string> path,
                                   std::string message) {
  platform::MutexLock lock(mutex_);
  // Stored in the same normal form that injected compares with, so "x" and "./x" name the same
  // fault.
  if (path) path = absolute(*path);
  faults_.push_back({operation, std::move(path), std::move(message)});
}

void MemoryFileSystem::clearFaults() {
  platform::MutexLock lock(mutex_);
  faults_.clear();
  // Lifts the refusal of links too, so one call brings back normal behavior.
  linksRefused_.reset();
}

void MemoryFileSystem::refuseSymbolicLinks(std::string message) {
  platform::MutexLock lock(mutex_);
  linksRefused_ = std::move(message);
}

std::optional<std::string> MemoryFileSystem::fileContent(const std::string& path) const {
  platform::MutexLock lock(mutex_);
  // Faults are not asked, so a test can inspect the tree while they are in force. An empty file
  // gives "", anything but a regular file nullopt.
  const Lookup place = find(path, true);
  if (place.node == nullptr || place.node->kind != platform::FileKind::kRegular) return std::nullopt;
  return place.node->content;
}

std::optional<std::string> MemoryFileSystem::linkTarget(const std::string& path) const {
  platform::MutexLock lock(mutex_);
  const Lookup place = find(path, false);
  if (place.node == nullptr || place.node->kind != platform::FileKind::kSymbolicLink) return std::nullopt;
  return place.node->content;
}

bool MemoryFileSystem::setOwnership(const std::string& path, std::uint32_t owner, std::uint32_t group,
                                    std::uint32_t permissions) {
  platform::MutexLock lock(mutex_);
  // Not following links, it sets the owner of a link itself.
  const Lookup place = find(path, false);
  if (place.node == nullptr) return false;
  place.node->owner = owner;
  place.node->group = group;
  place.node->permissions = permissions;
  // As with chown and chmod, the content has not changed, so modificationTime stays.
  place.node->changeTime = clock_.now();
  return true;
}

bool MemoryFileSystem::setModificationTime(const std::string& path, platform::WallTime time) {
  platform::MutexLock lock(mutex_);
  const Lookup place = find(path, false);
  if (place.node == nullptr) return false;
  // Only this time is set; changeTime keeps its value.
  place.node->modificationTime = time;
  return true;
}

void MemoryFileSystem::removeAll(const std::string& path) {
  platform::MutexLock lock(mutex_);
  // Dropping the top node drops all below it, full directories included, which remove would
  // refuse.
  eraseEntry(path);
}

void MemoryFileSystem::eraseEntry(const std::string& path) {
  const Lookup place = find(path, false);
  // A missing entry is no error, and the root cannot be erased, having no parent.
  if (place.node == nullptr || place.parent == nullptr) return;
  place.parent->children.erase(place.name);
  touch(*place.parent);
}

}  // namespace tarnwick::testing
