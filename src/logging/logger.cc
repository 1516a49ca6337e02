#include "logging/logger.h"

#include <exception>

#include "logging/record.h"
#include "logging/rotating_writer.h"
#include "platform/process_end.h"
#include "platform/zone_database.h"

namespace tarnwick::logging {
namespace {

// A record far larger than usual (a command that printed megabytes) should not pin its buffer for the
// rest of the process.
constexpr std::size_t kKeptBufferCapacity = 1 << 20;

std::string joined(std::initializer_list<std::string_view> operands, std::string_view separator) {
  std::string message;
  bool first = true;
  for (std::string_view operand : operands) {
    if (!first) message += separator;
    message += operand;
    first = false;
  }
  return message;
}

}  // namespace

Logger::Logger(Output& output, ErrorSink errorSink, const platform::Clock& clock, const time::TimeZone& zone,
               Level threshold)
    : threshold_(threshold),
      clock_(clock),
      errorSink_(std::move(errorSink)),
      output_(&output),
      localTime_(zone) {}

std::chrono::local_seconds Logger::logPlain(Level level, std::initializer_list<std::string_view> operands,
                                            ExtraMembers extra) {
  const platform::WallTime time = clock_.now();
  if (!enabled(level)) {
    platform::MutexLock lock(lock_);
    return localTime_.toLocal(std::chrono::floor<std::chrono::seconds>(time));
  }
  return writeRecord(level, joined(operands, ""), time, extra);
}

void Logger::logLine(std::initializer_list<std::string_view> operands, ExtraMembers extra) {
  if (!enabled(Level::Info)) return;
  writeRecord(Level::Info, joined(operands, " "), clock_.now(), extra);
}

void Logger::setOutput(Output& output) {
  platform::MutexLock lock(lock_);
  output_ = &output;
}

void Logger::setMirror(Mirror mirror) {
  platform::MutexLock lock(lock_);
  mirror_ = mirror;
}

bool Logger::enabled(Level level) const { return static_cast<int>(level) <= static_cast<int>(threshold_); }

// The time is read by the caller before the lock is sought, so a record that waited for the lock can
// follow one with a later time.
std::chrono::local_seconds Logger::writeRecord(Level level, std::string_view message, platform::WallTime time,
                                               ExtraMembers extra) {
  platform::MutexLock lock(lock_);
  const std::chrono::local_seconds localTime =
      localTime_.toLocal(std::chrono::floor<std::chrono::seconds>(time));
  buffer_.clear();
  try {
    appendRecord(buffer_, level, message, localTime, extra);
  } catch (const std::exception& error) {  // only running out of memory can stop the encoding
    std::string().swap(buffer_);
    errorSink_(std::string("Failed to obtain reader, failed to marshal fields to JSON, ") + error.what() +
               "\n");
    return localTime;
  }
  const auto written = output_->write(buffer_);
  if (!written) errorSink_("Failed to write to log, " + written.error().text + "\n");
  if (mirror_ != nullptr) mirror_(level, message, buffer_);
  // Assigning an empty string would keep the capacity: the short string is copied into the buffer.
  if (buffer_.capacity() > kKeptBufferCapacity) std::string().swap(buffer_);
  return localTime;
}

Logger& processLogger() {
  static Logger* const logger =
      new Logger(standardErrorOutput(), standardErrorSink(), platform::systemClock(), platform::localZone());
  return *logger;
}

std::chrono::local_seconds logPlain(Level level, std::initializer_list<std::string_view> operands,
                                    ExtraMembers extra) {
  return processLogger().logPlain(level, operands, extra);
}

void logLine(std::initializer_list<std::string_view> operands, ExtraMembers extra) {
  processLogger().logLine(operands, extra);
}

void initLog() {
  auto writer = RotatingWriter::create({
      .namePattern = "./logs/tarnwick-%Y-%m-%d.log",
      .linkName = "./logs/tarnwick.log",
      .maxAge = std::chrono::days{7},
      .rotationPeriod = std::chrono::hours{24},
  });
  // The settings are fixed, so this can only fail if they were edited into something invalid.
  if (!writer) platform::fatalStop(writer.error().text);
  processLogger().setOutput(*writer->release());  // lives for the rest of the process
}

}  // namespace tarnwick::logging
