#pragma once
// PipeFrame, the unit on both pipes: a 32-bit little-endian payload length,
// then the payload (UTF-8 JSON text, no terminating NUL).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/ipc/frame_budget.h"

namespace zenko {

struct PipeFrame {
  static constexpr std::size_t kHeaderSize = 4;
  // Longer payloads are refused before anything is allocated; a length of 0
  // cannot be carried and ends the connection.
  static constexpr std::uint32_t kMaxLength = 104857600;
};

// What may cut a frame transfer short: any of `cancelFds` becoming readable,
// or `timeoutMs` passing for the whole frame (negative: no limit).
struct FrameWait {
  std::span<const int> cancelFds;
  int timeoutMs = -1;
};

// Reads one frame from the non-blocking socket `fd` into `payload`. False on
// a closed peer, an error, a length of 0 or above kMaxLength (the payload is
// then left unread), a cancel or a time-out, and when `charge` (if given)
// cannot grow with the payload's buffer.
bool readFrame(int fd, const FrameWait& wait, std::string& payload, FrameCharge* charge = nullptr);

// Writes `payload` as one frame. False for an empty or too long payload and
// for the same failures as readFrame.
bool writeFrame(int fd, const FrameWait& wait, std::string_view payload);

}  // namespace zenko
