// heshbon_monkey: long random key scripts through whole headless sessions of the real
// heshbon executable, in both sound modes, on every kind of card, with faulty data
// folders. Every session must end with exit code 0, 3 or 4, or with the run-time error
// its events name; standard error holds only heshbon's own lines (no sanitizer report);
// the events file is JSON lines ending in the exit event; every frame is a valid PNG.
//
//   heshbon_monkey --binary PATH --data DIR [--keys N] [--seed S] [--jobs J] [--work DIR]
//
// It runs sessions until the program has read N keys (default 100000). A failing
// session's files are kept under WORK/failed-N and named on standard error.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/png_io.h"

// Runs many independent sessions of a child process and judges each by what it leaves on disk. The
// main function reads the options and builds the data folders once, before any thread starts,
// because the sessions share them. Each worker then takes the next session index, derives a
// generator from it, writes a key script, spawns the binary and hands its exit code and output
// folder to the checker. The workers share only atomic counters and a lock for printing, and the
// totals are read after all threads have joined.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// main fills in a work folder named after the process id unless --work is given. Whichever it is,
// the whole folder is deleted after a run without failures.
struct Config {
  fs::path binary;
  fs::path data;
  fs::path work;
  std::uint64_t keys = 100000;
  std::uint64_t seed = 1;
  int jobs = 2;
};

// The data folders the sessions run on: the real one and faulty ones.
enum Folder { kWhole, kEmpty, kShortPicture, kBadVoice, kNoStrip, kPictureIsFolder, kFolders };

// The names stand in the order of the Folder enum and must match the table in folder(), which the
// sessions use to find them. Old copies are removed first, so a reused work folder starts from the
// same state.
void make_folders(const Config& c) {
  const char* const names[] = {"whole", "empty", "short-picture", "bad-voice", "no-strip", "picture-is-folder"};
  for (int f = 0; f < kFolders; ++f) {
    const fs::path dir = c.work / "data" / names[f];
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (f == kEmpty) continue;
    for (const auto& e : fs::directory_iterator(c.data))
      if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename());
    // The file ends up exactly 1000 bytes long, whatever its length was.
    if (f == kShortPicture) fs::resize_file(dir / "pc7.dat", 1000);
    if (f == kBadVoice) {
      // The clip's own header, then random blocks.
      std::fstream voc(dir / "taut.voc", std::ios::binary | std::ios::in | std::ios::out);
      // Opening for both reading and writing keeps the existing bytes, so offsets 0 to 25 survive
      // and 5000 bytes from 26 on are overwritten. The fixed generator seed makes the same damaged
      // clip in every run, whatever --seed says.
      voc.seekp(26);
      std::mt19937 rng(3);
      for (int i = 0; i < 5000; ++i) voc.put(static_cast<char>(rng()));
    }
    if (f == kNoStrip) fs::remove(dir / "fl14.pic");
    if (f == kPictureIsFolder) {
      // The copied file has to go first, since a directory cannot be created under the name of an
      // existing file.
      fs::remove(dir / "pc3.dat");
      fs::create_directory(dir / "pc3.dat");
    }
  }
}

fs::path folder(const Config& c, int f) {
  const char* const names[] = {"whole", "empty", "short-picture", "bad-voice", "no-strip", "picture-is-folder"};
  return c.work / "data" / names[f];
}

