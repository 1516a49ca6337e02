/*
 * Compares whole rendered tables, character by character, with the expected text. Each test fills
 * a TaskList of its own rather than the program-wide one, so the tests do not affect each other.
 * Together they pin column widths, alignment, line splitting, trimming and the width of East Asian
 * characters.
 */
#include "tasks/task_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::tasks {
namespace {

// The parameters follow the table's columns, expression before command, while CrontabTaskList
// holds the command first; hence the changed order in the initializer.
CrontabTaskList record(std::int32_t id, std::string crontab, std::string cmd,
                       std::optional<std::string> error = std::nullopt) {
  CrontabTaskList result{id, std::move(cmd), std::move(crontab), std::nullopt};
  if (error) result.ErrMsg = platform::Error{*error};
  return result;
}

// Takes the lock because the records may be touched only under it, even with a single thread.
void fill(TaskList& list, std::vector<CrontabTaskList> records) {
  platform::MutexLock lock(list.lock);
  for (auto& r : records) list.records.push_back(std::move(r));
}

// A column is as wide as its widest cell plus a space on either side: "任务ID" takes 2 + 2 + 1 + 1 =
// 6 columns, which makes 8 dashes. When centring leaves an odd space it goes to the right: "bad
// expr" has 3 spare columns of 11, one left and two right.
TEST(TaskTableTest, AcceptedAndRefusedRecords) {
  TaskList list;
  fill(list, {record(1, "*/5 * * * *", "echo hello"),
              record(0, "bad expr", "dir", "expected exactly 5 fields, found 2: [bad expr]")});
  EXPECT_EQ(renderTaskTable(list),
            ".--------.-------------.------------.------------------------------------------------.\n"
            "| 任务ID |   表达式    |  执行命令  |                    错误信息                    |\n"
            "+--------+-------------+------------+------------------------------------------------+\n"
            "|      1 | */5 * * * * | echo hello |                      nil                       |\n"
            "|      0 |  bad expr   |    dir     | expected exactly 5 fields, found 2: [bad expr] |\n"
            "'--------'-------------'------------'------------------------------------------------'");
}

// A line break in the command makes a second line in the same row, with the other cells blank, and
// each line is trimmed and centred by itself. Rows keep the list's order, so ID 2 stays before ID
// 1.
TEST(TaskTableTest, MultiLineCommandAndWideCharacters) {
  TaskList list;
  fill(list, {record(2, "0 0 * * *", "backup.bat\n  --full "), record(1, "30 8 * * 1-5", "清理日志.bat")});
  EXPECT_EQ(renderTaskTable(list),
            ".--------.--------------.--------------.----------.\n"
            "| 任务ID |    表达式    |   执行命令   | 错误信息 |\n"
            "+--------+--------------+--------------+----------+\n"
            "|      2 |  0 0 * * *   |  backup.bat  |   nil    |\n"
            "|        |              |    --full    |          |\n"
            "|      1 | 30 8 * * 1-5 | 清理日志.bat |   nil    |\n"
            "'--------'--------------'--------------'----------'");
}

// With no rows the headings alone set the widths, and the bottom border follows the heading rule
// directly.
TEST(TaskTableTest, EmptyTaskList) {
  TaskList list;
  EXPECT_EQ(renderTaskTable(list),
            ".--------.--------.----------.----------.\n"
            "| 任务ID | 表达式 | 执行命令 | 错误信息 |\n"
            "+--------+--------+----------+----------+\n"
            "'--------'--------'----------'----------'");
}

// The line end after "b  c" leaves an empty third line, while the two spaces inside stay. U+3000,
// U+00A0 and U+0085 are trimmed like spaces. The colour sequences take no columns: "告警 ls" counts
// 7 of 8, so one spare space goes to the right.
TEST(TaskTableTest, TrimmingCarriageReturnsAndLongIds) {
  TaskList list;
  fill(list, {record(1234567, "  * * * * *\t", "a\r\nb  c\r\n"),
              record(-2147483647 - 1, "\u3000x\u00A0\u0085", "\x1B[1;31m告警 ls\x1B[0m")});
  EXPECT_EQ(buildTaskTable(list).render(table::EastAsianMode::kOff),
            ".-------------.-----------.----------.----------.\n"
            "|   任务ID    |  表达式   | 执行命令 | 错误信息 |\n"
            "+-------------+-----------+----------+----------+\n"
            "|     1234567 | * * * * * |    a     |   nil    |\n"
            "|             |           |   b  c   |          |\n"
            "|             |           |          |          |\n"
            "| -2147483648 |     x     | \x1B[1;31m告警 ls\x1B[0m  |   nil    |\n"
            "'-------------'-----------'----------'----------'");
}

TEST(TaskTableTest, AmbiguousCharactersWidenTheTableInEastAsianMode) {
  TaskList list;
  fill(list, {record(1, "0 0 * * *", "echo \u00B12\u00B0")});
  // One table serves both modes, since the mode is applied only on rendering. U+00B1 and U+00B0
  // grow from one column to two each, so the command goes from 8 columns to 10.
  const table::Table table = buildTaskTable(list);
  EXPECT_EQ(table.render(table::EastAsianMode::kOff),
            ".--------.-----------.----------.----------.\n"
            "| 任务ID |  表达式   | 执行命令 | 错误信息 |\n"
            "+--------+-----------+----------+----------+\n"
            "|      1 | 0 0 * * * | echo \u00B12\u00B0 |   nil    |\n"
            "'--------'-----------'----------'----------'");
  EXPECT_EQ(table.render(table::EastAsianMode::kOn),
            ".--------.-----------.------------.----------.\n"
            "| 任务ID |  表达式   |  执行命令  | 错误信息 |\n"
            "+--------+-----------+------------+----------+\n"
            "|      1 | 0 0 * * * | echo \u00B12\u00B0 |   nil    |\n"
            "'--------'-----------'------------'----------'");
}

}  // namespace
}  // namespace tarnwick::tasks
