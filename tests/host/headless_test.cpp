// The whole program in the headless host: start-up, title, main menu and the host's own
// rules (frames, events, script end, time limit, options).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>

#include "support/run_heshbon.h"
#include "support/test_machine.h"

namespace heshbon::test {
namespace {

namespace fs = std::filesystem;

// A data directory with picture N in colour N % 15 + 1, so cells tell which file they show.
void write_pictures(const TempDir& dir) {
  for (int n = 1; n <= 36; ++n)
    dir.write("pc" + std::to_string(n) + ".dat", solid_picture(static_cast<std::uint8_t>(n % 15 + 1)));
}

std::uint8_t at(const std::vector<std::uint8_t>& frame, int x, int y) {
  return frame[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)];
}

std::vector<std::string> with(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> out;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
               [&](const std::string& l) { return l.find(part) != std::string::npos; });
  return out;
}

// An event line without its time: {"ev":...}. The sound card's checks take a little
// machine time of their own, so the tests below look at what happens, in order.
std::string untimed(const std::string& line) {
  const auto ev = line.find("\"ev\"");
  return ev == std::string::npos ? line : "{" + line.substr(ev);
}
std::vector<std::string> untimed(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(untimed(l));
  return out;
}

TEST(Headless, StartsWithTheSoundMenuThenTitleThenMainMenuAndEndsOnEsc) {
  TempDir data, out;
  write_pictures(data);
  const auto r = run_heshbon({"--headless", "--data", data.path().string(), "--keys", "2 <Esc>", "--frames",
                              (out.path() / "f").string(), "--snap", "100", "--events", (out.path() / "ev").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  // Frame 1: the sound-mode menu, light magenta texts on black.
  const auto menu = read_frame(out.path() / "f" / "0001.png");
  int magenta = 0;
  for (auto p : menu) magenta += p == 13;
  EXPECT_GT(magenta, 500);
  EXPECT_EQ(std::count_if(menu.begin(), menu.end(), [](auto p) { return p != 0 && p != 13; }), 0);

  // During the title: the yellow band, 20 pictures, the logo strip.
  const auto title = read_frame(out.path() / "f" / "t100.png");
  EXPECT_EQ(at(title, 5, 95), 14);
  EXPECT_EQ(at(title, 5, 229), 14);
  EXPECT_EQ(at(title, 5, 230), 0);
  EXPECT_EQ(at(title, 5, 320), 15);   // white frame
  EXPECT_EQ(at(title, 60, 330), 12);  // light red frame
  EXPECT_EQ(at(title, 120, 340), 0);  // black panel

  // Frame 2: the main menu with its yellow bar and the blue title on it.
  const auto main = read_frame(out.path() / "f" / "0002.png");
  EXPECT_EQ(at(main, 0, 0), 14);
  EXPECT_EQ(at(main, 639, 80), 14);
  EXPECT_EQ(at(main, 0, 81), 0);
  EXPECT_GT(std::count(main.begin(), main.begin() + 81 * 640, 1), 300);
  EXPECT_EQ(at(main, 5, 320), 15);

  const auto events = untimed(read_lines(out.path() / "ev"));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), R"({"ev":"exit","code":0})");
  EXPECT_NE(events[events.size() - 2].find(R"("ev":"graph","op":"close")"), std::string::npos);
  const auto opens = with(events, R"("ev":"open")");
  EXPECT_EQ(opens.size(), 20u);
  EXPECT_EQ(with(events, R"("ev":"delay")"),
            (std::vector<std::string>{R"({"ev":"delay","ms":1200})", R"({"ev":"delay","ms":300})"}));
  // Every open comes before the first main-menu key (code 27).
  const auto esc = std::find(events.begin(), events.end(), R"({"ev":"key","code":27})");
  ASSERT_NE(esc, events.end());
  EXPECT_EQ(with({events.begin(), esc}, R"("ev":"open")").size(), 20u);
}

