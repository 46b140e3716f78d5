// Where the executable finds its data without --data: beside itself in an install, in
// $XDG_DATA_DIRS, in the source tree only from the build tree, and one line with its own
// exit code when none of them holds the pictures. A user's own file in $XDG_DATA_HOME/heshbon
// replaces the bundled one, file by file, when asked for.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "format/voc_reader.h"
#include "support/answer_run.h"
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

// A voice clip of the given length at 20000 Hz: header, one sound data block, terminator.
void write_clip(const fs::path& path, std::size_t samples) {
  std::vector<std::uint8_t> voc(format::kVocSignature, format::kVocSignature + format::kVocSignatureSize);
  const std::size_t size = samples + 2;
  for (const int b : {0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11, 1, static_cast<int>(size & 0xFF),
                      static_cast<int>((size >> 8) & 0xFF), static_cast<int>(size >> 16), 206, 0})
    voc.push_back(static_cast<std::uint8_t>(b));
  for (std::size_t i = 0; i < samples; ++i) voc.push_back(i % 20 < 10 ? 160 : 96);
  voc.push_back(0);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(voc.data()), static_cast<std::streamsize>(voc.size()));
}

TEST(DataSearch, AUsersOwnClipReplacesTheBundledOneWhenAskedFor) {
  TempDir tmp;
  // A 0.2 s praise clip of the user's own, in both places the user folder can be; the
  // bundled tov.voc lasts 0.43 s, taut.voc 0.50 s.
  const fs::path xdg = tmp.path() / "xdg", home = tmp.path() / "home";
  write_clip(xdg / "heshbon" / "tov.voc", 4000);
  write_clip(home / ".local" / "share" / "heshbon" / "TOV.VOC", 4000);
  const std::string data = std::string(HESHBON_SOURCE_DIR) + "/data";
  struct Case {
    const char* what;
    std::vector<std::string> env, args;
    double tov_ms;
  };
  const std::vector<Case> cases = {
      {"--data alone is that folder alone", {"XDG_DATA_HOME=" + xdg.string()}, {"--data", data}, 430},
      {"headless without --user-data reads no user file", {"XDG_DATA_HOME=" + xdg.string()}, {}, 430},
      {"--user-data takes $XDG_DATA_HOME/heshbon first",
       {"XDG_DATA_HOME=" + xdg.string()},
       {"--user-data", "--data", data},
       200},
      {"without $XDG_DATA_HOME, ~/.local/share/heshbon, names in any case",
       {"HOME=" + home.string(), "XDG_DATA_HOME="},
       {"--user-data"},
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path events = tmp.path() / "events";
    std::vector<std::string> args = c.env;
    args.insert(args.end(),
                {HESHBON_BINARY, "--headless", "--keys", right_then_wrong_keys(), "--events", events.string()});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_program("/usr/bin/env", args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lengths = clip_lengths_ms(events);
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_NEAR(lengths.at("tov.voc"), c.tov_ms, 15);
    EXPECT_NEAR(lengths.at("taut.voc"), 500, 15);  // the rest from the data folder
  }
}

}  // namespace
}  // namespace heshbon::test
