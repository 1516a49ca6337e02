/*
 * Turns a parsed status document into the text a person reads: a heading and a table of tasks. The
 * heading functions read their fields from the document and append the table, whose rows are
 * gathered from the "tasks" array. Members that are missing or of the wrong type become "?" or
 * empty text, so one gap does not cost the whole report. The table is first rendered in full to
 * learn its width; only when that exceeds the terminal are the commands cut and the table rendered
 * again.
 */
#include "status/status_report.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "table/grapheme.h"
#include "table/text_table.h"
#include "text/utf8.h"

namespace tarnwick::status {
namespace {

constexpr std::string_view kEllipsis = "…";
// Zero-based place of the command both in header() and in the rows of rowOf(); the three must
// change together.
constexpr std::size_t kCommandColumn = 3;

// A missing member, a null and a value that is not a string all read as "", which is why a task
// with a null "error" does not count as refused.
std::string textOf(const config::JsonValue& object, std::string_view member) {
  const config::JsonValue* value = object.find(member);
  return value != nullptr && value->isString() ? value->asString() : std::string();
}

std::string wholeNumberOf(const config::JsonValue& object, std::string_view member) {
  const config::JsonValue* value = object.find(member);
  if (value == nullptr || !value->isNumber()) return "?";
  return std::to_string(static_cast<long long>(value->asNumber()));
}

// A time of the file without its offset: the local time people read.
std::string localTimeOf(const config::JsonValue& object, std::string_view member) {
  constexpr std::size_t kDateAndTime = 19;  // "YYYY-MM-DD HH:MM:SS"
  return textOf(object, member).substr(0, kDateAndTime);
}

std::string secondsOf(const config::JsonValue& object, std::string_view member) {
  const config::JsonValue* value = object.find(member);
  if (value == nullptr || !value->isNumber()) return "";
  // Rounding comes before the split so that it can carry into the seconds: 1.9996 gives 2000 and
  // so "2.000s".
  const long long milliseconds = std::llround(value->asNumber() * 1000);
  // Adding 1000 keeps the leading zeros: 41.032 leaves 32, which becomes "1032" and, without its
  // first digit, "032".
  const std::string fraction = std::to_string(1000 + milliseconds % 1000);
  return std::to_string(milliseconds / 1000) + "." + fraction.substr(1) + "s";
}

table::Row rowOf(const config::JsonValue& task) {
  std::string start;
  std::string result;
  std::string took;
  const config::JsonValue* running = task.find("running");
  const config::JsonValue* last = task.find("last_run");
  // The order of the cases decides what shows: a refusal hides any run, and a run alive hides the
  // last one that ended. A task with none of these keeps all three cells empty.
  if (const std::string refusal = textOf(task, "error"); !refusal.empty()) {
    result = "refused: " + refusal;
  } else if (running != nullptr && running->isBoolean() && running->asBoolean()) {
    start = localTimeOf(task, "running_since");
    result = "running";
  } else if (last != nullptr && last->isObject()) {
    start = localTimeOf(*last, "start");
    result = textOf(*last, "result");
    took = secondsOf(*last, "took");
  }
  return {
      {table::Alignment::kRight, wholeNumberOf(task, "id")},
      {table::Alignment::kLeft, textOf(task, "name")},
      {table::Alignment::kLeft, textOf(task, "schedule")},
      {table::Alignment::kLeft, textOf(task, "command")},
      {table::Alignment::kLeft, start},
      {table::Alignment::kLeft, result},
      {table::Alignment::kRight, took},
      {table::Alignment::kLeft, localTimeOf(task, "next")},
  };
}

const table::Row& header() {
  static const table::Row kHeader = {
      {table::Alignment::kCenter, "ID"},         {table::Alignment::kCenter, "name"},
      {table::Alignment::kCenter, "expression"}, {table::Alignment::kCenter, "command"},
      {table::Alignment::kCenter, "last start"}, {table::Alignment::kCenter, "last result"},
      {table::Alignment::kCenter, "took"},       {table::Alignment::kCenter, "next"},
  };
  return kHeader;
}

std::vector<table::Row> rowsOf(const config::JsonValue& document) {
  std::vector<table::Row> rows;
  const config::JsonValue* tasks = document.find("tasks");
  if (tasks == nullptr || !tasks->isArray()) return rows;
  for (const config::JsonValue& task : tasks->asArray()) {
    if (task.isObject()) rows.push_back(rowOf(task));
  }
  return rows;
}

std::string render(const std::vector<table::Row>& rows, table::EastAsianMode mode) {
  table::Table table(table::kAsciiStyle, header());
  for (const table::Row& row : rows) table.appendRow(row);
  return table.render(mode);
}

std::size_t widestLine(std::string_view text, table::EastAsianMode mode) {
  std::size_t widest = 0;
  // With `<=` an empty text still counts as one empty line; after the last line `end + 1` passes
  // the size and ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    widest = std::max(widest, table::visibleWidth(text.substr(start, end - start), mode));
    start = end + 1;
  }
  return widest;
}

// Each line of the cell cut to `columns`.
std::string cutLines(std::string_view cell, std::size_t columns, table::EastAsianMode mode) {
  std::string cut;
  for (std::size_t start = 0; start <= cell.size();) {
    std::size_t end = cell.find('\n', start);
    if (end == std::string_view::npos) end = cell.size();
    if (start > 0) cut += '\n';
    cut += cutToColumns(cell.substr(start, end - start), columns, mode);
    start = end + 1;
  }
  return cut;
}

std::string processLine(const config::JsonValue& document) {
  return "(process " + wholeNumberOf(document, "process") + ", " + textOf(document, "mode") + ")";
}

}  // namespace

