// The window's copy of the data files: the user's folder before the installed one, names
// matched whatever their case, a user's file the program cannot use refused in one line
// (the bundled one copied in its place), what does not fit left where it is, and the copy
// gone with it.
#include "host/sdl/local_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "host/data_check.h"
#include "sound/voc_files.h"
#include "support/run_heshbon.h"
#include "support/test_machine.h"

namespace heshbon::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void write(const fs::path& p, const Bytes& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes bytes_of(const fs::path& p) {
  const std::string s = test::read_text(p);
  return {s.begin(), s.end()};
}

// The samples of the tests' clips, played at 20000 Hz (time constant 206): a 1 kHz square
// wave.
constexpr std::uint8_t k20kHz = 206;
Bytes square(std::size_t samples) {
  Bytes b;
  for (std::size_t i = 0; i < samples; ++i) b.push_back(i % 20 < 10 ? 160 : 96);
  return b;
}

// Runs a copy to its end: waits on its own calls, never for a set time (the limit only
// keeps a broken copy from hanging the suite).
LocalData::Result copy_of(std::unique_ptr<LocalData>& data, std::vector<fs::path> users, const fs::path& installed) {
  auto signal = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  data = std::make_unique<LocalData>(std::move(users), installed, [signal] {
    const std::lock_guard lock(signal->first);
    signal->second.notify_all();
  });
  std::unique_lock lock(signal->first);
  EXPECT_TRUE(signal->second.wait_for(lock, std::chrono::seconds(60), [&] { return data->done(); }));
  lock.unlock();  // on_change takes it under the copy's lock, which result() takes
  return data->result();
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(LocalData, TheUsersUsableFilesComeFirstAndOnlyTheProgramsFilesAreCopied) {
  test::TempDir dir;
  const fs::path user = dir.path() / "user", installed = dir.path() / "installed";
  fs::create_directories(user);
  fs::create_directories(installed);
  const Bytes parents_clip = test::Voc().sound(k20kHz, square(4000)).end().bytes,
              parents_picture = test::solid_picture(5);
  write(user / "TOV.VOC", parents_clip);
  write(user / "pc7.dat", parents_picture);
  write(user / "notes.txt", {'h', 'i'});
  write(installed / "tov.voc", test::Voc().sound(k20kHz, square(100)).end().bytes);
  write(installed / "PC1.DAT", test::solid_picture(3));
  write(installed / "README.md", {'r'});
  ASSERT_EQ(mkfifo((installed / "pc2.dat").c_str(), 0600), 0);  // a pipe nobody writes
  fs::path copy;
  {
    std::unique_ptr<LocalData> data;
    const LocalData::Result r = copy_of(data, {user}, installed);
    ASSERT_TRUE(r.folder.has_value());
    EXPECT_TRUE(r.whole);
    EXPECT_TRUE(r.notes.empty()) << r.notes.front();
    copy = *r.folder;
    EXPECT_EQ(names_in(copy), (std::set<std::string>{"tov.voc", "pc1.dat", "pc7.dat"}));
    EXPECT_EQ(bytes_of(copy / "tov.voc"), parents_clip);
    EXPECT_EQ(bytes_of(copy / "pc7.dat"), parents_picture);
    EXPECT_EQ(bytes_of(copy / "pc1.dat"), test::solid_picture(3));
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_FALSE(fs::exists(copy)) << "the copy outlived its owner";
}

// Each file the user can put in place of a bundled one, damaged as a file on a disk can
// be: refused in one line naming it and why, and the bundled file copied instead.
TEST(LocalData, AUsersFileTheProgramCannotUseIsNamedAndTheBundledOneCopied) {
  test::TempDir dir;
  const fs::path bundled = fs::path(HESHBON_SOURCE_DIR) / "data";
  std::mt19937 random(27);
  auto noise = [&random](std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(random());
    return b;
  };
  Bytes wrong_size_picture = test::solid_picture(4, 32, 128);
  wrong_size_picture.resize(2054);
  struct Case {
    const char* what;
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"short", "pc1.dat", [](const fs::path& p) { write(p, Bytes(10, 7)); }, "not a picture of 2054 bytes"},
      {"huge", "pc2.dat", [](const fs::path& p) { write(p, Bytes(5u << 20, 0)); }, "larger than 4 MiB"},
      {"a picture of another size", "pc3.dat", [&](const fs::path& p) { write(p, wrong_size_picture); },
       "not a 64x64 picture"},
      {"a folder", "pc4.dat", [](const fs::path& p) { fs::create_directory(p); }, "a folder, not a file"},
      {"a pipe", "pc5.dat", [](const fs::path& p) { mkfifo(p.c_str(), 0600); }, "not a regular file"},
      {"a link to itself", "pc6.dat", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
       "cannot be opened: Too many levels of symbolic links"},
      {"random bytes as the strip", "fl14.pic", [&](const fs::path& p) { write(p, noise(80896)); },
       "not the strip's four 399x101 bands"},
      {"a short strip", "FL14.PIC", [&](const fs::path& p) { write(p, Bytes(60000, 0)); },
       "too short for the four bands of the strip"},
      {"random bytes as a clip", "tov.voc", [&](const fs::path& p) { write(p, noise(5000)); }, "not a voice clip"},
      {"a clip that repeats without end", "taut.voc",
       [](const fs::path& p) { write(p, test::Voc().repeat(0xFFFF).silence(1999, k20kHz).end_repeat().end().bytes); },
       "plays for more than a minute, or repeats without end"},
      {"a clip that plays too long", "TAUT.VOC",
       [](const fs::path& p) {
         write(p, test::Voc().repeat(1000).sound(k20kHz, square(2000)).end_repeat().end().bytes);
       },
       "plays for more than a minute, or repeats without end"},
      {"a clip cut short", "tov.voc",
       [](const fs::path& p) {
         Bytes c = test::Voc().sound(k20kHz, square(4000)).end().bytes;
         c.resize(c.size() - 2000);
         write(p, c);
       },
       "a voice clip that cannot be read to its end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path user = dir.path() / c.what;
    fs::create_directories(user);
    const fs::path file = user / c.name;
    c.make(file);
    std::unique_ptr<LocalData> data;
    const auto t0 = std::chrono::steady_clock::now();
    const LocalData::Result r = copy_of(data, {user}, bundled);
    std::printf("[ measured ] the copy of the bundled files beside %s: %.1f ms\n", c.what,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ASSERT_TRUE(r.folder.has_value());
    EXPECT_TRUE(r.whole);
    ASSERT_EQ(r.notes.size(), 1u);
    const std::string lower = [&] {
      std::string s = c.name;
      for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return s;
    }();
    EXPECT_EQ(r.notes[0],
              "heshbon: cannot use " + file.string() + " (" + c.why + "); using the bundled " + lower + " instead");
    EXPECT_EQ(r.refused, std::vector<std::string>{c.name});
    EXPECT_EQ(names_in(*r.folder).size(), program_data_files().size());
    EXPECT_EQ(bytes_of(*r.folder / lower), bytes_of(bundled / lower));
  }
}

// What the program can play: clips with a finite loop, a loop of nothing, silence; and the
// bundled files, which are never checked but pass.
TEST(DataCheck, ClipsThePlayerEndsWithinAMinuteAndTheBundledFilesPass) {
  const std::vector<std::pair<const char*, Bytes>> clips = {
      {"one block", test::Voc().sound(k20kHz, square(4000)).end().bytes},
      {"a loop of three passes",
       test::Voc().repeat(2).sound(k20kHz, square(4000)).silence(3999, k20kHz).end_repeat().end().bytes},
      {"an endless loop without sound", test::Voc().repeat(0xFFFF).end_repeat().end().bytes},
      {"59 seconds",
       test::Voc().sound(k20kHz, square(20000)).repeat(57).silence(19999, k20kHz).end_repeat().end().bytes},
      {"no blocks", test::Voc().end().bytes},
  };
  for (const auto& [what, bytes] : clips) EXPECT_EQ(check_data_file("tov.voc", bytes), "") << what;
  // The most work a clip can give the check: a loop without end of one sample at the
  // highest rate (1 MHz), ended by what the check may read.
  const Bytes one_sample_passes = test::Voc().repeat(0xFFFF).sound(255, {128}).end_repeat().end().bytes;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(check_data_file("tov.voc", one_sample_passes), "a voice clip that takes too long to read");
  std::printf("[ measured ] the check of a clip of endless one-sample passes: %.0f ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  for (const std::string& name : program_data_files())
    EXPECT_EQ(check_data_file(name, bytes_of(fs::path(HESHBON_SOURCE_DIR) / "data" / name)), "") << name;
}

// A data folder whose files do not fit the copy: those that fit are copied, the rest left
// to be read where they are, in one line; a user's folder holding much else is no matter.
TEST(LocalData, WhatDoesNotFitIsLeftWhereItIsInOneLine) {
  test::TempDir dir;
  const fs::path user = dir.path() / "user", installed = dir.path() / "installed";
  fs::create_directories(user);
  fs::create_directories(installed);
  for (int i = 0; i < 1500; ++i) write(user / ("photo" + std::to_string(i) + ".jpg"), {1});
  std::ofstream(user / "film.mp4").flush();
  fs::resize_file(user / "film.mp4", 200u << 20);
  write(user / "pc2.dat", test::solid_picture(6));
  write(installed / "pc1.dat", test::solid_picture(3));
  write(installed / "pc2.dat", test::solid_picture(3));
  std::ofstream(installed / "fl14.pic").flush();
  fs::resize_file(installed / "fl14.pic", LocalData::kMostBytes + 1);  // sparse: no disk used
  std::unique_ptr<LocalData> data;
  const LocalData::Result r = copy_of(data, {user}, installed);
  ASSERT_TRUE(r.folder.has_value());
  EXPECT_FALSE(r.whole);
  EXPECT_EQ(names_in(*r.folder), (std::set<std::string>{"pc1.dat", "pc2.dat"}));
  EXPECT_EQ(bytes_of(*r.folder / "pc2.dat"), test::solid_picture(6));
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(r.notes[0], "heshbon: fl14.pic not copied (unreadable, or over 64 MiB in all); reading them from " +
                            installed.string());
}

// A data folder that is not there is told apart from one that holds nothing.
TEST(LocalData, ADataFolderThatIsNotThereIsSaid) {
  test::TempDir dir;
  std::unique_ptr<LocalData> data;
  EXPECT_TRUE(copy_of(data, {}, dir.path() / "missing").data_missing);
  EXPECT_TRUE(data->examined());
  EXPECT_TRUE(data->data_missing());
  const LocalData::Result r = copy_of(data, {dir.path() / "missing"}, dir.path());
  EXPECT_FALSE(r.data_missing);
  ASSERT_TRUE(r.folder.has_value());
  EXPECT_TRUE(names_in(*r.folder).empty());
}

// No folder to copy into (the runtime and temporary folders are files): one line, and no
// copy, which the window takes as the data folder alone, without the user's unchecked files.
TEST(LocalData, NoFolderForTheCopyIsOneLine) {
  test::TempDir dir;
  const fs::path not_a_folder = dir.path() / "file";
  write(not_a_folder, {1});
  const auto keep = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  };
  const std::optional<std::string> runtime = keep("XDG_RUNTIME_DIR"), tmp = keep("TMPDIR");
  setenv("XDG_RUNTIME_DIR", not_a_folder.c_str(), 1);
  setenv("TMPDIR", not_a_folder.c_str(), 1);
  std::unique_ptr<LocalData> data;
  const LocalData::Result r = copy_of(data, {dir.path()}, fs::path(HESHBON_SOURCE_DIR) / "data");
  for (const auto& [name, value] : {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"TMPDIR", tmp}})
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  EXPECT_FALSE(r.folder.has_value());
  EXPECT_FALSE(r.whole);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(r.notes[0].rfind("heshbon: cannot copy the data files to this computer's disk (" + not_a_folder.string() +
                                 ": Not a directory); reading them from ",
                             0),
            0u)
      << r.notes[0];
}

}  // namespace
}  // namespace heshbon::host
