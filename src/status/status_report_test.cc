/*
 * Checks the reports and the cutting of commands against fixed expected text. One document with
 * three tasks serves the report tests, and its rendered table is shared by those that compare
 * whole reports. The width test takes its measure from the uncut table instead and checks each
 * line after a cut. cutToColumns() is also tested alone, with cases for wide characters, combining
 * marks and no room at all.
 */
#include "status/status_report.h"

#include <gtest/gtest.h>

#include <string>

#include "table/text_table.h"

namespace tarnwick::status {
namespace {

using table::EastAsianMode;

config::JsonValue parsed(const std::string& text) {
  auto document = config::parseJson(text);
  EXPECT_TRUE(document.has_value()) << text;
  // A failed parse has been recorded above with its text; a default value is returned so that the
  // test goes on instead of reading an empty result.
  return document ? std::move(*document) : config::JsonValue();
}

// Holds one task for each case of rowOf(): a run that ended, a run alive and a refusal. The two
// wide characters of the first command take four columns but six bytes, so widths counted in bytes
// would misplace the borders. A change here calls for the same change in kTable.
const std::string kDocument =
    R"({"configuration":{"applied":"2026-12-17 04:00:00 +0100","file":"/srv/jobs/config.json"},)"
    R"("mode":"service","process":4242,"started":"2026-12-17 04:00:00 +0100","tarnwick":"1.0.0","tasks":[)"
    R"({"command":"backup.sh --full 全部","error":null,"id":1,"last_run":{"end":"2026-12-17 04:00:41 +0100",)"
    R"("result":"exit status 3","start":"2026-12-17 04:00:00 +0100","took":41.032},"name":"backup",)"
    R"("next":"2026-12-18 04:00:00 +0100","running":false,"running_count":0,"running_since":null,)"
    R"("schedule":"0 3 * * *"},)"
    R"({"command":"sync.sh","error":null,"id":2,"last_run":null,"name":null,)"
    R"("next":"2026-12-17 04:05:00 +0100","running":true,"running_count":1,)"
    R"("running_since":"2026-12-17 04:00:01 +0100","schedule":"*/5 * * * *"},)"
    R"({"command":"bad","error":"end of range (61) above maximum (59): 61","id":0,"last_run":null,)"
    R"("name":null,"next":null,"running":false,"running_count":0,"running_since":null,)"
    R"("schedule":"61 * * * *"}],"version":1,"written":"2026-12-17 04:00:02 +0100"})";

// Has no line end after its last border, as statusTable() gives none; the expected reports add it.
// The refusal, 49 columns long, sets the width of the result column.
const std::string kTable =
    ".----.--------.-------------.-----------------------.---------------------.-----------------------------"
    "-"
    "-----"
    "----------------.---------.---------------------.\n"
    "| ID |  name  | expression  |        command        |     last start      |                    last "
    "result    "
    "                |  took   |        next         |\n"
    "+----+--------+-------------+-----------------------+---------------------+-----------------------------"
    "-"
    "-----"
    "----------------+---------+---------------------+\n"
    "|  1 | backup | 0 3 * * *   | backup.sh --full 全部 | 2026-12-17 04:00:00 | exit status 3               "
    "      "
    "                | 41.032s | 2026-12-18 04:00:00 |\n"
    "|  2 |        | */5 * * * * | sync.sh               | 2026-12-17 04:00:01 | running                     "
    " "
    "     "
    "                |         | 2026-12-17 04:05:00 |\n"
    "|  0 |        | 61 * * * *  | bad                   |                     | refused: end of range (61) "
    "above m"
    "aximum (59): 61 |         |                     |\n"
    "'----'--------'-------------'-----------------------'---------------------'-----------------------------"
    "-"
    "-----"
    "----------------'---------'---------------------'";

TEST(StatusReport, TellsWhoRunsAndEachTask) {
  const config::JsonValue document = parsed(kDocument);
  EXPECT_EQ(runningReport(document, {"/srv/jobs", std::nullopt, EastAsianMode::kOff}),
            "tarnwick 1.0.0 running in /srv/jobs since 2026-12-17 04:00:00 (process 4242, service)\n" +
                kTable + "\n");
  EXPECT_EQ(leftReport(document, {"/srv/jobs", std::nullopt, EastAsianMode::kOff}),
            "no tarnwick is running in /srv/jobs\n"
            "status left by tarnwick 1.0.0 (process 4242, service), written 2026-12-17 04:00:02:\n" +
                kTable + "\n");
}

// A tarnwick in a cluster says so under its first line, with whether etcd answered last.
TEST(StatusReport, TellsTheClusterAndWhetherEtcdAnswered) {
  for (const auto& [answered, said] : {std::pair{"true", "etcd answered the last request"},
                                       std::pair{"false", "etcd did not answer the last request"},
                                       std::pair{"null", "etcd not asked yet"}}) {
    // substr(1) drops the opening brace of kDocument, so that the cluster becomes the first member
    // of the same object.
    const config::JsonValue document = parsed(R"({"cluster":{"answered":)" + std::string(answered) +
                                              R"(,"name":"billing"},)" + kDocument.substr(1));
    EXPECT_EQ(runningReport(document, {"/srv/jobs", std::nullopt, EastAsianMode::kOff}),
              "tarnwick 1.0.0 running in /srv/jobs since 2026-12-17 04:00:00 (process 4242, service)\n"
              "cluster billing: " +
                  std::string(said) + "\n" + kTable + "\n");
  }
}

// On a terminal too narrow for it, the commands are cut so that the table fits, in either width mode; a
// terminal wide enough, or none, cuts nothing.
TEST(StatusReport, CutsCommandsToTheTerminalsWidth) {
  const config::JsonValue document = parsed(kDocument);
  for (const EastAsianMode mode : {EastAsianMode::kOff, EastAsianMode::kOn}) {
    SCOPED_TRACE(mode == EastAsianMode::kOn ? "East Asian" : "narrow");
    const std::string wide = statusTable(document, {"/srv/jobs", std::nullopt, mode});
    // A table that fits is returned as first rendered, so both texts must be equal.
    EXPECT_EQ(statusTable(document, {"/srv/jobs", 1000, mode}), wide);
    const std::size_t width = table::visibleWidth(wide.substr(0, wide.find('\n')), mode);
    // The longest command takes 21 columns, so these widths leave 16 and 7 for it. The second is
    // the width of the heading "command" and the narrowest the column gets; with one column less
    // the table would no longer fit.
    for (const std::size_t columns : {width - 5, width - 14}) {
      const std::string cut = statusTable(document, {"/srv/jobs", columns, mode});
      std::size_t start = 0;
      while (start < cut.size()) {
        // The last line has no line end: find() then gives npos, which min() turns into the size.
        const std::size_t end = std::min(cut.find('\n', start), cut.size());
        EXPECT_EQ(table::visibleWidth(cut.substr(start, end - start), mode), columns) << cut;
        start = end + 1;
      }
      EXPECT_NE(cut.find("…"), std::string::npos) << cut;
      // This command is itself seven columns wide, so it stays whole even at the narrower limit.
      EXPECT_NE(cut.find("sync.sh"), std::string::npos) << cut;
    }
  }
}

TEST(CutToColumns, EndsBetweenClustersWithAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t columns;
    EastAsianMode mode;
    std::string cut;
  };
  // The four wide characters take 8 columns. In 5 columns the ellipsis leaves room for 4, and two
  // characters fit; in 4 it leaves 3, so only one fits and a column stays unused. With 0 columns
  // the ellipsis is returned all the same.
  const Case cases[] = {
      {"backup.sh", 9, EastAsianMode::kOff, "backup.sh"},
      {"backup.sh", 8, EastAsianMode::kOff, "backup.…"},
      {"全部备份", 5, EastAsianMode::kOff, "全部…"},
      {"全部备份", 4, EastAsianMode::kOff, "全…"},
      {"全部备份", 4, EastAsianMode::kOn, "全…"},                     // the ellipsis takes two columns
      {"e\u0301e\u0301e\u0301", 2, EastAsianMode::kOff, "e\u0301…"},  // a letter keeps its mark
      {"abc", 0, EastAsianMode::kOff, "…"},
  };
  for (const Case& c : cases) EXPECT_EQ(cutToColumns(c.text, c.columns, c.mode), c.cut) << c.text;
}

}  // namespace
}  // namespace tarnwick::status
