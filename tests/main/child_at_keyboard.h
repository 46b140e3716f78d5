// A child at the keyboard, for the activity tests: a test host that looks at the screen
// and the registers whenever the program waits for a key, takes a while before each key,
// and either types keys from its queue or decides what to type from what it sees.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/headless/event_json.h"
#include "platform/cp862.h"
#include "platform/machine.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "program/registers.h"
#include "support/run_heshbon.h"
#include "support/test_machine.h"

namespace heshbon::test {

// Picture file n is one solid colour from 1 to 10, so that a cell shows which picture
// is drawn there and no picture has a colour the texts use (11 to 14).
inline std::uint8_t picture_colour(int n) { return static_cast<std::uint8_t>(1 + (n - 1) % 10); }

inline void write_pictures(const TempDir& dir) {
  for (int n = 1; n <= 36; ++n) dir.write("pc" + std::to_string(n) + ".dat", solid_picture(picture_colour(n)));
}

// The pixels a text covers when drawn at (0, 0) in the given size, drawn once on a
// scratch screen and kept.
inline const std::vector<std::pair<int, int>>& glyph_pixels(std::string_view text, int size) {
  static std::map<std::pair<std::string, int>, std::vector<std::pair<int, int>>> cache;
  auto [it, fresh] = cache.try_emplace({std::string(text), size});
  if (fresh) {
    auto scratch = std::make_unique<platform::Screen>();
    scratch->set_text_size(size);
    scratch->set_color(15);
    scratch->out_text(0, 0, text);
    for (int y = 0; y < platform::kScreenHeight; ++y)
      for (int x = 0; x < platform::kScreenWidth; ++x)
        if (scratch->pixel(x, y) != 0) it->second.emplace_back(x, y);
  }
  return it->second;
}

using Frame = std::vector<std::uint8_t>;  // 640x480 colour indices, row-major

inline std::uint8_t at(const Frame& f, int x, int y) {
  return f[static_cast<std::size_t>(y) * platform::kScreenWidth + static_cast<std::size_t>(x)];
}

// Every pixel of the text drawn at (x, y) in this size has the colour on the screen.
inline bool shows_text(const Frame& f, int x, int y, int size, std::string_view text, int colour) {
  const auto& px = glyph_pixels(text, size);
  if (px.empty()) return false;
  for (const auto& [dx, dy] : px) {
    const int sx = x + dx, sy = y + dy;
    if (sx >= platform::kScreenWidth || sy >= platform::kScreenHeight) return false;
    if (at(f, sx, sy) != colour) return false;
  }
  return true;
}

// No pixel of the rectangle has the colour.
inline bool colour_absent(const Frame& f, int x1, int y1, int x2, int y2, int colour) {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x)
      if (at(f, x, y) == colour) return false;
  return true;
}

// The picture grid rows that never meet a text line: rows 0 to 5 (y 0 to 378).
inline constexpr int kGridRows = 6;
inline constexpr int kGridColumns = 10;

// What the child sees and hears up to a moment the program waits for a key.
struct Wait {
  enum Phase { kSubMenu, kPrompt, kQuestion } phase = kQuestion;
  // Registers as the program left them.
  std::int16_t NMBR = 0, NMPC = 0, J1 = 0, J2 = 0, J33 = 0, SWP = 0;
  char CH = 0, CHN = 0, CHR = 0;
  std::uint32_t seed = 0;        // the random generator's state
  std::uint32_t clock_seed = 0;  // the state re-seeding from the clock gives as the key is typed
  // Since the previous wait: unit beeps of the counting display, GOOD's and BAD's tones.
  int beeps = 0, good_tones = 0, bad_tones = 0;
  // Centre colour of each picture cell in rows 0 to 5.
  std::array<std::array<std::uint8_t, kGridColumns>, kGridRows> cells{};
  std::shared_ptr<const Frame> frame;  // kept when the rig keeps frames

