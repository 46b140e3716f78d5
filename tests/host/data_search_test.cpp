// Where the executable finds its data without --data: beside itself in an install, in
// $XDG_DATA_DIRS, in the source tree only from the build tree, and one line with its own
// exit code when none of them holds the pictures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/run_heshbon.h"
#include "support/test_machine.h"

namespace heshbon::test {
namespace {

namespace fs = std::filesystem;

struct DataRun {
  int code = -1;
  std::string err;
  std::vector<std::string> opens;  // the pictures' open events
};

// Runs binary from / with XDG_DATA_DIRS set to xdg, through a title and Esc.
DataRun run_from_root(const fs::path& binary, const std::string& xdg, const TempDir& tmp) {
  const fs::path events = tmp.path() / "events", err = tmp.path() / "err";
  fs::remove(events);
  const std::string cmd = "cd / && XDG_DATA_DIRS='" + xdg + "' '" + binary.string() + "' --headless --keys '2 <Esc>'" +
                          " --events '" + events.string() + "' 2>'" + err.string() + "' >/dev/null";
  const int status = std::system(cmd.c_str());
  DataRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err);
  std::ostringstream text;
  text << in.rdbuf();
  r.err = text.str();
  for (const std::string& line : read_lines(events))
    if (line.find(R"("ev":"open","file":"pc)") != std::string::npos) r.opens.push_back(line);
  return r;
}

TEST(DataSearch, BesideTheExecutableThenXdgDataDirsElseOneLineAndExitCodeFive) {
  TempDir tmp;
  // An install into a prefix: bin/heshbon and share/heshbon/ holding only pc1.dat.
  const fs::path prefix = tmp.path() / "prefix", binary = prefix / "bin" / "heshbon";
  fs::create_directories(prefix / "bin");
  fs::copy_file(HESHBON_BINARY, binary);
  const fs::path installed = prefix / "share" / "heshbon";
  fs::create_directories(installed);
  const std::vector<std::uint8_t> picture = solid_picture(3);
  std::ofstream(installed / "pc1.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
  // An XDG data folder with the first two pictures, and one without any.
  const fs::path xdg = tmp.path() / "xdg", empty = tmp.path() / "empty";
  fs::create_directories(xdg / "heshbon");
  fs::create_directories(empty / "heshbon");
  for (const char* name : {"pc1.dat", "pc2.dat"}) fs::copy_file(installed / "pc1.dat", xdg / "heshbon" / name);
  const std::string xdg_dirs = "relative/dir:" + empty.string() + ":" + xdg.string() + "/";

  // Beside the executable first, whatever XDG_DATA_DIRS says.
  DataRun r = run_from_root(binary, xdg_dirs, tmp);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.opens.size(), 20u);
  EXPECT_NE(r.opens[0].find(R"("file":"pc1.dat","ok":true)"), std::string::npos) << r.opens[0];
  EXPECT_NE(r.opens[1].find(R"("file":"pc2.dat","ok":false)"), std::string::npos) << r.opens[1];

  // Then the first XDG data folder that holds the pictures (relative entries ignored).
  fs::remove_all(installed);
  r = run_from_root(binary, xdg_dirs, tmp);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.opens.size(), 20u);
  EXPECT_NE(r.opens[1].find(R"("file":"pc2.dat","ok":true)"), std::string::npos) << r.opens[1];

  // None: one line naming every folder tried, and exit code 5 before anything runs.
  fs::remove_all(xdg / "heshbon");
  r = run_from_root(binary, xdg_dirs, tmp);
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  for (const fs::path& tried : {installed, empty / "heshbon", xdg / "heshbon"})
    EXPECT_NE(r.err.find(tried.string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--data DIR"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("relative"), std::string::npos) << r.err;
  EXPECT_TRUE(r.opens.empty());

  // The same executable in the build tree falls back to the source tree's data.
  r = run_from_root(HESHBON_BINARY, empty.string(), tmp);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.opens.size(), 20u);
  for (const std::string& open : r.opens) EXPECT_NE(open.find(R"("ok":true)"), std::string::npos) << open;
}

}  // namespace
}  // namespace heshbon::test
