/*
 * Builds and caches Vulkan compute pipelines keyed by the exact SPIR-V words, the workgroup size
 * and the raw bits of the specialisation values. get forms the key and, under the mutex, either
 * returns the stored objects or calls make. make copies the words and lets inspect rewrite the
 * workgroup size and count the bindings and push-constant members. It then creates the shader
 * module, descriptor-set layout, pipeline layout and pipeline, in that order. destroy releases
 * whatever handles are set, for a make that fails and for every entry when the cache is destroyed;
 * nothing here ever removes an entry from the map.
 */
#include "nn/vulkan/pipeline_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "nn/vulkan/vulkan_device.h"

namespace nn {

namespace {

// The first word of a SPIR-V module, checked before anything else is parsed.
constexpr std::uint32_t kSpirvMagic = 0x07230203;
// SPIR-V opcodes the parser looks for; an instruction's low 16 bits hold its opcode.
constexpr std::uint32_t kOpExecutionMode = 16, kOpTypeStruct = 30, kOpTypePointer = 32, kOpConstantComposite = 44,
                        kOpVariable = 59, kOpDecorate = 71;
// Operand values: the LocalSize execution mode, the BuiltIn and Binding decorations, the
// WorkgroupSize builtin and the PushConstant storage class.
constexpr std::uint32_t kModeLocalSize = 17, kDecorationBuiltIn = 11, kDecorationBinding = 33,
                        kBuiltInWorkgroupSize = 25, kStoragePushConstant = 9;
// Specialisation ids of the workgroup size (local_size_x_id = 233, ...).
constexpr std::uint32_t kLocalSizeIds[3] = {233, 234, 235};

// What inspect learns of a module: the highest Binding number plus one, and the total member count
// of the push-constant blocks.
struct ModuleFacts {
  int binding_count = 0;
  int push_constant_count = 0;
};

// Walks the instructions after the header; false when one overruns the words.
template <typename Visit>
bool each_instruction(const std::vector<std::uint32_t>& words, Visit visit) {
  // Words 0 to 4 are the SPIR-V header, so the first instruction starts at word 5.
  for (size_t i = 5; i < words.size();) {
    // The high 16 bits hold the instruction's length in words, counting this first word.
    const std::uint32_t count = words[i] >> 16;
    // A zero length would never advance i, and a length past the end would let visit read beyond
    // the vector.
    if (count == 0 || i + count > words.size()) return false;
    visit(i, count, words[i] & 0xffff);
    i += count;
  }
  return true;
}

// A literal workgroup size (LocalSize 1 1 1 and its BuiltIn constant) gives
// way to the pipeline's: the mode takes the new values and the constant loses
// its BuiltIn decoration, which would otherwise win over the mode.
bool replace_literal_local_size(std::vector<std::uint32_t>& words, const std::uint32_t local_size[3]) {
  std::vector<std::uint32_t> literal_composites;
  // First pass: records the result id (operand word 2) of every OpConstantComposite and writes the
  // requested sizes over the x, y, z operands of any LocalSize mode, in place. No length changes,
  // so the second pass sees the same instruction boundaries.
  if (!each_instruction(words, [&](size_t i, std::uint32_t count, std::uint32_t op) {
        if (op == kOpConstantComposite && count >= 3) literal_composites.push_back(words[i + 2]);
        if (op == kOpExecutionMode && count >= 6 && words[i + 2] == kModeLocalSize)
          std::copy(local_size, local_size + 3, &words[i + 3]);
      }))
    return false;
  // Second pass copies the header and every kept instruction into a new word vector.
  std::vector<std::uint32_t> out(words.begin(), words.begin() + 5);
  // Its result can be ignored: the first pass already proved that every length fits, and only
  // operands have changed since.
  each_instruction(words, [&](size_t i, std::uint32_t count, std::uint32_t op) {
    // Drops an OpDecorate only if it marks one of the recorded composite constants as BuiltIn
    // WorkgroupSize; all other decorations are kept.
    const bool drop =
        op == kOpDecorate && count >= 4 && words[i + 2] == kDecorationBuiltIn &&
        words[i + 3] == kBuiltInWorkgroupSize &&
        std::find(literal_composites.begin(), literal_composites.end(), words[i + 1]) != literal_composites.end();
    if (!drop) out.insert(out.end(), words.begin() + i, words.begin() + i + count);
  });
  // The caller's vector now holds the rewritten module, which is the one make compiles.
  words.swap(out);
  return true;
}

// Reads the bindings and push-constant count, and puts the workgroup size in
// place of a literal one. False for words that are not a sound module.
bool inspect(std::vector<std::uint32_t>& words, const std::uint32_t local_size[3], ModuleFacts& facts) {
  // A module shorter than 5 words has no complete header; the magic is checked before any
  // rewriting.
  if (words.size() < 5 || words[0] != kSpirvMagic || !replace_literal_local_size(words, local_size)) return false;
  std::unordered_map<std::uint32_t, std::uint32_t> pointee;  // pointer type -> type
  std::unordered_map<std::uint32_t, int> struct_members;     // struct type -> members
  // These are the result types of the PushConstant variables. They are resolved after the loop, so
  // the type declarations may appear anywhere in the module.
  std::vector<std::uint32_t> push_pointer_types;
  for (size_t i = 5; i < words.size();) {
    const std::uint32_t count = words[i] >> 16, op = words[i] & 0xffff;
    if (count == 0 || i + count > words.size()) return false;
    const std::uint32_t* in = &words[i];
    // Bindings are counted as the largest number plus one, ignoring gaps and descriptor sets:
    // bindings 0 and 2 give a count of 3.
    if (op == kOpDecorate && count >= 4 && in[2] == kDecorationBinding)
      facts.binding_count = std::max(facts.binding_count, static_cast<int>(in[3]) + 1);
    else if (op == kOpTypePointer && count >= 4)
      pointee[in[1]] = in[3];
    else if (op == kOpTypeStruct && count >= 2)
      struct_members[in[1]] = static_cast<int>(count) - 2;
    else if (op == kOpVariable && count >= 4 && in[3] == kStoragePushConstant)
      push_pointer_types.push_back(in[1]);
    i += count;
  }
  // Each push-constant variable's pointer type leads to a struct whose member count is added. make
  // takes 4 bytes per member, so a block { int n; int width; } counts 2 and needs 8 bytes.
  for (std::uint32_t pointer : push_pointer_types) {
    auto type = pointee.find(pointer);
    // A pointer type that was never declared makes the module unsound.
    if (type == pointee.end()) return false;
    auto members = struct_members.find(type->second);
    // A pointee that is not a struct adds nothing to the count.
    if (members != struct_members.end()) facts.push_constant_count += members->second;
  }
  return true;
}

}  // namespace

// Releases each cached variant's Vulkan objects; the unique_ptrs then free the structs.
PipelineCache::~PipelineCache() {
  for (auto& entry : pipelines_) destroy(*entry.second);
}

const PipelineObjects* PipelineCache::get(const std::uint32_t* words, size_t word_count,
                                          const std::vector<vk_specialization_type>& specializations,
                                          std::uint32_t local_x, std::uint32_t local_y, std::uint32_t local_z) {
  // Null or empty input returns null before the lock is taken or anything is cached.
  if (!words || word_count == 0) return nullptr;
  const std::uint32_t local_size[3] = {local_x, local_y, local_z};
  // The key holds the module bytes, the three sizes and each specialisation's 32 bits, so two
  // requests share a pipeline only when all of these bytes match.
  std::string key(reinterpret_cast<const char*>(words), word_count * 4);
  key.append(reinterpret_cast<const char*>(local_size), sizeof(local_size));
  for (const auto& s : specializations) key.append(reinterpret_cast<const char*>(&s.u32), 4);

  // The lock is held across make, so concurrent requests for the same new variant build it once;
  // the later request finds it in the map.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pipelines_.find(key);
  if (it != pipelines_.end()) return it->second.get();
  // make gets its own copy of the words because inspect rewrites them, while the key keeps the
  // caller's original bytes.
  auto made = make(std::vector<std::uint32_t>(words, words + word_count), specializations, local_size);
  // A failure is not cached, so the next request for the same key tries again.
  if (!made) return nullptr;
  // std::map nodes and the objects the unique_ptrs own do not move, so the returned pointer stays
  // valid after later inserts.
  return (pipelines_[key] = std::move(made)).get();
}

std::unique_ptr<PipelineObjects> PipelineCache::make(std::vector<std::uint32_t> words,
                                                     const std::vector<vk_specialization_type>& specializations,
                                                     const std::uint32_t local_size[3]) {
  const VulkanDeviceApi& vk = vkdev_->api();
  const VkDevice device = vkdev_->vk_device();
  ModuleFacts facts;
  // inspect also puts in the workgroup size, so it must run before the module is created from
  // these words.
  if (!inspect(words, local_size, facts)) {
    std::fprintf(stderr, "nn: not a SPIR-V module\n");
    return nullptr;
  }
  const auto& limits = vkdev_->info().limits;
  // Each member counts as 4 bytes: 10 members need 40 bytes and are refused on a device whose
  // maxPushConstantsSize is below that.
  if (static_cast<std::uint32_t>(facts.push_constant_count) * 4 > limits.maxPushConstantsSize) {
    std::fprintf(stderr, "nn: shader needs %d push constants, the device allows %u bytes\n", facts.push_constant_count,
                 limits.maxPushConstantsSize);
    return nullptr;
  }
  auto objects = std::make_unique<PipelineObjects>();
  objects->binding_count = facts.binding_count;
  objects->push_constant_count = facts.push_constant_count;
  // On a Vulkan failure, destroy releases the handles made so far and skips null ones. Returning
  // nullptr then lets the unique_ptr free the struct.
  auto fail = [&](const char* what, VkResult result) {
    std::fprintf(stderr, "nn: %s failed (%d)\n", what, static_cast<int>(result));
    destroy(*objects);
    return nullptr;
  };

  VkShaderModuleCreateInfo moduleInfo{};
  moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // codeSize is in bytes, four per word, and is taken after the rewrite.
  moduleInfo.codeSize = words.size() * 4;
  moduleInfo.pCode = words.data();
  VkResult r = vk.vkCreateShaderModule(device, &moduleInfo, nullptr, &objects->module);
  if (r != VK_SUCCESS) return fail("vkCreateShaderModule", r);

  // Bindings 0 to binding_count-1 are all declared as single compute-stage storage buffers,
  // including numbers the shader never uses.
  std::vector<VkDescriptorSetLayoutBinding> bindings(facts.binding_count);
  for (int b = 0; b < facts.binding_count; ++b) {
    bindings[b].binding = static_cast<std::uint32_t>(b);
    bindings[b].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    bindings[b].descriptorCount = 1;
    bindings[b].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
  }
  VkDescriptorSetLayoutCreateInfo setInfo{};
  setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  setInfo.bindingCount = static_cast<std::uint32_t>(bindings.size());
  setInfo.pBindings = bindings.data();
  r = vk.vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &objects->descriptorset_layout);
  if (r != VK_SUCCESS) return fail("vkCreateDescriptorSetLayout", r);

