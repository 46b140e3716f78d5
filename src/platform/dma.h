// An 8-bit DMA channel: the block of memory the program pointed it at, and how far a
// device has read it. The program sets a channel up before it starts a transfer (from
// its thread or from an interrupt); the device reads it on the audio side.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace heshbon::platform {

class DmaChannel {
 public:
  // Points the channel at a block; the next transfer starts at its first byte.
  void setup(std::span<const std::uint8_t> block) {
    std::lock_guard lock(mutex_);
    block_ = block;
    position_.store(0);
  }
  // What is left of the block from the current position.
  std::span<const std::uint8_t> rest() const {
    std::lock_guard lock(mutex_);
    return block_.subspan(std::min(position_.load(), block_.size()));
  }
  // Bytes still to transfer; 0 when the transfer has reached the end of the block.
  std::size_t remaining() const {
    std::lock_guard lock(mutex_);
    return block_.size() - std::min(position_.load(), block_.size());
  }
  // The device has transferred n more bytes.
  void advance(std::size_t n) { position_.fetch_add(n); }

 private:
  mutable std::mutex mutex_;
  std::span<const std::uint8_t> block_;
  std::atomic<std::size_t> position_{0};
};

}  // namespace heshbon::platform
