// The class a teacher keeps: children's names normalised before they are used or kept, a
// child kept at once, and the class commands run as a teacher types them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/record/answers.h"
#include "host/record/child_name.h"
#include "host/record/children.h"
#include "support/run_heshbon.h"
#include "support/state_home.h"
#include "support/test_machine.h"

namespace heshbon::record {
namespace {

namespace fs = std::filesystem;
using test::read_text;

// The same name with its points in canonical order (qamats, then shin dot) and typed in
// the other order: one name once normalised.
const std::string kShalomNfc = "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD";
const std::string kShalomNfd = "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD";

TEST(ChildName, NormalisedBeforeItIsUsedOrKept) {
  struct Case {
    std::string typed;
    std::string kept;  // empty: refused
  };
  const std::vector<Case> cases = {
      {kShalomNfd, kShalomNfc},
      {kShalomNfc, kShalomNfc},
      {"Rene\u0301", "Ren\u00E9"},
      {"Dana ", "Dana"},
      {"  Noa   Levi\t", "Noa Levi"},
      {"Noa\u00A0\u2003Levi", "Noa Levi"},  // spaces of other kinds
      {"dana", "dana"},                     // letters keep their case
      {"", ""},
      {" ", ""},
      {"\t\u3000\n", ""},
      {"\xff", ""},
      {"a\x1b[31m", ""},
      {"(default record)", ""},
      {std::string(257, 'a'), ""},
      {std::string(256, 'a') + "  ", std::string(256, 'a')},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<std::string> kept = normal_child_name(c.typed, &error);
    if (c.kept.empty()) {
      EXPECT_FALSE(kept) << c.typed;
      EXPECT_FALSE(error.empty()) << c.typed;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    } else {
      EXPECT_EQ(kept.value_or("(refused: " + error + ")"), c.kept) << c.typed;
    }
  }
  // One child's record for both forms; two for two cases.
  std::string error;
  EXPECT_EQ(child_record_file(kShalomNfd + " ", &error), child_record_file(kShalomNfc, &error));
  EXPECT_NE(child_record_file("Dana", &error), child_record_file("dana", &error));
}

using test::StateHome;

// A child named in the window (--child, or "new child" in its list) is in the list at
// once, before any answer; the same name typed otherwise is the same child.
TEST(ChildName, AChildAddedIsKeptAtOnce) {
  StateHome home;
  for (const std::string& typed : {kShalomNfd + " ", kShalomNfc, std::string(" Dana"), std::string("dana")}) {
    Settings s;
    s.child = typed;
    EXPECT_TRUE(host::answer_recorder(s)) << typed;  // no answer given
  }
  std::vector<std::string> names;
  for (const Child& c : list_children()) {
    names.push_back(c.name);
    EXPECT_EQ(read_text(c.file), "") << c.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Dana", "dana", kShalomNfc}));

  const test::RunResult blank = test::run_heshbon({"--child", " "});
  EXPECT_EQ(blank.exit_code, 2);
  EXPECT_EQ(blank.err, "heshbon: --child: a child needs a name (it cannot be empty or blank) (see heshbon --help)\n");
}

std::string answer_line(const std::string& child, const std::string& time, const std::string& answer, bool right) {
  std::string line = "{\"session\":1,";
  if (!child.empty()) line += "\"child\":\"" + child + "\",";
  return line + "\"start\":\"2026-12-20T09:00:00+02:00\",\"time\":\"2026-12-" + time +
         "+02:00\",\"ms\":1000,\"activity\":3,\"question\":\"3 + 4 = ?\",\"expected\":\"7\",\"answer\":\"" + answer +
         "\",\"right\":" + (right ? "true" : "false") + "}\n";
}

TEST(ClassCommands, RenameRemoveMergeAndImportAsATeacherTypesThem) {
  test::TempDir state;
  const fs::path top = state.path() / "heshbon";
  // A tablet's Download: Dana's name with a trailing blank, Yoni's with another form
  // of a blank, an answer of the default record, a damaged line, a blank line.
  const fs::path tablet = state.path() / "tablet.jsonl";
  std::ofstream(tablet, std::ios::binary)
      << answer_line("Dana ", "20T09:01:00", "7", true) << answer_line("Dana", "20T09:02:00", "<Esc>", false)
      << answer_line("Yoni\u00A0Levi", "21T10:00:00", "8", false) << "not json\n\n"
      << answer_line("", "21T11:00:00", "7", true);
  // A file of damaged lines only: five named, the rest counted.
  const fs::path broken = state.path() / "broken.jsonl";
  {
    std::ofstream out(broken, std::ios::binary);
    for (int i = 0; i < 7; ++i) out << "{\"activity\":9}\n";
  }
  const std::string nfd_line = answer_line(kShalomNfd, "22T09:00:00", "7", true);
  const fs::path shalom = state.path() / "shalom.jsonl";
  std::ofstream(shalom, std::ios::binary) << nfd_line;

  struct Step {
    std::vector<std::string> args;
    int exit_code;
    std::string out;       // its start
    std::string err;       // a part of it; empty: nothing
    std::string children;  // --children afterwards
  };
  const std::string dana = "Dana\t1 answer, 1 question left with Esc\tlast on 2026-12-20\n";
  const std::string yoni = "Yoni Levi\t1 answer\tlast on 2026-12-21\n";
  const std::string first = "(default record)\t1 answer\tlast on 2026-12-21\n";
  const std::vector<Step> steps = {
      {{"--children"}, 0, "No children's records yet", "", "No children's records yet"},
      {{"--import", tablet.string()},
       0,
       tablet.string() + ": 4 answers added ((default record) 1, Dana 2, Yoni Levi 1), 0 already there, 1 damaged",
       tablet.string() + " line 4: damaged",
       first + dana + yoni},
      // Again, with another file: nothing twice.
      {{"--import", tablet.string(), shalom.string()},
       0,
       tablet.string() + ": 0 answers added, 4 already there, 1 damaged line skipped.\n" + shalom.string() +
           ": 1 answer added (" + kShalomNfc + " 1), 0 already there.\n",
       "line 4: damaged",
       first + dana + yoni + kShalomNfc + "\t1 answer\tlast on 2026-12-22\n"},
      {{"--import", broken.string(), (state.path() / "none.jsonl").string()},
       1,
       broken.string() + ": 0 answers added, 0 already there, 7 damaged lines skipped.\n",
       broken.string() + ": 2 more damaged lines skipped",
       first + dana + yoni + kShalomNfc + "\t1 answer\tlast on 2026-12-22\n"},
      {{"--remove-child", kShalomNfd},
       0,
       "Removed " + kShalomNfc + "; the record is kept in " + (top / "removed" / (kShalomNfc + ".jsonl")).string(),
       "",
       first + dana + yoni},
      {{"--rename-child", "Yoni Levi", "Yoni"},
       0,
       "Renamed Yoni Levi to Yoni.\n",
       "",
       first + dana + "Yoni\t1 answer\tlast on 2026-12-21\n"},
      {{"--rename-child", "Yoni", "Dana "}, 1, "", "Dana already has a record; heshbon --merge-child Yoni Dana", ""},
      {{"--rename-child", "Nobody", "Noa"}, 1, "", "no child named Nobody (heshbon --children lists them)", ""},
      {{"--merge-child", "Yoni", "Dana"},
       0,
       "Merged Yoni into Dana: 1 answer added, 0 already there; the old record",
       "",
       first + "Dana\t2 answers, 1 question left with Esc\tlast on 2026-12-21\n"},
      {{"--merge-child", "(default record)", "Noa"},
       0,
       "Merged (default record) into Noa: 1 answer added",
       "",
       "Dana\t2 answers, 1 question left with Esc\tlast on 2026-12-21\nNoa\t1 answer\tlast on 2026-12-21\n"},
      {{"--merge-child", "Noa", "Noa "}, 1, "", "a child cannot be merged into itself", ""},
      {{"--remove-child", "(default record)"}, 1, "", "there is no default record", ""},
      {{"--remove-child", "Dana", "--children"}, 2, "", "given one at a time", ""},
      {{"--rename-child", "Dana"}, 2, "", "--rename-child needs two names, OLD NEW", ""},
  };
  const auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"XDG_STATE_HOME=" + state.path().string(), HESHBON_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return test::run_program("env", all);
  };
  std::string children = "No children's records yet";
  for (const Step& step : steps) {
    const std::string what = step.args[0] + (step.args.size() > 1 ? " " + step.args[1] : "");
    const test::RunResult r = run(step.args);
    EXPECT_EQ(r.exit_code, step.exit_code) << what << "\n" << r.err;
    EXPECT_EQ(r.out.substr(0, step.out.size()), step.out) << what;
    if (step.err.empty()) {
      EXPECT_EQ(r.err, "") << what;
    } else {
      EXPECT_NE(r.err.find(step.err), std::string::npos) << what << "\n" << r.err;
      // One line for each problem, each said by heshbon.
      for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1)
        EXPECT_EQ(r.err.compare(at, 9, "heshbon: "), 0) << r.err;
    }
    if (!step.children.empty()) children = step.children;
    EXPECT_EQ(run({"--children"}).out.substr(0, children.size()), children) << "after " << what;
  }
  // The answers carry the name of the record they are in; nothing was deleted.
  for (const std::string& line : test::read_lines(top / "children" / "Dana.jsonl"))
    EXPECT_NE(line.find("\"child\":\"Dana\""), std::string::npos) << line;
  EXPECT_NE(read_text(top / "children" / "Dana.jsonl").find("\"answer\":\"<Esc>\",\"right\":false,\"left\":true"),
            std::string::npos);
  EXPECT_EQ(read_text(top / "children" / "Noa.jsonl").rfind("{\"session\":1,\"child\":\"Noa\",", 0), 0u);
  std::size_t removed = 0;
  for (const auto& f : fs::directory_iterator(top / "removed")) removed += f.is_regular_file() ? 1 : 0;
  EXPECT_EQ(removed, 3u);  // shalom, Yoni and the default record
  EXPECT_FALSE(fs::exists(top / "record.jsonl"));
}

}  // namespace
}  // namespace heshbon::record
