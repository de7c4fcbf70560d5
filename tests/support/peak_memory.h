#pragma once
// The peak resident memory of this process above what was resident when the
// measurement began, from /proc.
#include <fstream>
#include <string>

namespace zenko::test {

class PeakMemory {
 public:
  PeakMemory() {
    // "5" resets the peak to what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = field("VmRSS:");
  }
  long long growthBytes() const { return (field("VmHWM:") - start_) * 1024; }

 private:
  static long long field(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string word; status >> word;) {
      if (word == name) {
        long long kb = 0;
        status >> kb;
        return kb;
      }
    }
    return 0;
  }
  long long start_ = 0;
};

}  // namespace zenko::test
