#pragma once
// What the upscaler driver tests stand in for the machine and the runners,
// and how they call a driver and read what it printed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "superres/upscale_seams.h"
#include "superres/upscale_settings.h"
#include "tests/superres/nearest_runner.h"

namespace zenko::test {

struct FakeDevices : DeviceQuery {
  int gpus = 1;
  int default_gpu = 0;
  int cpus = 8;
  std::uint32_t budget_mb = 1536;
  int compute_queues = 1;

  int gpu_count() const override { return gpus; }
  int default_gpu_index() const override { return default_gpu; }
  int cpu_count() const override { return cpus; }
  std::uint32_t heap_budget_mb(int) const override { return budget_mb; }
  int compute_queue_count(int) const override { return compute_queues; }
};

// The (B, G, R) level offsets of the fixture networks that add one: 0.05,
// -0.05 and 0.05 on R, G, B for Real-CUGAN's 21 and 23, 0.05 everywhere for
// Real-ESRGAN's 34.
using Offsets = std::array<int, 3>;
inline constexpr Offsets kCuganOffsets{13, -13, 13};
inline constexpr Offsets kEsrganOffsets{13, 13, 13};

// Keeps every runner request and answers it with a NearestRunner with the
// network's `offsets`, none for the networks in `unloadable`.
struct RunnerRecorder {
  std::vector<RunnerRequest> requests;
  std::map<int, Offsets> offsets;
  std::set<int> unloadable;

  // One field of every request, in order.
  std::vector<int> each(int RunnerRequest::*field) const {
    std::vector<int> values;
    for (const RunnerRequest& r : requests) values.push_back(r.*field);
    return values;
  }

  RunnerFactory factory() {
    return [this](ModelPackReader&, const RunnerRequest& request) -> std::unique_ptr<UpscaleRunner> {
      requests.push_back(request);
      if (unloadable.count(request.uniqueid) != 0) return nullptr;
      const auto offset = offsets.find(request.uniqueid);
      return std::make_unique<NearestRunner>(offset != offsets.end() ? offset->second : Offsets{});
    };
  }
};

// What one driver call gave.
struct Outcome {
  int result = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

inline Outcome captured(const std::function<int()>& call) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Outcome outcome;
  outcome.result = call();
  outcome.out = testing::internal::GetCapturedStdout();
  outcome.err = testing::internal::GetCapturedStderr();
  return outcome;
}

// argv as a driver takes it: a program name, then `options`.
class Argv {
 public:
  explicit Argv(std::vector<std::string> options) : items_(std::move(options)) {
    items_.insert(items_.begin(), "driver");
    for (const std::string& item : items_) pointers_.push_back(item.c_str());
  }
  int argc() const { return static_cast<int>(pointers_.size()); }
  const char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> items_;
  std::vector<const char*> pointers_;
};

// Settled settings of a run on `gpuid` with these counts and tiles.
inline UpscaleSettings settledSettings(std::vector<int> gpuid, std::vector<int> jobs_proc, int scale = 2) {
  UpscaleSettings settings;
  settings.scale = scale;
  settings.tilesize.assign(gpuid.size(), 0);
  settings.gpuid = std::move(gpuid);
  settings.jobs_proc = std::move(jobs_proc);
  return settings;
}

// A model pack that opens: one JSON entry.
void writeMinimalPack(const std::filesystem::path& path);

// Real-CUGAN's fixture networks under the driver's entries, less those in
// `left_out`: 22 and 24 the nearest enlargement, with sync-gap blobs that add
// nothing; 21 and 23 the nearest enlargement plus kCuganOffsets, no gaps.
void writeCuganDriverPack(const std::filesystem::path& path, const std::set<int>& left_out = {});

}  // namespace zenko::test