std::string cutToColumns(std::string_view text, std::size_t columns, table::EastAsianMode mode) {
  if (table::displayWidth(text, mode) <= columns) return std::string(text);
  const std::size_t ellipsis = table::displayWidth(kEllipsis, mode);
  // The subtraction is unsigned, so too few columns must give 0 here; the ellipsis is then
  // returned alone. For "backup.sh" in 8 columns with an ellipsis one column wide, the room is 7
  // and "backup." is kept.
  const std::size_t room = columns > ellipsis ? columns - ellipsis : 0;
  table::GraphemeBreaker breaker;
  std::size_t kept = 0;  // the bytes of the whole clusters that fit
  for (std::size_t at = 0; at < text.size();) {
    const text::DecodedCodePoint decoded = text::decodeUtf8At(text, at);
    // The start of the text is measured only where a cluster ends, so a letter is not parted from
    // its combining mark. The breaker carries state and must see the code points in order.
    if (breaker.breaksBefore(table::graphemeProperty(decoded.codePoint))) {
      if (table::displayWidth(text.substr(0, at), mode) > room) break;
      kept = at;
    }
    at += decoded.length;
  }
  return std::string(text.substr(0, kept)).append(kEllipsis);
}

std::string statusTable(const config::JsonValue& document, const ReportSetting& setting) {
  std::vector<table::Row> rows = rowsOf(document);
  std::string rendered = render(rows, setting.mode);
  const std::size_t width = widestLine(rendered, setting.mode);
  if (!setting.terminalColumns || width <= *setting.terminalColumns) return rendered;
  std::size_t commandWidth = widestLine(header()[kCommandColumn].text, setting.mode);
  for (const table::Row& row : rows) {
    commandWidth = std::max(commandWidth, widestLine(row[kCommandColumn].text, setting.mode));
  }
  const std::size_t excess = width - *setting.terminalColumns;
  const std::size_t headerWidth = widestLine(header()[kCommandColumn].text, setting.mode);
  // The command column gives up the whole excess but stays at least as wide as its heading. With
  // commands 21 columns wide, a table 5 too wide gives 16, and one 14 too wide gives 7, the width
  // of "command". Beyond that the table stays wider than the terminal. The comparison comes first
  // because the subtraction is unsigned.
  const std::size_t columns =
      commandWidth > excess ? std::max(commandWidth - excess, headerWidth) : headerWidth;
  for (table::Row& row : rows)
    row[kCommandColumn].text = cutLines(row[kCommandColumn].text, columns, setting.mode);
  return render(rows, setting.mode);
}

// The line of a tarnwick in a cluster: its name and whether etcd answered last; "" for one in none.
std::string clusterLine(const config::JsonValue& document) {
  const config::JsonValue* cluster = document.find("cluster");
  if (cluster == nullptr || !cluster->isObject()) return "";
  const config::JsonValue* answered = cluster->find("answered");
  // An absent or null member means that no answer is known yet, so this is tested before
  // asBoolean() is called.
  const std::string state = answered == nullptr || !answered->isBoolean() ? "etcd not asked yet"
                            : answered->asBoolean()                       ? "etcd answered the last request"
                                                    : "etcd did not answer the last request";
  return "cluster " + textOf(*cluster, "name") + ": " + state + "\n";
}

std::string runningReport(const config::JsonValue& document, const ReportSetting& setting) {
  // clusterLine() brings its own line end or is empty, so no blank line appears without a cluster.
  // The last line end is added here because statusTable() gives none.
  return "tarnwick " + textOf(document, "tarnwick") + " running in " + setting.folder + " since " +
         localTimeOf(document, "started") + " " + processLine(document) + "\n" + clusterLine(document) +
         statusTable(document, setting) + "\n";
}

std::string leftReport(const config::JsonValue& document, const ReportSetting& setting) {
  return "no tarnwick is running in " + setting.folder + "\nstatus left by tarnwick " +
         textOf(document, "tarnwick") + " " + processLine(document) + ", written " +
         localTimeOf(document, "written") + ":\n" + statusTable(document, setting) + "\n";
}

}  // namespace tarnwick::status