  VkPushConstantRange range{};
  range.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
  range.size = static_cast<std::uint32_t>(facts.push_constant_count) * 4;
  VkPipelineLayoutCreateInfo layoutInfo{};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layoutInfo.setLayoutCount = 1;
  layoutInfo.pSetLayouts = &objects->descriptorset_layout;
  // Vulkan does not allow a push-constant range of size 0, so a shader without push constants gets
  // no range.
  layoutInfo.pushConstantRangeCount = range.size ? 1 : 0;
  layoutInfo.pPushConstantRanges = &range;
  r = vk.vkCreatePipelineLayout(device, &layoutInfo, nullptr, &objects->pipeline_layout);
  if (r != VK_SUCCESS) return fail("vkCreatePipelineLayout", r);

  // Ids 0..n-1 for the caller's values, then the workgroup size.
  std::vector<VkSpecializationMapEntry> entries;
  std::vector<std::uint32_t> values;
  for (size_t i = 0; i < specializations.size(); ++i) {
    // Each value takes 4 bytes at an offset of 4 times its position. With two caller values the
    // entries are id 0 at 0 and id 1 at 4, then ids 233, 234 and 235 at 8, 12 and 16, giving a
    // dataSize of 20.
    entries.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(values.size() * 4), 4});
    values.push_back(specializations[i].u32);
  }
  for (int k = 0; k < 3; ++k) {
    entries.push_back({kLocalSizeIds[k], static_cast<std::uint32_t>(values.size() * 4), 4});
    values.push_back(local_size[k]);
  }
  VkSpecializationInfo specInfo{};
  specInfo.mapEntryCount = static_cast<std::uint32_t>(entries.size());
  specInfo.pMapEntries = entries.data();
  specInfo.dataSize = values.size() * 4;
  specInfo.pData = values.data();

  VkComputePipelineCreateInfo pipelineInfo{};
  pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  pipelineInfo.stage.module = objects->module;
  // The module's entry point must be named main.
  pipelineInfo.stage.pName = "main";
  pipelineInfo.stage.pSpecializationInfo = &specInfo;
  pipelineInfo.layout = objects->pipeline_layout;
  // No VkPipelineCache is passed, so reuse comes only from this class's map.
  r = vk.vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &objects->pipeline);
  if (r != VK_SUCCESS) return fail("vkCreateComputePipelines", r);
  return objects;
}

// Releases the objects in the reverse order of creation, then resets the struct to null handles so
// that a second call does nothing.
void PipelineCache::destroy(PipelineObjects& o) {
  const VulkanDeviceApi& vk = vkdev_->api();
  const VkDevice device = vkdev_->vk_device();
  if (o.pipeline) vk.vkDestroyPipeline(device, o.pipeline, nullptr);
  if (o.pipeline_layout) vk.vkDestroyPipelineLayout(device, o.pipeline_layout, nullptr);
  if (o.descriptorset_layout) vk.vkDestroyDescriptorSetLayout(device, o.descriptorset_layout, nullptr);
  if (o.module) vk.vkDestroyShaderModule(device, o.module, nullptr);
  o = PipelineObjects{};
}

}  // namespace nn