  // The cells of columns [from, from + width) show picture `colour` exactly as a run of n
  // pictures laid `width` a row from the top, and no other cell of the grid shows it.
  bool shows_run(int from, int width, int n, std::uint8_t colour, int columns_of_grid = kGridColumns) const {
    for (int r = 0; r < kGridRows; ++r)
      for (int c = 0; c < columns_of_grid; ++c) {
        const bool inside = c >= from && c < from + width;
        const bool expect = inside && r * width + (c - from) < n;
        if ((cells[r][c] == colour) != expect) return false;
      }
    return true;
  }
};

// Tells the speaker's sounds apart: a counting beep is 240 Hz followed at once by 440 Hz;
// GOOD's tones are 204 to 256 Hz and BAD's 404 to 456 Hz, each followed by silence.
struct ToneCounter {
  int beeps = 0, good = 0, bad = 0;
  void feed(int hz) {
    if (hz == 440 && last_ == 240) {
      ++beeps;
      last_ = -1;
      return;
    }
    if (hz == 0 && last_ % 4 == 0) {
      if (last_ >= 204 && last_ <= 256) ++good;
      if (last_ >= 404 && last_ <= 456) ++bad;
    }
    last_ = hz;
  }

 private:
  int last_ = -1;
};

class ChildHost : public TestHost {
 public:
  // Called when the program waits and no key is queued: push the keys to type.
  std::function<void(ChildHost&, const Wait&)> decide;
  // Recognises the sub-menu of the activity under test on the screen.
  std::function<bool(const Frame&)> is_sub_menu;
  unsigned think_ms = 250;  // the child's pause before each key
  // A child is not a metronome: up to this much more, varying from key to key (the same
  // way in every run).
  unsigned think_spread_ms = 0;
  bool keep_frames = false;
  // Called at every wait with the screen as it is then, for checks on every turn of a
  // long run without keeping its frames.
  std::function<void(const Wait&, const Frame&)> inspect;
  std::vector<Wait> waits;

  void wait_for_key() override {
    const unsigned spread = think_spread_ms == 0 ? 0 : static_cast<unsigned>(pace_() % (think_spread_ms + 1));
    sleep_until(t + platform::ms_to_samples(think_ms + spread));
    observe();
    TestHost::wait_for_key();
  }

  void key_test_failed() override {
    // A polling loop: the first failed test after a key counts as a wait.
    if (keys_read_ != keys_at_last_wait_) observe();
    TestHost::key_test_failed();
  }

  // The answers the program reported, each with the number of waits seen before it: the
  // wait after the answer, waits[waits_before], has the answer's feedback tones.
  struct Reported {
    AnswerReport answer;
    std::size_t waits_before;
  };
  std::vector<Reported> answers;
  void answer(const AnswerReport& a) override { answers.push_back({a, waits.size()}); }

  void emit(const platform::Event& e) override {
    if (e.kind() == platform::EventKind::kKey) ++keys_read_;
    if (e.kind() == platform::EventKind::kSpeaker) {
      const std::string f = host::event_fields(e);  // ,"hz":N
      tones_.feed(std::stoi(f.substr(f.find(':') + 1)));
    }
  }

 private:
  void observe() {
    keys_at_last_wait_ = keys_read_;
    Wait w;
    w.NMBR = NMBR, w.NMPC = NMPC, w.J1 = J1, w.J2 = J2, w.J33 = J33, w.SWP = SWP;
    w.CH = CH, w.CHN = CHN, w.CHR = CHR;
    w.seed = RandSeed();
    Randomize();
    w.clock_seed = RandSeed();
    RandSeed() = w.seed;
    w.beeps = std::exchange(tones_.beeps, 0);
    w.good_tones = std::exchange(tones_.good, 0);
    w.bad_tones = std::exchange(tones_.bad, 0);
    const platform::Screen& s = machine->screen();
    for (int r = 0; r < kGridRows; ++r)
      for (int c = 0; c < kGridColumns; ++c) w.cells[r][c] = s.pixel(63 * c + 32, 63 * r + 32);
    // One snapshot buffer for the whole run: long runs observe thousands of screens.
    if (!snapshot_) {
      snapshot_ = std::make_unique<platform::Pixels>();
      frame_.resize(snapshot_->size());
    }
    s.snapshot(*snapshot_);
    std::copy(snapshot_->begin(), snapshot_->end(), frame_.begin());
    const Frame& f = frame_;
    if (shows_text(f, 30, 460, 1, "Esc-האיציל ךשמהל-ENTER שקה"_h, 11))
      w.phase = Wait::kPrompt;
    else if (is_sub_menu && is_sub_menu(f))
      w.phase = Wait::kSubMenu;
    if (keep_frames) w.frame = std::make_shared<const Frame>(f);
    if (inspect) inspect(w, f);
    waits.push_back(w);
    if (keys.empty() && decide) decide(*this, waits.back());
  }

