// The browser page's sound as its audio worklet makes it (see synth.cpp): the machine's
// speaker and sound card with their own copies of the commands the page's machine
// applied, mixed and passed through the output stage as Machine::render and the page's
// output do.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "host/web/sound_commands.h"
#include "platform/audio.h"
#include "platform/bus.h"
#include "platform/output_stage.h"
#include "platform/sound_card.h"
#include "platform/speaker.h"

namespace heshbon::host {

namespace synth_detail {

using platform::AudioCommand;

// The card's side of the machine, as far as its sound needs one: its transfers read the
// copies of their bytes that came with their commands, so the DMA channel only counts.
class QuietBus final : public platform::DeviceBus {
 public:
  platform::DmaChannel& dma(int /*channel*/) override { return channel_; }
  std::uint64_t time_now() override { return 0; }
  void submit(AudioCommand /*command*/) override {}

 private:
  platform::DmaChannel channel_;
};

struct Pending {
  std::uint64_t at = 0;
  int source = 0;
  AudioCommand command;
  std::vector<std::uint8_t> bytes;  // what command.data pointed at, for a transfer
};

constexpr std::size_t kMaxRender = 1024;

}  // namespace synth_detail

class Synth {
 public:
  Synth() : card_(bus_, platform::CardConfig{}) {}

  double* event_space(std::size_t n) {
    events_.resize(n * kCommandWords);
    return events_.data();
  }
  std::uint8_t* byte_space(std::size_t n) {
    bytes_.resize(std::max<std::size_t>(n, 1));
    return bytes_.data();
  }

  void push(std::size_t n) {
    n = std::min(n, events_.size() / kCommandWords);
    std::size_t used = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double* w = &events_[i * kCommandWords];
      synth_detail::Pending p;
      p.at = std::max(static_cast<std::uint64_t>(std::max(w[0], 0.0)), start_);
      p.source = w[1] == 0 ? 0 : 1;
      p.command.op = static_cast<std::uint32_t>(w[2]);
      p.command.a = static_cast<std::uint32_t>(w[3]);
      p.command.b = static_cast<std::uint32_t>(w[4]);
      p.command.c = static_cast<std::uint32_t>(w[5]);
      if (p.source == 1) {
        const std::size_t size = platform::SoundCard::data_size(p.command);
        const std::size_t k = std::min(size, bytes_.size() - std::min(used, bytes_.size()));
        p.bytes.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(used),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(used + k));
        used += k;
        // A transfer plays only the bytes that came with it.
        if (size > 0) p.command.a = static_cast<std::uint32_t>(k);
      }
      queue_.push_back(std::move(p));
    }
  }

  // The next sample rendered is machine time `at`.
  // What came for earlier times (the state the sources were left in before the worklet
  // played) takes effect at once and does not count as late.
  void start(std::uint64_t at) { position_ = start_ = at; }

  float* render(std::size_t n) {
    n = std::min(n, synth_detail::kMaxRender);
    std::array<std::int32_t, synth_detail::kMaxRender> mix{};
    std::size_t done = 0;
    while (done < n) {
      // Every command due at this sample (or before it, if it came late) first, as the
      // machine applies its commands before it produces the sample.
      while (!queue_.empty() && queue_.front().at <= position_) {
        if (queue_.front().at < position_) {
          ++late_;
          latest_ = std::max(latest_, position_ - queue_.front().at);
        }
        apply(queue_.front());
        queue_.pop_front();
      }
      std::size_t piece = n - done;
      if (!queue_.empty())
        piece = static_cast<std::size_t>(std::min<std::uint64_t>(piece, queue_.front().at - position_));
      speaker_.produce(mix.data() + done, piece);
      card_.produce(mix.data() + done, piece);
      done += piece;
      position_ += piece;
    }
    std::array<std::int16_t, synth_detail::kMaxRender> out{};
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(std::clamp(mix[i], -32768, 32767));
    output_.process(std::span<std::int16_t>(out.data(), n));
    bool zero = true;
    for (std::size_t i = 0; i < n; ++i) {
      samples_[i] = static_cast<float>(out[i]) / 32768.0f;
      zero = zero && out[i] == 0;
    }
    silent_ = zero && queue_.empty() && speaker_.silent() && card_.silent();
    return samples_.data();
  }

  bool silent() const { return silent_; }
  std::uint64_t late() const { return late_; }
  std::uint64_t latest() const { return latest_; }
  std::uint64_t position() const { return position_; }

 private:
  void apply(synth_detail::Pending& p) {
    if (p.source == 0) {
      p.command.target = &speaker_;
      speaker_.apply(p.command);
      return;
    }
    if (platform::SoundCard::data_size(p.command) > 0) {
      // The card reads the transfer's bytes while it plays them: they stay until the next.
      playing_ = std::move(p.bytes);
      p.command.data = playing_.data();
    }
    p.command.target = &card_;
    card_.apply(p.command);
  }

  synth_detail::QuietBus bus_;
  platform::Speaker speaker_;
  platform::SoundCard card_;
  platform::OutputStage output_;
  std::vector<double> events_;
  std::vector<std::uint8_t> bytes_;
  std::deque<synth_detail::Pending> queue_;
  std::vector<std::uint8_t> playing_;
  std::array<float, synth_detail::kMaxRender> samples_{};
  std::uint64_t position_ = 0;
  std::uint64_t start_ = 0;
  std::uint64_t late_ = 0;
  std::uint64_t latest_ = 0;  // the most samples a command came after its sample
  bool silent_ = true;
};

}  // namespace heshbon::host