// A random key script of about n keys; returns the number of keys in it.
std::uint64_t make_script(std::mt19937_64& rng, std::uint64_t n, char mode, std::string& out) {
  static const char* const kNamed[] = {"<Left>", "<Right>", "<Up>",  "<Down>",  "<Home>", "<End>", "<Del>",
                                       "<F1>",   "<F2>",    "<F10>", "<Enter>", "<Tab>",  "<BS>",  "<Space>"};
  // The digits 1 to 6 appear twice and so come up twice as often as the other characters.
  static const char kCommon[] = "0123456789<=>+-123456";
  auto pick = [&rng](std::uint64_t k) { return static_cast<std::size_t>(rng() % k); };
  char buf[16];
  // Spells any byte in hexadecimal, so control codes fit in the script. Where Esc is not allowed,
  // byte 27 becomes 13.
  auto raw = [&](bool esc_allowed) {
    std::uint8_t b = static_cast<std::uint8_t>(rng());
    if (b == 27 && !esc_allowed) b = 13;
    std::snprintf(buf, sizeof buf, "<0x%02X>", b);
    return std::string(buf);
  };
  // The first key answers the sound-mode menu and is already counted, so the count starts at 1 and
  // the decrements below cannot wrap.
  out = std::string(1, mode) + ' ';
  std::uint64_t keys = 1;
  while (keys < n) {
    const std::size_t r = pick(100);
    // Esc ends activities and, at the main menu, the session: rare, so sessions run long.
    if (r < 40) {
      // Esc gets through here only when the one-in-fifty draw allows it and the random byte is
      // also 27.
      out += raw(pick(50) == 0);
    } else if (r < 65) {
      out += kCommon[pick(sizeof kCommon - 1)];
      // The extra Enter is counted here because the end of the loop adds just one key per turn.
      if (pick(3) == 0) out += " <Enter>", ++keys;
    } else if (r < 75) {
      out += kNamed[pick(std::size(kNamed))];
    } else if (r < 82) {
      std::snprintf(buf, sizeof buf, "<0x%02X>", static_cast<unsigned>(0x80 + pick(27)));  // Hebrew letters
      out += buf;
    } else if (r < 90) {
      const std::size_t burst = 2 + pick(12);  // type-ahead, typed at once
      for (std::size_t i = 0; i < burst; ++i, ++keys) out += (i ? " ~" : "~") + raw(false);
      // The inner loop has counted the whole burst, so this cancels the increment at the end of
      // the turn: a burst of 5 adds 5, takes 1 and gets 1 back.
      --keys;
    } else if (r < 99 || pick(3) != 0) {
      // A number token is not a key, so its count is cancelled too. One in four ranges up to 5999,
      // the others stay below 300.
      out += "+" + std::to_string(pick(4) == 0 ? pick(6000) : pick(300));
      --keys;
    } else {
      // Reached when r is 99 and the draw of three gives 0, which is about one turn in 300.
      out += "<Esc>";
    }
    out += ' ';
    ++keys;
  }
  // The count can pass n, because a turn is never cut short: a burst of 13 begun at n - 1 ends at
  // n + 12.
  return keys;
}