TEST(Headless, TwoRunsGiveTheSameMosaicFramesAndEvents) {
  TempDir data, a, b;
  write_pictures(data);
  for (const TempDir* o : {&a, &b}) {
    const auto r = run_heshbon({"--headless", "--data", data.path().string(), "--keys", "2 <Esc>", "--frames",
                                (o->path() / "f").string(), "--snap", "100", "--events", (o->path() / "ev").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  EXPECT_EQ(read_lines(a.path() / "ev"), read_lines(b.path() / "ev"));
  EXPECT_EQ(read_frame(a.path() / "f" / "t100.png"), read_frame(b.path() / "f" / "t100.png"));
}

TEST(Headless, AMissingPictureRepeatsTheCellDrawnBeforeIt) {
  TempDir data, out;
  write_pictures(data);
  // The mosaic's third file is pc31.dat (the generator's fixed start); without it the
  // cell repeats the second one, the lower cell of column 0.
  fs::remove(data.path() / "pc31.dat");
  const auto r = run_heshbon({"--headless", "--data", data.path().string(), "--keys", "2 <Esc>", "--frames",
                              (out.path() / "f").string(), "--snap", "100", "--events", (out.path() / "ev").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto opens = with(read_lines(out.path() / "ev"), R"("ev":"open")");
  ASSERT_EQ(opens.size(), 20u);
  EXPECT_NE(opens[2].find(R"("file":"pc31.dat","ok":false)"), std::string::npos) << opens[2];
  const auto title = read_frame(out.path() / "f" / "t100.png");
  EXPECT_EQ(at(title, 63 + 10, 20 + 10), at(title, 10, 239 + 10));
  EXPECT_EQ(at(title, 10, 239 + 10), 2 % 15 + 1);
}

TEST(Headless, AShortPictureFileStopsWithRunTimeError100) {
  TempDir data, out;
  write_pictures(data);
  auto bytes = solid_picture(3);
  bytes.resize(2047);
  data.write("pc2.dat", bytes);
  const auto r = run_heshbon(
      {"--headless", "--data", data.path().string(), "--keys", "2 <Esc>", "--events", (out.path() / "ev").string()});
  EXPECT_EQ(r.exit_code, 100);
  EXPECT_NE(r.err.find("pc2.dat"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("100"), std::string::npos) << r.err;
  const auto events = read_lines(out.path() / "ev");
  EXPECT_EQ(with(events, R"("ev":"runtime_error","code":100,"file":"pc2.dat")").size(), 1u);
  EXPECT_NE(events.back().find(R"("ev":"exit","code":100)"), std::string::npos);
}

TEST(Headless, TheRunEndsWhenTheScriptIsUsedUpOrTimeRunsOut) {
  TempDir data;
  const auto used_up = run_heshbon({"--headless", "--data", data.path().string(), "--keys", "2"});
  EXPECT_EQ(used_up.exit_code, 3);
  EXPECT_NE(used_up.err.find("script"), std::string::npos);
  const auto waits =
      run_heshbon({"--headless", "--data", data.path().string(), "--keys", "2 +5000 <Esc>", "--max-seconds", "2"});
  EXPECT_EQ(waits.exit_code, 4);
}

TEST(Headless, TypeAheadKeysWaitInTheBufferForTheNextRead) {
  TempDir data, out;
  // Both keys typed at once, before the program reads: the second is taken by the main menu.
  const auto r = run_heshbon(
      {"--headless", "--data", data.path().string(), "--keys", "~2 ~<Esc>", "--events", (out.path() / "ev").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(untimed(with(read_lines(out.path() / "ev"), R"("ev":"key")")),
            (std::vector<std::string>{R"({"ev":"key","code":50})", R"({"ev":"key","code":27})"}));
}

// The samples of a headless run's WAV file.
std::vector<std::int16_t> wav_samples(const std::vector<std::string>& extra) {
  TempDir dir;
  const fs::path wav = dir.path() / "out.wav";
  std::vector<std::string> args = {"--headless", "--keys", "2 +3000 <Esc>", "--wav", wav.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  EXPECT_EQ(run_heshbon(args).exit_code, 0);
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::int16_t> out;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                            (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
  return out;
}

double rms(const std::vector<std::int16_t>& s) {
  double sum = 0;
  for (const std::int16_t v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

TEST(Options, VolumeScalesTheSoundAndMuteSilencesIt) {
  const auto full = wav_samples({});
  const auto half = wav_samples({"--volume", "50"});
  const auto muted = wav_samples({"--mute"});
  ASSERT_GT(rms(full), 500.0);  // the title tune
  ASSERT_EQ(half.size(), full.size());
  EXPECT_NEAR(rms(half) / rms(full), 0.5, 0.01);
  ASSERT_EQ(muted.size(), full.size());
  EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](std::int16_t v) { return v == 0; }));
}

TEST(Options, HelpVersionAndBadOptions) {
  for (const char* help_option : {"--help", "-h"}) {
    const auto help = run_heshbon({help_option});
    EXPECT_EQ(help.exit_code, 0) << help_option;
    EXPECT_NE(help.out.find("--headless"), std::string::npos) << help_option;
  }
  for (const char* version_option : {"--version", "-V"}) {
    const auto version = run_heshbon({version_option});
    EXPECT_EQ(version.exit_code, 0) << version_option;
    EXPECT_EQ(version.out.rfind("heshbon ", 0), 0u) << version_option;
  }
  // Each refused with one line on standard error; a flag given a value is refused, not
  // taken as the flag (--headless=no would otherwise start a headless run).
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--bogus"},
                                              {"-v"},
                                              {"-x", "/S"},
                                              {"--headless=no", "--keys", "2 <Esc>"},
                                              {"--fullscreen=yes"},
                                              {"--help=1"},
                                              {"--headless", "--keys", "<Nope>"},
                                              {"--headless", "--data", "/no/such/dir"},
                                              {"--keys", "2"},
                                              {"--headless", "--max-seconds", "x"},
                                              // Times past 10 days would wrap the sample counter.
                                              {"--headless", "--max-seconds", "864001"},
                                              {"--headless", "--max-seconds", "384307168202283"},
                                              {"--headless", "--keys", "2 +384307168202282326 <Esc>"},
                                              {"--headless", "--frames", "f", "--snap", "384307168202282326"},
                                              {"--headless", "--keys-file", "/"},
                                              {"--headless", "--volume", "101"},
                                              {"--volume", "loud"},
                                              {"--mute=yes"}}) {
    const auto r = run_heshbon(bad);
    EXPECT_EQ(r.exit_code, 2) << bad.back();
    ASSERT_FALSE(r.err.empty()) << bad.back();
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.out, "") << bad.back();
  }
  EXPECT_NE(run_heshbon({"--headless", "--keys-file", "/"}).err.find("cannot read the key script /: Is a directory"),
            std::string::npos);
  // After a lone --, words with a dash are the program's own.
  TempDir data;
  EXPECT_EQ(run_heshbon({"--headless", "--data", data.path().string(), "--keys", "2 <Esc>", "--", "-v"}).exit_code, 0);
}

// Runs heshbon with its files limited to max_bytes, so writes past it fail (EFBIG).
RunResult run_heshbon_limited(int max_bytes, const std::vector<std::string>& args) {
  std::string line = "trap '' XFSZ; ulimit -f " + std::to_string(max_bytes / 512) + "; exec";
  std::vector<std::string> wrapped = {"-c", line + " \"$0\" \"$@\"", HESHBON_BINARY};
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  return run_program("/bin/sh", wrapped);
}

TEST(Headless, AnOutputThatCannotBeWrittenFailsTheRunWithOneLineAndLeavesNoPartialFile) {
  TempDir data, out;
  const auto p = [&](const char* name) { return (out.path() / name).string(); };
  const std::vector<std::string> run = {"--headless", "--data", data.path().string(), "--keys", "2 <Esc>"};
  auto with_args = [&](std::vector<std::string> more) {
    std::vector<std::string> a = run;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  struct Case {
    std::vector<std::string> args;
    int max_bytes;  // 0: no limit
    std::string says;
  };
  const Case cases[] = {
      {with_args({"--events", "/dev/full"}), 0, "cannot write the events file /dev/full: No space left on device"},
      {with_args({"--events", p("ev")}), 512, "cannot write the events file " + p("ev") + ": File too large"},
      {with_args({"--wav", p("s.wav")}), 512, "cannot write the sound file " + p("s.wav") + ": File too large"},
      {with_args({"--frames", p("fr")}), 512, ": cannot write (File too large)"},
      {with_args({"--frames", "/proc/no/frames"}), 0, "cannot make the frames directory /proc/no/frames: No such file"},
      {with_args({"--events", p("same"), "--wav", out.path().string() + "/./same"}), 0,
       "--events and --wav name the same file"},
  };
  for (const Case& c : cases) {
    const RunResult r = c.max_bytes ? run_heshbon_limited(c.max_bytes, c.args) : run_heshbon(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // Nothing is left under a final name, nor any temporary file.
  for (const auto& e : fs::recursive_directory_iterator(out.path())) EXPECT_TRUE(e.is_directory()) << e.path();
}

// A key file is read only when it is a regular file of at most 16 MiB: a device or a pipe
// (which would be read without end, or wait for a writer) and a larger file are refused
// with one line before anything runs.
TEST(Headless, AKeyFileIsARegularFileOfAtMost16MiB) {
  TempDir dir, data;
  const fs::path fifo = dir.path() / "fifo", big = dir.path() / "big", full = dir.path() / "full";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Exactly the limit is read; one byte more is refused.
  std::string script = "2 <Esc>";
  script.resize(std::size_t{16} << 20, ' ');
  std::ofstream(full, std::ios::binary) << script;
  std::ofstream(big, std::ios::binary) << script << ' ';
  EXPECT_EQ(run_heshbon({"--headless", "--data", data.path().string(), "--keys-file", full.string()}).exit_code, 0);
  struct Case {
    fs::path file;
    std::string says;
  };
  for (const Case& c : {Case{"/dev/zero", "/dev/zero: not a regular file"}, Case{fifo, ": not a regular file"},
                        Case{big, ": larger than 16 MiB"}}) {
    const fs::path events = dir.path() / "events";
    const auto r = run_heshbon(
        {"--headless", "--data", data.path().string(), "--keys-file", c.file.string(), "--events", events.string()});
    EXPECT_EQ(r.exit_code, 2) << c.file;
    EXPECT_NE(r.err.find("cannot read the key script " + c.file.string() + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(events)) << c.file;
  }
}

// A script longer than the pieces a key file is read in gives the same run from a file as
// from the command line.
TEST(Headless, ALongKeyFileTypesTheSameKeysAsTheSameScriptGivenInline) {
  TempDir dir, data;
  std::string keys = "2 <Space> 3 2 1";
  for (int i = 0; i < 5000; ++i)
    keys += " " + std::to_string(i % 10) + (i % 3 ? " <Enter>\n<Enter>" : " <Enter>\t+20 <Enter>");
  keys += " <Esc> <Esc> <Esc>";
  ASSERT_GT(keys.size(), std::size_t{65536});
  std::ofstream(dir.path() / "keys") << keys;
  const auto run = [&](const std::string& option, const std::string& value, const std::string& events) {
    return run_heshbon({"--headless", "--data", data.path().string(), option, value, "--events",
                        (dir.path() / events).string(), "--max-seconds", "36000"});
  };
  const auto inline_run = run("--keys", keys, "inline");
  const auto file_run = run("--keys-file", (dir.path() / "keys").string(), "file");
  EXPECT_EQ(file_run.exit_code, inline_run.exit_code);
  EXPECT_EQ(file_run.err, inline_run.err);
  const auto events = read_lines(dir.path() / "file");
  EXPECT_GT(with(events, R"("ev":"key")").size(), std::size_t{10000});
  EXPECT_EQ(events, read_lines(dir.path() / "inline"));
}

// A run ended by SIGTERM or SIGINT in the middle of writing its outputs removes their
// temporary files, leaves nothing under the outputs' names and ends by that signal.
TEST(Headless, ARunStoppedByASignalLeavesNoTemporaryFile) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    TempDir data, out;
    const fs::path events = out.path() / "events", wav = out.path() / "sound.wav", frames = out.path() / "frames";
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, out.path().c_str(), IN_MODIFY), 0);
    const std::vector<std::string> args = {HESHBON_BINARY, "--headless",         "--data",        data.path().string(),
                                           "--keys",       "2 +864000000 <Esc>", "--max-seconds", "864000",
                                           "--events",     events.string(),      "--wav",         wav.string(),
                                           "--frames",     frames.string()};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The signals as a fresh process has them, and the files capped should it never stop.
      ::signal(SIGTERM, SIG_DFL);
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit cap{rlim_t{64} << 20, rlim_t{64} << 20};
      ::setrlimit(RLIMIT_FSIZE, &cap);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // Until the sound file has been written to: the run is under way in its ten-day wait.
    bool writing = false;
    alignas(inotify_event) char buf[4096];
    while (!writing) {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 60000) != 1) break;
      const ssize_t n = ::read(watch, buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0 && std::string(e->name).rfind("sound.wav.tmp", 0) == 0) writing = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    ::close(watch);
    EXPECT_TRUE(writing) << signal_number;
    ::kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    // Whole frames may stay; no temporary file, and no events or sound file.
    for (const auto& e : fs::recursive_directory_iterator(out.path())) {
      EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
      EXPECT_TRUE(e.is_directory() || e.path().parent_path() == frames) << e.path();
    }
  }
}

}  // namespace
}  // namespace heshbon::test
