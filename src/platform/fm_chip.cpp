#include "platform/fm_chip.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/audio.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace heshbon::platform {

namespace {

std::atomic<bool> g_skip_silence{true};

// The emulation's state machine for an envelope that has finished its release.
constexpr std::uint8_t kEnvelopeOff = 0;
constexpr Bit8u kRhythmMode = 0x20;
// The chip's output level in tenths: the tune then sounds as loud (RMS) as the speaker's
// tones and the voice clips.
constexpr std::int32_t kOutputGain = 17;

// Frequency multipliers (times two) of the operators' MULT field.
constexpr std::uint32_t kMult[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// A silent chip is one whose every operator's envelope is off and whose rhythm section
// is not in use: its operators then output only the sign of their waveform (0 or -1),
// and nothing but a register write can change that.
bool silent(const opl3_chip& chip) {
  if ((chip.rhy & kRhythmMode) != 0 || chip.newm != 0) return false;
  for (const opl3_slot& s : chip.slot)
    if (s.eg_gen != kEnvelopeOff || s.key != 0) return false;
  return true;
}

// The phase step of one operator for one sample at the given vibrato position, as the
// emulation's phase generator computes it.
std::uint32_t phase_step(const opl3_slot& slot, std::uint8_t vibpos, std::uint8_t vibshift) {
  Bit16u f_num = slot.channel->f_num;
  if (slot.reg_vib) {
    auto range = static_cast<Bit8s>((f_num >> 7) & 7);
    if (!(vibpos & 3))
      range = 0;
    else if (vibpos & 1)
      range = static_cast<Bit8s>(range >> 1);
    range = static_cast<Bit8s>(range >> vibshift);
    if (vibpos & 4) range = static_cast<Bit8s>(-range);
    f_num = static_cast<Bit16u>(f_num + range);
  }
  const std::uint32_t base = (static_cast<std::uint32_t>(f_num) << slot.channel->block) >> 1;
  return (base * kMult[slot.reg_mult]) >> 1;
}

// The output of an operator whose envelope is fully attenuated: the waveform's sign.
Bit16s silent_output(const opl3_slot& slot, Bit16u phase) {
  const unsigned wf = slot.reg_wf;
  if (((phase & 0x200) && (wf == 1 || wf == 4 || wf == 5)) || ((phase & 0x100) && wf == 3)) return 0;
  bool negative = false;
  if (wf == 0 || wf == 6 || wf == 7) negative = (phase & 0x200) != 0;
  if (wf == 4) negative = (phase & 0x100) != 0;
  return negative ? Bit16s{-1} : Bit16s{0};
}

void feedback(opl3_slot& slot) {
  if (slot.channel->fb != 0)
    slot.fbmod = static_cast<Bit16s>((slot.prout + slot.out) >> (9 - slot.channel->fb));
  else
    slot.fbmod = 0;
  slot.prout = slot.out;
}

Bit32s channel_sum(const opl3_chip& chip, bool right) {
  Bit32s sum = 0;
  for (const opl3_channel& ch : chip.channel) {
    Bit16s acc = 0;
    for (const Bit16s* o : ch.out) acc = static_cast<Bit16s>(acc + *o);
    sum += static_cast<Bit16s>(acc & (right ? ch.chb : ch.cha));
  }
  return sum;
}

Bit16s clip(Bit32s v) { return static_cast<Bit16s>(std::clamp<Bit32s>(v, -32768, 32767)); }

// Moves the chip's free-running counters on by n of its own samples (the timer, the
// tremolo and vibrato positions, the noise generator, every operator's phase).
void advance_counters(opl3_chip& chip, std::uint64_t n) {
  std::uint32_t t = chip.timer;
  for (std::uint64_t left = n; left > 0;) {
    // The vibrato position changes after the sample whose timer ends in 3FFh.
    const std::uint64_t run = std::min<std::uint64_t>(left, 1024 - (t & 0x3ff));
    for (opl3_slot& s : chip.slot) s.pg_phase += static_cast<Bit32u>(phase_step(s, chip.vibpos, chip.vibshift) * run);
    const auto steps = static_cast<std::uint32_t>(((t + run) >> 6) - (t >> 6));
    chip.tremolopos = static_cast<Bit8u>((chip.tremolopos + steps) % 210);
    if (((t + run - 1) & 0x3ff) == 0x3ff) chip.vibpos = (chip.vibpos + 1) & 7;
    t = static_cast<std::uint32_t>((t + run) & 0xffff);
    left -= run;
  }
  chip.timer = static_cast<Bit16u>(t);
  if (n > 0)
    chip.tremolo =
        static_cast<Bit8u>((chip.tremolopos < 105 ? chip.tremolopos : 210 - chip.tremolopos) >> chip.tremoloshift);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (chip.noise & 1) chip.noise ^= 0x800302;
    chip.noise >>= 1;
  }
  chip.writebuf_samplecnt += n;
}

// One sample of a silent chip, computed the way the emulation computes it (operators in
// the same order, each output mix taken at the same point), so that the operators'
// outputs, their feedback and the resampler's two held samples come out as the full
// emulation leaves them. The envelope outputs are left alone: the emulation computes
// them afresh before it uses them.
void silent_sample(opl3_chip& chip) {
  const Bit16s right = clip(chip.mixbuff[1]);
  for (int i = 0; i < 36; ++i) {
    opl3_slot& s = chip.slot[i];
    feedback(s);
    s.pg_phase += phase_step(s, chip.vibpos, chip.vibshift);
    s.out = silent_output(s, static_cast<Bit16u>((s.pg_phase >> 9) + *s.mod));
    if (i == 14) chip.mixbuff[0] = channel_sum(chip, false);
    if (i == 32) chip.mixbuff[1] = channel_sum(chip, true);
  }
  // The operators 15 to 17 are mixed into the left output before they run.
  chip.oldsamples[0] = chip.samples[0];
  chip.oldsamples[1] = chip.samples[1];
  chip.samples[0] = clip(chip.mixbuff[0]);
  chip.samples[1] = right;
}

// The samples the emulation runs in the last steps of a skip, so that the operators'
// outputs and the resampler's held samples are those of the full emulation.
constexpr std::uint64_t kSettleSamples = 3;

}  // namespace

