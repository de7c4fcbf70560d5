/*
 * Produces one "const int NAME = value;" line per constant, in list order; an empty list gives an
 * empty string.
 */
#include "nn/vulkan/glsl_constants.h"

namespace nn {

std::string glsl_constants(std::initializer_list<GlslConstant> constants) {
  std::string source;
  for (const GlslConstant& c : constants)
    source += std::string("const int ") + c.name + " = " + std::to_string(c.value) + ";\n";
  return source;
}

}  // namespace nn
