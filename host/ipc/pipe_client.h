#pragma once
// KPipeClt: calls another process's pipe, one request frame and one reply
// frame at a time.
#include <optional>
#include <string>
#include <string_view>

#include "host/platform/unique_fd.h"

namespace zenko {

class IPipeClt {
 public:
  virtual ~IPipeClt() = default;
  virtual bool connect(const std::string& name) = 0;
  virtual void close() = 0;
  // The reply to `request`, valid until the next call; none on any failure.
  // `timeoutMs` bounds sending the request and, again, reading the reply
  // (negative: no limit).
  virtual std::optional<std::string_view> call(std::string_view request, int timeoutMs) = 0;
};

class KPipeClt final : public IPipeClt {
 public:
  KPipeClt() = default;
  KPipeClt(const KPipeClt&) = delete;
  KPipeClt& operator=(const KPipeClt&) = delete;

  // Connects to the pipe `name`, waiting while it is busy (see names.h).
  // True at once when already connected.
  bool connect(const std::string& name) override;
  void close() override { fd_.reset(); }
  // A call that fails once something may have been sent closes the
  // connection, so a late reply can never be read as the answer to a later
  // request. An empty or too long request is refused without sending.
  std::optional<std::string_view> call(std::string_view request, int timeoutMs) override;

  bool connected() const { return static_cast<bool>(fd_); }

 private:
  UniqueFd fd_;
  std::string reply_;
};

}  // namespace zenko