// The chip is the OPL3 emulation in its compatibility mode (the second register bank
// is never written), which is the two-operator chip the card carries.
struct FmChip::Impl {
  opl3_chip chip;

  // Skips n output samples of a silent chip.
  void skip(std::size_t n) {
    std::uint64_t own = 0;  // the chip's own samples (at 49716 Hz) in these n
    for (std::size_t i = 0; i < n; ++i) {
      while (chip.samplecnt >= chip.rateratio) {
        ++own;
        chip.samplecnt -= chip.rateratio;
      }
      chip.samplecnt += 1 << 10;
    }
    const std::uint64_t settle = std::min(own, kSettleSamples);
    advance_counters(chip, own - settle);
    for (std::uint64_t i = 0; i < settle; ++i) {
      silent_sample(chip);
      // The counters step after the sample, as in the emulation.
      if ((chip.timer & 0x3f) == 0x3f) chip.tremolopos = static_cast<Bit8u>((chip.tremolopos + 1) % 210);
      chip.tremolo =
          static_cast<Bit8u>((chip.tremolopos < 105 ? chip.tremolopos : 210 - chip.tremolopos) >> chip.tremoloshift);
      if ((chip.timer & 0x3ff) == 0x3ff) chip.vibpos = (chip.vibpos + 1) & 7;
      ++chip.timer;
      if (chip.noise & 1) chip.noise ^= 0x800302;
      chip.noise >>= 1;
      ++chip.writebuf_samplecnt;
    }
  }
};

FmChip::FmChip() : impl_(std::make_unique<Impl>()) { reset(); }

FmChip::~FmChip() = default;

void FmChip::set_skip_silence(bool skip) { g_skip_silence.store(skip); }

bool FmChip::silent() const { return heshbon::platform::silent(impl_->chip); }

void FmChip::reset() {
  std::memset(&impl_->chip, 0, sizeof impl_->chip);
  OPL3_Reset(&impl_->chip, kSampleRate);
}

void FmChip::write(std::uint8_t reg, std::uint8_t value) {
  // Unbuffered: the write lands exactly between two samples.
  OPL3_WriteReg(&impl_->chip, reg, value);
}

void FmChip::produce(std::int32_t* mix, std::size_t n) {
  if (mix == nullptr) return;
  opl3_chip& chip = impl_->chip;
  const bool skipping = g_skip_silence.load(std::memory_order_relaxed);
  Bit16s frame[2];
  for (std::size_t i = 0; i < n; ++i) {
    if (skipping && heshbon::platform::silent(chip)) {
      impl_->skip(n - i);
      return;
    }
    OPL3_GenerateResampled(&chip, frame);
    // Both outputs carry the same signal in compatibility mode. A silent chip's
    // operators leave only their signs (a few LSB); its output is zero.
    if (!heshbon::platform::silent(chip)) mix[i] += frame[0] * kOutputGain / 10;
  }
}

}  // namespace heshbon::platform