// A file that cannot be opened reads as empty text; for the events file, check() then reports a
// missing exit event.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the child's exit code, 128 plus the signal number if a signal killed it (signal 11 gives
// 139), or -1 if it could not be started or waited for.
int run(const std::vector<std::string>& args, const fs::path& err) {
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which must stay unchanged until the spawn returns.
  // The list has to end in a null pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A wait interrupted by a signal is repeated; giving up would leave the child running
  // unobserved.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What is wrong with a finished session; empty when it held.
std::string check(int code, const fs::path& dir, bool frames, std::uint64_t& keys_read) {
  // Standard error: heshbon's own lines only.
  std::istringstream err(slurp(dir / "stderr"));
  for (std::string line; std::getline(err, line);)
    if (line.rfind("heshbon: ", 0) != 0) return "standard error: " + line;
  std::istringstream events(slurp(dir / "events.jsonl"));
  nlohmann::json last;
  int runtime_error = 0;
  std::size_t n = 0;
  for (std::string line; std::getline(events, line); ++n) {
    // Exceptions are turned off, so a malformed line comes back as a discarded value and is
    // reported as a failure of this session.
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("t") || !j["t"].is_number() || !j.contains("ev") ||
        !j["ev"].is_string())
      return "events line " + std::to_string(n + 1) + " is not an event: " + line;
    if (j["ev"] == "runtime_error") runtime_error = j.value("code", 0);
    if (j["ev"] == "key") ++keys_read;
    last = j;
  }
  if (n == 0 || last["ev"] != "exit" || last.value("code", -1) != code)
    return "the events do not end in the exit event";
  // Any other code needs a matching event: exit code 5 passes only if the last runtime_error event
  // carried 5.
  if (code != 0 && code != 3 && code != 4 && code != runtime_error) return "exit code " + std::to_string(code);
  if (frames) {
    for (const auto& e : fs::directory_iterator(dir / "frames")) {
      heshbon::host::IndexedImage image;
      std::string error;
      if (!heshbon::host::read_png_indexed(e.path(), image, &error) || image.width != 640 || image.height != 480 ||
          std::any_of(image.indices.begin(), image.indices.end(), [](std::uint8_t i) { return i > 15; }))
        return "frame " + e.path().string() + ": " + error;
    }
    // The loop above accepts an empty folder, so the last frame is asked for by name.
    if (!fs::exists(dir / "frames" / "final.png")) return "no final frame";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Config c;
  c.work = fs::temp_directory_path() / ("heshbon-monkey-" + std::to_string(::getpid()));
  // Options are taken in pairs. A lone last argument is not read here, but it makes argc even and
  // brings up the usage text below.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view a = argv[i], v = argv[i + 1];
    auto number = [&v](auto& out) {
      const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
      // The whole value must be a number in range: "12x" stops at the x and is refused.
      return ec == std::errc() && p == v.data() + v.size();
    };
    bool ok = true;
    if (a == "--binary")
      c.binary = v;
    else if (a == "--data")
      c.data = v;
    else if (a == "--work")
      c.work = v;
    else if (a == "--keys")
      ok = number(c.keys);
    else if (a == "--seed")
      ok = number(c.seed);
    else if (a == "--jobs")
      ok = number(c.jobs) && c.jobs > 0;
    else
      ok = false;
    if (!ok) {
      std::fprintf(stderr, "heshbon_monkey: bad option %s %s\n", argv[i], argv[i + 1]);
      return 2;
    }
  }
  if (c.binary.empty() || c.data.empty() || argc % 2 == 0) {
    std::fprintf(stderr,
                 "usage: heshbon_monkey --binary PATH --data DIR [--keys N] [--seed S] [--jobs J] [--work DIR]\n");
    return 2;
  }
  fs::create_directories(c.work);
  make_folders(c);

  std::atomic<std::uint64_t> keys_given{0}, keys_read{0}, sessions{0}, next{0};
  std::atomic<int> failures{0};
  std::mutex print;
  std::array<std::atomic<int>, 256> codes{};
  auto worker = [&] {
    for (;;) {
      const std::uint64_t index = next++;
      // The limits are tested only between sessions, so sessions already running finish and the
      // total may exceed the keys asked for. After a failure no new session starts.
      if (keys_read.load() >= c.keys || failures.load() > 0) return;
      // The generator depends on the seed and index alone, not on the thread, so a session's
      // script and options can be repeated. Adding or moving a draw changes everything drawn after
      // it.
      std::mt19937_64 rng(c.seed * 1000003u + index);
      const fs::path dir = c.work / ("session-" + std::to_string(index));
      fs::remove_all(dir);
      fs::create_directories(dir);
      // Frames before every key in one session of eight, with fewer keys.
      const bool frames = index % 8 == 7;
      const std::uint64_t want = frames ? 300 : 1000 + rng() % 5000;
      std::string script;
      const std::uint64_t n = make_script(rng, want, index % 2 ? '1' : '2', script);
      // The temporary stream closes at the end of this statement, so the script is fully written
      // before the child opens it.
      std::ofstream(dir / "keys.txt") << script;
      static const char* const kCards[] = {"220,7", "none", "240,5,nofm", "220,0", "260,2"};
      // Halving the index gives each folder two neighbouring sessions, one per sound mode: 0 and 1
      // use the first folder, 2 and 3 the second, and twelve sessions cover all six.
      std::vector<std::string> args = {c.binary.string(), "--headless",
                                       "--data",          folder(c, static_cast<int>(index / 2 % kFolders)).string(),
                                       "--keys-file",     (dir / "keys.txt").string(),
                                       "--events",        (dir / "events.jsonl").string(),
                                       "--card",          kCards[rng() % 5],
                                       "--max-seconds",   "36000"};
      if (frames) args.insert(args.end(), {"--frames", (dir / "frames").string()});
      if (rng() % 4 == 0) args.emplace_back("/S");
      const int code = run(args, dir / "stderr");
      std::uint64_t read = 0;
      const std::string wrong = code < 0 ? "could not run " + c.binary.string() : check(code, dir, frames, read);
      keys_given += n;
      ++sessions;
      if (code >= 0 && code < 256) ++codes[static_cast<std::size_t>(code)];
      keys_read += read;
      if (!wrong.empty()) {
        ++failures;
        const fs::path kept = c.work / ("failed-" + std::to_string(index));
        // Renaming onto a folder with files in it fails, so one left by an earlier run in the same
        // work folder is removed first.
        fs::remove_all(kept);
        fs::rename(dir, kept);
        const std::lock_guard lock(print);
        std::fprintf(stderr, "heshbon_monkey: session %llu failed: %s\n  files in %s\n",
                     static_cast<unsigned long long>(index), wrong.c_str(), kept.c_str());
      } else {
        fs::remove_all(dir);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < c.jobs; ++j) threads.emplace_back(worker);
  for (auto& t : threads) t.join();

  std::string by_code;
  for (std::size_t k = 0; k < codes.size(); ++k)
    if (codes[k] > 0) by_code += " " + std::to_string(k) + ":" + std::to_string(codes[k].load());
  std::printf("heshbon_monkey: %llu sessions, %llu keys given, %llu keys read, exit codes%s\n",
              static_cast<unsigned long long>(sessions.load()), static_cast<unsigned long long>(keys_given.load()),
              static_cast<unsigned long long>(keys_read.load()), by_code.c_str());
  // After a failure the data folders stay as well, so the kept session can be run again on the
  // same files.
  if (failures == 0) fs::remove_all(c.work);
  return failures == 0 ? 0 : 1;
}
