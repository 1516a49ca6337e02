/*
 * Answers from two sources: the holder of the folder's instance lock tells whether a tarnwick runs
 * there, and the status file tells what it does. The file outlives its writer, so its content
 * counts as current only if its process id fits the holder's. One function hands the current
 * document to other code; the other prints a report or the raw file and ends the process.
 */
#include "app/status_option.h"

#include <optional>
#include <string>

#include "config/json.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/instance_lock.h"
#include "platform/process_end.h"
#include "status/status_document.h"
#include "status/status_report.h"

namespace tarnwick::app {
namespace {

// The exit status when no tarnwick holds the folder, kept apart from 2, which reports that the
// holder could not be determined.
constexpr int kNoneRunning = 3;

// The document's process id, when it has one.
std::optional<std::uint64_t> writerOf(const config::JsonValue& document) {
  const config::JsonValue* process = document.find("process");
  if (process == nullptr || !process->isNumber()) return std::nullopt;
  return static_cast<std::uint64_t>(process->asNumber());
}

// Whether the document is the one the holder wrote: a file left by a tarnwick before it is not this one's,
// which writes its own within a second.
bool writtenByHolder(const config::JsonValue& document, const platform::HeldByAnother& holder) {
  // A holder whose id is unknown cannot be compared, so the document is accepted. Otherwise the
  // ids must be equal: a file from process 10 is turned down while 20 holds the folder, and so is
  // a document without an id.
  return !holder.processId || writerOf(document) == holder.processId;
}

// The document in a status file's content, when it holds one.
std::optional<config::JsonValue> parsedDocument(std::string_view content) {
  auto parsed = config::parseJson(content);
  // Valid JSON that is not an object, such as [], counts as no document.
  if (!parsed || !parsed->isObject()) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::optional<config::JsonValue> runningStatusDocument(const std::string& folder) {
  const auto holder = platform::instanceLockHolder(platform::pathFrom(folder, platform::kInstanceLockFile));
  // Two different answers end here: the lock could not be queried, or it was and nobody holds it.
  if (!holder || !*holder) return std::nullopt;
  const auto content = platform::localFileSystem().readFile(platform::pathFrom(folder, status::kStatusFile));
  std::optional<config::JsonValue> document = content ? parsedDocument(*content) : std::nullopt;
  if (!document || !writtenByHolder(*document, **holder)) return std::nullopt;
  return document;
}

void runStatusOption(const CommandLineOptions& options) {
  table::initEastAsianMode();
  platform::FileSystem& files = platform::localFileSystem();
  const std::string here = files.currentDirectory().value_or(".");
  // Without a folder option the current directory is meant, or "." when that cannot be told.
  const std::string folder = options.folder.empty() ? here : platform::pathFrom(here, options.folder);

  const auto holder = platform::instanceLockHolder(platform::pathFrom(folder, platform::kInstanceLockFile));
  if (!holder) {
    platform::writeStandardError("tarnwick: --status: " + holder.error().text + "\n");
    platform::endProcess(2);
  }
  // The text is kept beside the parsed document because --json prints the file as it was read. A
  // failed read leaves both empty and is not reported as an error.
  std::optional<std::string> content;
  if (auto read = files.readFile(platform::pathFrom(folder, status::kStatusFile))) content = std::move(*read);
  const std::optional<config::JsonValue> document = content ? parsedDocument(*content) : std::nullopt;
  const status::ReportSetting setting{folder, platform::standardOutputColumns(), table::eastAsianMode()};

  if (*holder) {
    const std::optional<std::uint64_t> holderId = (*holder)->processId;
    // A document exists only if content does, so content can be dereferenced in this branch.
    if (document && writtenByHolder(*document, **holder)) {
      platform::writeStandardOutput(options.json ? *content : status::runningReport(*document, setting));
    } else {
      const std::string id = holderId ? std::to_string(*holderId) : "unknown";
      const std::string line =
          "tarnwick is running in " + folder + " (process " + id + ") and has not written its status yet\n";
      // With --json, standard output carries nothing but the file's content, so a program reading
      // it never meets this sentence there.
      options.json ? platform::writeStandardError(line) : platform::writeStandardOutput(line);
    }
    platform::endProcess(0);
  }
  const std::string none = "no tarnwick is running in " + folder + "\n";
  if (options.json) {
    platform::writeStandardError(none);
    // Printed even if it does not parse, unlike the report below, which needs a document.
    if (content) platform::writeStandardOutput(*content);
  } else {
    platform::writeStandardOutput(document ? status::leftReport(*document, setting) : none);
  }
  platform::endProcess(kNoneRunning);
}

}  // namespace tarnwick::app
