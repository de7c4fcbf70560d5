/*
 * Compiles GLSL compute source to SPIR-V with glslang and keeps one compiled module per process
 * for each pair of storage options and source. Each source gets a preamble of defines from the
 * options, followed by the embedded switches text. compile_spirv_module runs the parse, link and
 * translate steps. The string overload only measures the length. cached_spirv_module holds one
 * mutex across lookup and compile. glslang's process state is initialised once, before the first
 * compile, and is never torn down.
 */
#include "nn/vulkan/glsl_compiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace nn {

// storage_switches.glsl, embedded by the build.
extern const unsigned char kStorageSwitches[];
extern const std::size_t kStorageSwitchesSize;

namespace {

// Only the two storage flags of opt affect this text. Options that differ elsewhere give the same
// preamble and so share a cache entry. The defines come before the switches text.
std::string preamble(const Option& opt) {
  std::string text;
  if (opt.use_fp16_storage) text += "#define NN_fp16_storage 1\n";
  if (opt.use_int8_storage) text += "#define NN_int8_storage 1\n";
  text.append(reinterpret_cast<const char*>(kStorageSwitches), kStorageSwitchesSize);
  return text;
}

void initialiseOnce() {
  // Never finalised: compilation may run on any thread until the process ends.
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

}  // namespace

int compile_spirv_module(const char* comp_data, int comp_data_size, const Option& opt,
                         std::vector<std::uint32_t>& spirv) {
  // Cleared first so every failure return below leaves spirv empty.
  spirv.clear();
  // Null or empty input fails before glslang is even initialised.
  if (!comp_data || comp_data_size <= 0) return -1;
  initialiseOnce();
  const std::string pre = preamble(opt);
  glslang::TShader shader(EShLangCompute);
  const char* strings[] = {comp_data};
  const int lengths[] = {comp_data_size};
  // The explicit length means comp_data need not be null-terminated.
  shader.setStringsWithLengths(strings, lengths, 1);
  // pre lives until this function returns, so the pointer handed to glslang stays valid through
  // parse.
  shader.setPreamble(pre.c_str());
  shader.setEntryPoint("main");
  shader.setSourceEntryPoint("main");
  shader.setEnvInput(glslang::EShSourceGlsl, EShLangCompute, glslang::EShClientVulkan, 100);
  // Vulkan 1.1 puts buffers in the StorageBuffer class, which 16-bit storage
  // needs; the runtime takes 16-bit storage only from devices of 1.1 or later.
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
  // SPIR-V 1.3 is the newest version Vulkan 1.1 requires devices to accept.
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
  const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);
  // 100 is the GLSL version assumed when the source has no #version line; false means not
  // forward-compatible.
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    std::fprintf(stderr, "nn: shader does not compile:\n%s%s\n", shader.getInfoLog(), shader.getInfoDebugLog());
    return -1;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    std::fprintf(stderr, "nn: shader does not link:\n%s\n", program.getInfoLog());
    return -1;
  }
  glslang::SpvOptions options;
  options.disableOptimizer = true;
  glslang::GlslangToSpv(*program.getIntermediate(EShLangCompute), spirv, &options);
  // A translation that yields no words counts as a failure, like a parse or link error.
  if (spirv.empty()) {
    std::fprintf(stderr, "nn: no SPIR-V produced\n");
    return -1;
  }
  return 0;
}

// Relies on strlen, so comp_string must be null-terminated.
int compile_spirv_module(const char* comp_string, const Option& opt, std::vector<std::uint32_t>& spirv) {
  if (!comp_string) return -1;
  return compile_spirv_module(comp_string, static_cast<int>(std::strlen(comp_string)), opt, spirv);
}

namespace {

struct ModuleCache {
  std::mutex mutex;
  // Entries are never removed, so the vectors handed out stay valid.
  std::map<std::string, std::unique_ptr<std::vector<std::uint32_t>>> modules;
};

}  // namespace

// The lock is held during compilation, so concurrent callers wait and a variant is compiled at
// most once. The NUL between preamble and source keeps the two parts of the key apart.
const std::vector<std::uint32_t>* cached_spirv_module(const char* comp_string, const Option& opt) {
  // Heap-allocated and never deleted, so the cache and its vectors survive static destruction.
  static ModuleCache* cache = new ModuleCache;  // outlives every pipeline, also at exit
  if (!comp_string) return nullptr;
  const std::string key = preamble(opt) + '\0' + comp_string;
  std::lock_guard<std::mutex> lock(cache->mutex);
  // operator[] inserts an empty slot on a miss; the null test below tells a miss from a hit.
  auto& slot = cache->modules[key];
  if (!slot) {
    auto words = std::make_unique<std::vector<std::uint32_t>>();
    if (compile_spirv_module(comp_string, opt, *words) != 0) {
      // The empty slot is removed so a failure is not remembered and the next call compiles again.
      cache->modules.erase(key);
      return nullptr;
    }
    slot = std::move(words);
  }
  return slot.get();
}

}  // namespace nn
