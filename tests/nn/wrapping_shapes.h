#pragma once
// Networks whose layers compute a shape that passes what a blob may hold or
// wraps round in int or size_t arithmetic, each with the input it is fed.
// Every one must fail its extraction without reading or writing past a buffer.
#include <memory>
#include <string>
#include <vector>

#include "nn/mat.h"
#include "nn/net.h"
#include "tools/nn_fixture_writer.h"

namespace zenko::test {

// Address space that is never backed: a blob borrowing it has the sizes of a
// huge input without its memory, and any read of it faults.
class Untouchable {
 public:
  explicit Untouchable(size_t bytes);
  ~Untouchable();
  Untouchable(const Untouchable&) = delete;
  Untouchable& operator=(const Untouchable&) = delete;
  void* data() const { return data_; }

 private:
  void* data_;
  size_t bytes_;
};

struct WrappingShapeCase {
  std::string name;
  tools::NetWriter net;      // output blob "out"; input blob "in" when `input` is not empty
  std::string failing_type;  // the layer type that must refuse the shape
  nn::Mat input;
  std::shared_ptr<Untouchable> backing;  // holds what `input` borrows, if anything
};

std::vector<WrappingShapeCase> wrapping_shape_cases();

// Four values from the weights reshaped to w x h x d x c, then PReLU over
// every channel of that, as blob "out". Its Input layer's blob "input" (the
// image model's) takes a picture and leads nowhere.
tools::NetWriter reshape_then_prelu(int w, int h, int d, int c);

// Loads the case into `net` (set up by the caller for the CPU or a device),
// feeds its input and expects the extraction to fail at the case's layer.
void expect_refused(const WrappingShapeCase& c, nn::Net& net);

}  // namespace zenko::test
