// The man page lists every option that --help lists, with the same value, and no other:
// both are read as a user reads them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "support/run_heshbon.h"

namespace heshbon::test {
namespace {

// The words of an option's head without roff's escapes, quotes and brackets:
// ".BR \-\-report " [\fIFILE\fR]"" gives "--report FILE".
std::string plain(std::string text) {
  text = std::regex_replace(text, std::regex(R"(^\.(BI|BR|IR|B|I)\s+)"), "");
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(["'\[\]])"), "");
  text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
  text = std::regex_replace(text, std::regex(" ,"), ",");
  return std::regex_replace(text, std::regex(R"(^ | $)"), "");
}

// Option name -> its short form and its value's name ("-h " for --help, " DIR" for
// --data), from heads like "-h, --help" or "--data DIR".
void add_head(const std::string& head, std::map<std::string, std::string>& out) {
  std::smatch m;
  if (!std::regex_match(head, m, std::regex(R"((?:(-[A-Za-z]), )?(--[a-z][a-z-]*)(?: (.*))?)"))) {
    ADD_FAILURE() << "not an option head: " << head;
    return;
  }
  out[m[2]] = m[1].str() + " " + m[3].str();
}

TEST(OptionsDoc, TheManPageListsTheOptionsOfHelp) {
  const auto help = run_heshbon({"--help"});
  ASSERT_EQ(help.exit_code, 0);
  std::map<std::string, std::string> in_help, in_man;
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) != 0) continue;
    // The head ends where two blanks start the description.
    const auto gap = line.find("  ", 2);
    add_head(plain(line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2)), in_help);
  }

  std::ifstream page(std::string(HESHBON_SOURCE_DIR) + "/desktop/heshbon.6.in");
  ASSERT_TRUE(page) << "no man page";
  bool in_options = false, head_next = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    if (head_next) add_head(plain(line), in_man);
    head_next = line == ".TP";
  }
  ASSERT_GT(in_help.size(), 15u);
  EXPECT_EQ(in_man, in_help);
}

}  // namespace
}  // namespace heshbon::test
