#pragma once
// Where an upscaler driver meets the machine and its runners: the drivers
// take both, so that tests can stand in devices and runners.
#include <functional>
#include <memory>

#include "modelpack/model_pack_reader.h"
#include "superres/device_query.h"
#include "superres/upscale_runner.h"

namespace zenko {

// One device entry's runner, as the driver asks for it.
struct RunnerRequest {
  int gpuid = -1;
  bool tta_mode = false;
  int num_threads = 1;  // the runner's CPU threads
  int uniqueid = 0;     // the network's entries in the pack
  // Set on the loaded runner.
  int noise = 0;
  int scale = 0;
  int tilesize = 0;
  int prepadding = 0;
  int syncgap = 0;
};

// A runner loaded from the pack and set up as asked; null when the network
// does not load.
using RunnerFactory = std::function<std::unique_ptr<UpscaleRunner>(ModelPackReader&, const RunnerRequest&)>;

struct UpscaleSeams {
  const DeviceQuery& devices;
  RunnerFactory make_runner;
};

}  // namespace zenko
