#pragma once
// What `tarnwick --status` shows of a status file: a line about the tarnwick that wrote it and a table of
// its tasks.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "config/json.h"
#include "table/display_width.h"

namespace tarnwick::status {

// How the report is shown: the folder as named to the user, and the width of the terminal when standard
// output is one (long commands are then cut to fit; none: nothing is cut).
struct ReportSetting {
  std::string folder;
  std::optional<std::size_t> terminalColumns;
  table::EastAsianMode mode = table::EastAsianMode::kOff;
};

// The report of a running tarnwick from its status document:
// "tarnwick VERSION running in FOLDER since TIME (process N, MODE)" and the table, each with a line end.
std::string runningReport(const config::JsonValue& document, const ReportSetting& setting);

// The report of a status document left by a tarnwick that no longer runs: the line that says so, then
// "status left by tarnwick VERSION (process N, MODE), written TIME:" and the table.
std::string leftReport(const config::JsonValue& document, const ReportSetting& setting);

// The table alone, one row per task: ID, name, expression, command, last start, last result, its seconds
// and the next activation. A run alive shows as the last one, "running" since its start; a refused task
// shows its reason as its result. Commands are cut with "…" so that the table fits `terminalColumns`, when
// given; no line end after the last line.
std::string statusTable(const config::JsonValue& document, const ReportSetting& setting);

// The longest start of `text` that takes at most `columns` console columns with "…" after it, ended
// between two grapheme clusters, followed by "…"; the text itself when it fits.
std::string cutToColumns(std::string_view text, std::size_t columns, table::EastAsianMode mode);

}  // namespace tarnwick::status
