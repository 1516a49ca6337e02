/*
 * Builds the status file's JSON text in one pass, appending to a single string. The writer places
 * commas and escapes text, while the order of the members comes from the order of the calls, so a
 * new member must be written at its place by name. Each snapshot task becomes one object in the
 * list, and absent values are written as null, except the cluster, which is left out.
 */
#include "status/status_document.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "logging/record.h"
#include "time/time_text.h"

namespace tarnwick::status {
namespace {

// Appends JSON to a string it does not own; the string and the zone must outlive it. One flag per
// kind of nesting is enough: a closed object or list is itself a value of its parent, so the
// parent's next member needs a comma. Lists inside list objects would need more state.
class DocumentWriter {
 public:
  DocumentWriter(std::string& out, const time::TimeZone& zone) : out_(out), zone_(zone) {}

  void name(std::string_view member) {
    if (!first_) out_ += ',';
    first_ = false;
    logging::appendJsonString(out_, member);
    out_ += ':';
  }

  void text(std::string_view member, std::string_view value) {
    name(member);
    logging::appendJsonString(out_, value);
  }

  void textOrNull(std::string_view member, std::string_view value) {
    if (value.empty()) {
      raw(member, "null");
    } else {
      text(member, value);
    }
  }

  // The value goes in unescaped, so it must already be valid JSON, such as a number, true, false
  // or null.
  void raw(std::string_view member, std::string_view value) {
    name(member);
    out_ += value;
  }

  void time(std::string_view member, const std::optional<platform::WallTime>& instant) {
    if (!instant) return raw(member, "null");
    // Fractions are cut, not rounded: 04:00:00.250 is shown as 04:00:00. The offset is looked up
    // for that same second.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(*instant);
    char buffer[time::kTimeTextCapacity];
    const char* end = time::writeZonedDateTime(buffer, seconds, zone_.periodAt(seconds).offset);
    // The view's length comes from the returned end, so the text needs no terminating zero.
    text(member, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  }

  // Opens an object as the value of `member` (or a value of a list, without a name) and closes it.
  void open(std::string_view member) {
    // An empty name marks the outermost object, which has no member name before its brace.
    if (!member.empty()) name(member);
    out_ += '{';
    first_ = true;
  }
  void openInList() {
    if (!firstInList_) out_ += ',';
    firstInList_ = false;
    out_ += '{';
    first_ = true;
  }
  void close() {
    out_ += '}';
    first_ = false;
  }
  void openList(std::string_view member) {
    name(member);
    out_ += '[';
    firstInList_ = true;
  }
  void closeList() {
    out_ += ']';
    first_ = false;
  }

 private:
  std::string& out_;
  const time::TimeZone& zone_;
  bool first_ = true;        // no member yet in the object being written
  bool firstInList_ = true;  // no value yet in the list being written
};

// The seconds between two instants, with three decimals; a clock set back in between gives none.
std::string secondsText(platform::WallTime start, platform::WallTime end) {
  const long long milliseconds =
      std::max<long long>(0, std::chrono::round<std::chrono::milliseconds>(end - start).count());
  // Adding 1000 keeps leading zeros: 41032 ms leaves 32, which becomes "1032" and then "032",
  // giving 41.032.
  const std::string fraction = std::to_string(1000 + milliseconds % 1000);  // "1" and three digits
  return std::to_string(milliseconds / 1000) + "." + fraction.substr(1);
}

void writeTask(DocumentWriter& writer, const TaskState& state) {
  writer.openInList();
  writer.text("command", state.task.command);
  writer.textOrNull("error", state.task.refusal);
  writer.raw("id", std::to_string(state.task.id));
  if (state.lastRun) {
    writer.open("last_run");
    writer.time("end", state.lastRun->end);
    writer.text("result", state.lastRun->result);
    writer.time("start", state.lastRun->start);
    writer.raw("took", secondsText(state.lastRun->start, state.lastRun->end));
    writer.close();
  } else {
    writer.raw("last_run", "null");
  }
  writer.textOrNull("name", state.task.name);
  std::optional<platform::WallTime> next;
  // The activation has whole seconds and is converted to the clock's type that the writer takes; a
  // missing one stays empty and is written as null.
  if (state.nextActivation) next = platform::WallTime{*state.nextActivation};
  writer.time("next", next);
  writer.raw("running", state.runsAlive > 0 ? "true" : "false");
  writer.raw("running_count", std::to_string(state.runsAlive));
  writer.time("running_since", state.aliveSince);
  writer.text("schedule", state.task.expression);
  writer.close();
}

}  // namespace

std::string statusDocument(const StatusSnapshot& snapshot, platform::WallTime written,
                           const time::TimeZone& zone) {
  std::string out;
  DocumentWriter writer(out, zone);
  writer.open("");
  // Only a tarnwick in a cluster has the member.
  if (snapshot.cluster) {
    writer.open("cluster");
    // The outer test asks whether there was an answer at all, the inner one what it was; testing
    // presence alone would show a failed request as true.
    writer.raw("answered", !snapshot.cluster->answered   ? "null"
                           : *snapshot.cluster->answered ? "true"
                                                         : "false");
    writer.text("name", snapshot.cluster->name);
    writer.close();
  }
  writer.open("configuration");
  writer.time("applied", snapshot.configurationApplied);
  writer.text("file", snapshot.configurationFile);
  writer.close();
  writer.text("mode", snapshot.mode);
  writer.raw("process", std::to_string(snapshot.processId));
  writer.time("started", snapshot.started);
  writer.text("tarnwick", snapshot.version);
  writer.openList("tasks");
  for (const TaskState& state : snapshot.tasks) writeTask(writer, state);
  writer.closeList();
  writer.raw("version", std::to_string(kStatusFormatVersion));
  writer.time("written", written);
  writer.close();
  out += '\n';
  return out;
}

}  // namespace tarnwick::status
