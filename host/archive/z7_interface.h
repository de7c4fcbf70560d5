#pragma once
// The 7z extractor's abstract interface and its result codes.

namespace zenko {

// Result codes of an extraction.
enum Z7Result : int {
  kZ7Ok = 0,
  kZ7ErrorData = 1,         // damaged packed data
  kZ7ErrorMemory = 2,       // a buffer could not be allocated
  kZ7ErrorCrc = 3,          // unpacked data failed its CRC
  kZ7ErrorUnsupported = 4,  // a method the decoder does not support
  kZ7ErrorRead = 8,         // the archive file could not be read
  kZ7ErrorFail = 11,        // bad arguments, or an output file could not be made
  kZ7ErrorNoArchive = 17,   // the archive cannot be opened or is no 7z archive
};

// Unpacks whole archives into folders. Objects are destroyed by release(),
// never through a pointer to this interface.
class IZ7DllInterface {
 public:
  virtual int version() = 0;
  // Destroys the object.
  virtual int release() = 0;
  // Paths are UTF-8; a null output folder means the working folder.
  virtual int extract(const char* archivePath, const char* outputFolder) = 0;
  virtual int setVerbose(int on) = 0;

 protected:
  ~IZ7DllInterface() = default;
};

}  // namespace zenko
