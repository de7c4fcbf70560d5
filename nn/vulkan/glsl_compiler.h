#pragma once
// GLSL compute shaders compiled to SPIR-V at run time.
//
// The compiler puts these in front of every source, from the options:
//   NN_fp16_storage 1  when opt.use_fp16_storage (blobs hold 16-bit floats)
//   NN_int8_storage 1  when opt.use_int8_storage (8-bit buffers may be declared)
// then the switches of storage_switches.glsl (shared with the build of the
// built-in modules):
//   sfp                the blob storage type: float16_t or float
//   buffer_ld1(buf, i) one blob element as float
//   buffer_st1(buf, i, v) stores a float into a blob element
// with the storage extensions those need. Pass options already fitted
// to the device (a network's options are, once it is loaded).
#include <cstdint>
#include <string>
#include <vector>

#include "nn/option.h"

namespace nn {

// 0 on success; on failure the compiler's log goes to standard error and
// spirv is left empty.
int compile_spirv_module(const char* comp_data, int comp_data_size, const Option& opt,
                         std::vector<std::uint32_t>& spirv);
int compile_spirv_module(const char* comp_string, const Option& opt, std::vector<std::uint32_t>& spirv);

// The words for (source, storage options), compiled at most once per process;
// null when the source does not compile (and it is tried again next time).
const std::vector<std::uint32_t>* cached_spirv_module(const char* comp_string, const Option& opt);

}  // namespace nn
