#pragma once
// What the stand-in PyTorch bridge and runtime libraries read from the
// environment: where to log, and the bridge's status.
namespace zenko::test {

// The file every stand-in call and runtime load appends a line to.
inline constexpr const char* kStandInTorchLogVariable = "STANDIN_TORCH_LOG";
// The bridge's status (1 when unset).
inline constexpr const char* kStandInTorchStatusVariable = "STANDIN_TORCH_STATUS";
// Exported by the stand-in runtime, looked up by the stand-in bridge: found
// only when the runtime was loaded with global symbols.
inline constexpr const char* kStandInTorchRuntimeSymbol = "standin_torch_runtime";

}  // namespace zenko::test
