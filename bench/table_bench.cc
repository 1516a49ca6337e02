// Speed of the display width and of the task table: the table is rendered once at start, but a large
// configuration must not delay the prompt.

#include <benchmark/benchmark.h>

#include <string>

#include "table/display_width.h"
#include "tasks/task_table.h"

namespace tarnwick::table {
namespace {

// Appends whole pieces until the text holds at least `size` bytes, so no multi-byte character is
// cut at the end. The result can run over by up to one byte less than a piece: a 10-byte piece and
// a size of 25 give 30 bytes, within the 35 reserved. The piece must not be empty, or the loop
// would not end.
std::string repeatTo(std::string_view piece, std::size_t size) {
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  return text;
}

void measureWidth(benchmark::State& state, const std::string& text, EastAsianMode mode) {
  for (auto _ : state) benchmark::DoNotOptimize(displayWidth(text, mode));
  // Counts the text's real length, which may exceed the 65536 bytes asked for.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DisplayWidthAscii(benchmark::State& state) {
  const std::string text =
      repeatTo("/usr/bin/backup --target /srv/data --level 3 > /var/log/backup.log; ", 1 << 16);
  measureWidth(state, text, EastAsianMode::kOff);
}
BENCHMARK(BM_DisplayWidthAscii);

// Chinese text with ASCII, accents, ambiguous signs, emoji ZWJ sequences, modifiers and flags.
const std::string kMixed =
    "清理日志 cleanup.bat 每天 08:30 执行 ±2° café \U0001F468\u200D\U0001F469\u200D\U0001F467 "
    "\U0001F44D\U0001F3FD \U0001F1E8\U0001F1F3 \u2764\uFE0F 한국어 \u1100\u1161\u11A8 日本語テキスト ";

void BM_DisplayWidthMixed(benchmark::State& state) {
  measureWidth(state, repeatTo(kMixed, 1 << 16),
               state.range(0) == 1 ? EastAsianMode::kOn : EastAsianMode::kOff);
}
BENCHMARK(BM_DisplayWidthMixed)->Arg(0)->Arg(1)->ArgName("eastAsian");

void BM_RenderTaskTable(benchmark::State& state) {
  tasks::TaskList list;
  const auto rows = static_cast<std::int32_t>(state.range(0));
  {
    // Held only while the records are filled in; the inner scope releases it before the timed
    // loop.
    platform::MutexLock lock(list.lock);
    for (std::int32_t id = 1; id <= rows; ++id) {
      tasks::CrontabTaskList record{
          id, "echo 清理日志 task " + std::to_string(id) + " >> out.txt", "*/5 * * * *", {}};
      // Every tenth row carries an error and Id 0 in place of its number, so 10000 rows hold 1000
      // such records.
      if (id % 10 == 0) {
        record.Id = 0;
        record.Crontab = "bad expr";
        record.ErrMsg = platform::Error{"expected exactly 5 fields, found 2: [bad expr]"};
      }
      list.records.push_back(std::move(record));
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(renderTaskTable(list));
  // Counts rows, not tables, so the rate reads as rows per second.
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_RenderTaskTable)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick::table