  std::unique_ptr<platform::Pixels> snapshot_;
  Frame frame_;
  std::minstd_rand pace_{1};
  int keys_read_ = 0;
  int keys_at_last_wait_ = -1;
  ToneCounter tones_;
};

// The machine with the child at its keyboard and the 36 picture files.
struct ChildRig {
  TempDir dir;
  ChildHost host;
  platform::Machine machine;
  platform::MachineScope scope;

  // start_ticks: the BIOS clock at start, so that re-seeding gives a state other than 0.
  explicit ChildRig(std::uint32_t start_ticks = 400000)
      : machine(host, platform::MachineConfig{(write_pictures(dir), dir.path()), {}, start_ticks}), scope(machine) {
    host.machine = &machine;
    // Registers as the main menu leaves them, whatever earlier tests left.
    VOICE_PRESENT = false;
    SWRM = '3';
    SWP = 1;
    CH = '1';
    CHR = '1';
  }

  void type(const std::string& keys) { host.type(keys); }

  // Runs the activity; fails the test when it still waits for a key after the last one.
  void run(void (*activity)()) {
    try {
      activity();
    } catch (const platform::HostStop&) {
      ADD_FAILURE() << "the activity waits for a key after the last one typed (" << host.waits.size() << " waits)";
    }
  }
};

// The state n draws on from `seed` leave the random generator in.
inline std::uint32_t after_draws(std::uint32_t seed, int n) {
  const std::uint32_t saved = RandSeed();
  RandSeed() = seed;
  for (int i = 0; i < n; ++i) Random(1);
  const std::uint32_t out = RandSeed();
  RandSeed() = saved;
  return out;
}

// One headless run of the whole program with a key script; the frames before each key
// (NNNN.png, from 1) and the speaker's sounds are kept.
struct HeadlessRun {
  int exit_code = -1;
  std::string err;
  std::filesystem::path frames;
  ToneCounter tones;
  int keys_read = 0;

  Frame frame(int n) const {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.png", n);
    Frame f = read_frame(frames / name);
    f.resize(static_cast<std::size_t>(platform::kScreenWidth) * platform::kScreenHeight);
    return f;
  }
};

inline HeadlessRun run_headless(const TempDir& data, const TempDir& out, const std::string& script) {
  HeadlessRun r;
  r.frames = out.path() / "frames";
  const std::filesystem::path events = out.path() / "events.jsonl";
  const RunResult run = run_heshbon({"--headless", "--data", data.path().string(), "--keys", script, "--frames",
                                     r.frames.string(), "--events", events.string()});
  r.exit_code = run.exit_code;
  r.err = run.err;
  for (const std::string& line : read_lines(events)) {
    if (line.find("\"ev\":\"key\"") != std::string::npos) ++r.keys_read;
    if (line.find("\"ev\":\"speaker\"") != std::string::npos)
      r.tones.feed(std::stoi(line.substr(line.find("\"hz\":") + 5)));
  }
  return r;
}

// The value Random(n) gives after `skip` draws from `seed`.
inline int draw_after(std::uint32_t seed, int skip, int n) {
  const std::uint32_t saved = RandSeed();
  RandSeed() = after_draws(seed, skip);
  const int out = Random(n);
  RandSeed() = saved;
  return out;
}

}  // namespace heshbon::test
