/*
 * Carries changes into the status file. A change to the board, or to the scheduler's next
 * activations through touched(), reaches the listener, which signals the writer; the writer calls
 * write(), which takes a snapshot of the board and replaces the file with it.
 */
#include "app/status_keeping.h"

#include <utility>

#include "config/config.h"
#include "logging/logger.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process_id.h"
#include "platform/zone_database.h"
#include "status/status_document.h"

namespace tarnwick::app {
namespace {

status::ProcessFacts factsOf(std::string mode) {
  platform::FileSystem& files = platform::localFileSystem();
  const std::string& configurationFile = config::configurationFile();
  // When the current directory cannot be told, the folder is empty and the configuration file's
  // path is reported as it stands.
  const std::string folder = files.currentDirectory().value_or("");
  return {platform::currentProcessId(), std::move(mode), TARNWICK_VERSION, platform::systemClock().now(),
          folder.empty() ? configurationFile : platform::pathFrom(folder, configurationFile)};
}

}  // namespace

StatusKeeping::StatusKeeping(std::string mode)
    : board_(factsOf(std::move(mode)),
             [this] {
               // Null until useScheduler is called; a snapshot taken before that gets an empty
               // result instead of activation times.
               const schedule::Scheduler* scheduler = scheduler_.load();
               return scheduler != nullptr ? scheduler->nextActivations()
                                           : status::StatusBoard::NextActivations::result_type{};
             }),
      writer_([this] { write(); }) {
  board_.setListener([this] { writer_.changed(); });
}

void StatusKeeping::watchNextActivations(schedule::SchedulerServices& services) {
  services.nextActivationsChanged = [this] { board_.touched(); };
}

// A file that cannot be written never stops tarnwick: one error record when writing starts to fail, none
// while it goes on failing, and one again after a write that worked.
void StatusKeeping::write() {
  const std::string document =
      status::statusDocument(board_.snapshot(), platform::systemClock().now(), platform::localZone());
  const auto written = status::replaceStatusFile(platform::localFileSystem(), status::kStatusFile, document);
  if (!written && !failing_) {
    logging::logPlain(logging::Level::Error, {"status not written: ", written.error().text});
  }
  // Set after the test above, which therefore still sees the previous write's outcome: for fail,
  // fail, success, fail, the first and the fourth are recorded.
  failing_ = !written;
}

}  // namespace tarnwick::app
