#pragma once
// Holder of one 7z extractor: forwards every operation to it, and answers a
// fixed failure value once it holds none.
#include "host/archive/z7_interface.h"

namespace zenko {

class KZ7DllWrap : public IZ7DllInterface {
 public:
  // Creates the held extractor.
  KZ7DllWrap();
  virtual ~KZ7DllWrap();
  KZ7DllWrap(const KZ7DllWrap&) = delete;
  KZ7DllWrap& operator=(const KZ7DllWrap&) = delete;

  int version() override;  // -1 without an extractor
  // Releases the held extractor; -1 without one.
  int release() override;
  int extract(const char* archivePath, const char* outputFolder) override;  // 11 without one
  int setVerbose(int on) override;                                          // 11 without one

 private:
  IZ7DllInterface* held_;
};

}  // namespace zenko
