#pragma once
// Real-ESRGAN's built-in SPIR-V modules, compiled from esrgan_preprocess.comp
// and esrgan_postprocess.comp when the program is built: each role plain or
// TTA, in three storage forms. Bindings and push constants are those of the
// sources; specialisation constant 0 is `bgr`.
#include <cstddef>
#include <cstdint>

#include "nn/option.h"

namespace zenko {

// The storage form of a module, and of the rows the runner moves: float
// tiles and rows; 16-bit tiles with float rows; 16-bit tiles with byte rows.
enum ShaderStorage : int {
  kStorageFloat32 = 0,
  kStorageFloat16 = 1,
  kStorageFloat16Bytes = 2,
};

// The form for a network's options, once they are fitted to the device:
// byte rows only when 16-bit and 8-bit storage are both on.
ShaderStorage shader_storage(const nn::Option& opt);

struct SpirvModule {
  const std::uint32_t* words;
  std::size_t size;  // in bytes, as Pipeline::create takes it
};

// Indexed [tta][ShaderStorage].
extern const SpirvModule esrgan_preprocess_spirv[2][3];
extern const SpirvModule esrgan_postprocess_spirv[2][3];

}  // namespace zenko
