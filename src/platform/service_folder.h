#pragma once
// The folder a service runs in, held open from its start to its end. A service run by root (on Windows, any
// service) runs its configuration's commands with the system's rights, so the folder is checked once as it
// is opened, together with every folder above it, and the configuration is then always opened relative to
// that open folder and checked on the very file that is read: renaming the folder, a folder above it or the
// file itself cannot put something unchecked in front of the service.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file_system.h"

namespace tarnwick::platform {

// Why a configuration was not read: `refused` when the file is not one the service may take (its kind, owner
// or who may write it), the system's error ("open PATH: ...", "read PATH: ...") otherwise.
struct ConfigurationReadError {
  Error error;
  bool refused = false;
};

class ServiceFolder {
 public:
  virtual ~ServiceFolder() = default;

  // The folder's path as the system names it, for messages: its names in this folder are this path, a
  // separator and the name.
  virtual const std::string& path() const = 0;

  // Whether what the folder reads is checked: when the service runs as root (on Windows, always).
  virtual bool checksWhatItReads() const = 0;

  // The status of the entry `name` in the folder; a link is followed only when nothing is checked, so that a
  // checked folder finds a link, and then refuses to read it. Error: "stat PATH: ...".
  virtual std::expected<FileStatus, Error> entryStatus(std::string_view name) = 0;

  // The whole content of `name` in the folder. Checked, the file is opened once, without following a link
  // or waiting for a writer, and must be a regular file that nobody but the administrators may change
  // (see checkOnlyAdministratorsCanWrite); the text is read from that same open file.
  virtual std::expected<std::string, ConfigurationReadError> readConfiguration(std::string_view name) = 0;

  // The status of the folder itself, for a watch that looks for a change of its owner or rights: here the
  // status of path() by the machine's file system; a folder held open looks at what it holds. Error:
  // "stat PATH: ...".
  virtual std::expected<FileStatus, Error> folderStatus() { return localFileSystem().status(path()); }

  // Whether nobody but the administrators may still change the folder itself; nothing when unchecked.
  virtual std::expected<void, Error> checkFolder() = 0;
};

// Opens the working folder and, when checked, the folders from the root down to it, checks them (POSIX:
// checkFolderChain; Windows: the folder as checkOnlyAdministratorsCanWrite does, each one above it for
// rights that replace what is in it), and makes the folder held open the working folder.
std::expected<std::unique_ptr<ServiceFolder>, Error> holdServiceFolder();

}  // namespace tarnwick::platform
