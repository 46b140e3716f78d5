// The window's copy of the data files: the user's folder before the installed one, names
// matched whatever their case, nothing but regular files, and the copy gone with it.
#include "host/sdl/local_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "support/test_machine.h"

namespace heshbon::host {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LocalData, TheUsersFilesComeFirstAndOnlyRegularFilesAreCopied) {
  test::TempDir dir;
  const fs::path user = dir.path() / "user", installed = dir.path() / "installed";
  fs::create_directories(user);
  fs::create_directories(installed);
  std::ofstream(user / "TOV.VOC") << "the parent's";
  std::ofstream(installed / "tov.voc") << "bundled";
  std::ofstream(installed / "pc1.dat") << "picture";
  ASSERT_EQ(mkfifo((installed / "pc2.dat").c_str(), 0600), 0);  // a pipe nobody writes
  fs::path copy;
  {
    LocalData data({user, installed});
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !data.done() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(data.done());
    ASSERT_TRUE(data.folder().has_value());
    copy = *data.folder();
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(copy)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"TOV.VOC", "pc1.dat"}));
    EXPECT_EQ(read_all(copy / "TOV.VOC"), "the parent's");
    EXPECT_EQ(read_all(copy / "pc1.dat"), "picture");
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_FALSE(fs::exists(copy)) << "the copy outlived its owner";
}

}  // namespace
}  // namespace heshbon::host
