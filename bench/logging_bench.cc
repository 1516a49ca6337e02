// How fast records are encoded and written to the day's log file: the cost that every command run pays
// under the logger lock.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "logging/logger.h"
#include "logging/record.h"
#include "logging/rotating_writer.h"
#include "platform/zone_database.h"
#include "testing/file_system_testing.h"

namespace {

using namespace tarnwick;

using testing::ScratchDirectory;

// A record as a command run writes it, through the logger and the rotating writer into the day's file.
void recordWrittenToDaysFile(benchmark::State& state, std::string output) {
  ScratchDirectory directory;
  auto writer = logging::RotatingWriter::create({
      .namePattern = directory / "logs/tarnwick-%Y-%m-%d.log",
      .linkName = directory / "logs/tarnwick.log",
      .maxAge = std::chrono::days{7},
      .rotationPeriod = std::chrono::hours{24},
  });
  if (!writer) std::abort();
  logging::Logger logger(**writer, logging::standardErrorSink(), platform::systemClock(),
                         platform::localZone());
  for (auto _ : state) logger.logLine({"执行命令：", "echo hi", "输出：", output});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(recordWrittenToDaysFile, short_output, std::string("hi\r\n"));
BENCHMARK_CAPTURE(recordWrittenToDaysFile, kilobyte_output, std::string(1024, 'x') + "\r\n");

void recordEncoded(benchmark::State& state) {
  const std::string message = "执行命令： echo \"hi\" 输出： hi\r\n";
  const auto time = std::chrono::local_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{14};
  std::string buffer;
  for (auto _ : state) {
    buffer.clear();
    logging::appendRecord(buffer, logging::Level::Info, message, time);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(recordEncoded);

}  // namespace
