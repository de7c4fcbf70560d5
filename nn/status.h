#pragma once
// What the runtime's int-returning calls report: layers, loaders, extractors.
// kOk is success and any other value a failure; callers test against kOk.

namespace nn {

enum Status : int {
  kOk = 0,
  // Bad input, parameters or weights, or a step that cannot run.
  kFailed = -1,
  // A blob or working buffer the step needed could not be made: no memory,
  // or more values than kMaxBlobValues.
  kNoBlob = -100,
};

}  // namespace nn
