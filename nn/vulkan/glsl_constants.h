#pragma once
// Named integer constants for a kernel's GLSL source, so that a kernel
// switches on the same values as the C++ that picks them, each written once.
#include <initializer_list>
#include <string>

namespace nn {

struct GlslConstant {
  template <typename Code>
  constexpr GlslConstant(const char* name, Code value) : name(name), value(static_cast<int>(value)) {}
  const char* name;
  int value;
};

// "const int NAME = value;" a line for each, to put before the code that uses them.
std::string glsl_constants(std::initializer_list<GlslConstant> constants);

}  // namespace nn
