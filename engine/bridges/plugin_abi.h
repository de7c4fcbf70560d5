#pragma once
// The contract between the engine and the libraries it loads at run time:
// the PyTorch bridge, the chat application's OCR bridge and the CAJ reader.
//
// A plug-in is built against this header with the same compiler as the
// program and exports only its extern "C" factory (below) and
// zenko_plugin_abi_version(), which must answer kPluginAbiVersion; a library
// without that symbol, or with another version, is not used. No exception
// may leave a plug-in's functions. Paths handed to plug-ins are UTF-8 texts
// (the reader's absolute); a plug-in must not change the current folder.
#include <cstddef>
#include <cstdint>

namespace zenko {

inline constexpr int kPluginAbiVersion = 1;

// File names: the two bridges lie beside the program, the reader in the
// engine's configured root folder.
inline constexpr const char* kTorchBridgeLibrary = "libquotorch64.so";
inline constexpr const char* kChatOcrBridgeLibrary = "libocrbridge64.so";
inline constexpr const char* kCajReaderLibrary = "libReaderEx_x64.so";

// Exported symbols.
inline constexpr const char* kPluginAbiVersionSymbol = "zenko_plugin_abi_version";
inline constexpr const char* kTorchBridgeFactory = "CreateQuoTorch";
inline constexpr const char* kChatOcrBridgeFactory = "CreateWeChatOCR";
inline constexpr const char* kCajReaderConvert = "ReaderExConvert216";

// The PyTorch runtime, loaded before the bridge from the folder that
// --torch names (absolute; on Debian the multiarch library folder), in this
// order and with global symbols, so that the bridge finds it already there.
inline constexpr const char* kTorchRuntimeLibraries[] = {"libc10.so.1.13", "libtorch_cpu.so.1.13", "libtorch.so.1.13"};

// A PyTorch model object, made by the bridge below. Image paths are UTF-8;
// the model path is UTF-16. No call throws; a call that fails answers false.
class TorchModelInterface {
 public:
  // Never called: release() frees the object.
  virtual ~TorchModelInterface() = default;
  virtual void release() = 0;
  // True when a model is loaded.
  virtual bool isReady() = 0;
  // Loads a TorchScript file for evaluation. The engine passes
  // (path, 0, "general", "UGC"): `device` 0 is the CPU, any other fails;
  // `task` and `scene` are unused.
  virtual bool load(const char16_t* modelPath, int device, const char* task, const char* scene) = 0;
  // The model's forward on the image read in colour as a 1x3xHxW float
  // tensor, RGB, values / 255. The output must be one finite value, which
  // goes to `result`; nothing is written otherwise.
  virtual bool score(const char* imagePath, float* result) = 0;
  // The model's method compare(x, ref) on both images, same rules; false
  // when the model has no such method.
  virtual bool compare(const char* imagePath, const char* refPath, float* result) = 0;
};

// The PyTorch bridge.
class IQuoTorchInterface {
 public:
  virtual ~IQuoTorchInterface() = default;
  // Greater than 0 when the bridge is usable.
  virtual int status() = 0;
  // Frees the bridge's resources; the object is not used afterwards.
  virtual int release() = 0;
  // A fresh model object, or null.
  virtual TorchModelInterface* createModel() = 0;
};

// The chat application's OCR bridge.
class IWeChatOCRInterface {
 public:
  // True when recognition succeeded. In either case the bridge may set
  // `resultJson` to a NUL-terminated UTF-8 text that it owns and that lives
  // until the next call on this object; the caller copies it and never
  // frees it.
  virtual bool recognize(const char* imagePath, char** resultJson, int timeoutMs) = 0;
  // Frees the bridge's resources; the object is not used afterwards.
  virtual void release() = 0;
  // Greater than 0 when the bridge is usable.
  virtual int status() = 0;
  virtual ~IWeChatOCRInterface() = default;
};

extern "C" {

// The CAJ reader's conversion record (120 bytes, little-endian, 8-byte
// pointers). The three texts live on the caller's stack for the call.
struct CajConvertParams {
  std::uint32_t size;       // 120
  std::uint32_t reserved0;  // 0
  std::uint32_t reserved1;  // 0
  std::uint32_t mode;       // 38
  const char* cajPath;      // absolute, NUL-terminated, buffer of 4096 bytes
  const char* inputType;    // ".caj", buffer of 256 bytes
  std::uint8_t zero0[48];
  const char* pdfPath;  // absolute, NUL-terminated, buffer of 4096 bytes
  std::uint8_t zero1[32];
};

// Factories and entry points as exported.
using PluginAbiVersionFunction = int (*)();
using CreateQuoTorchFunction = IQuoTorchInterface* (*)();
using CreateWeChatOCRFunction = IWeChatOCRInterface* (*)(const char* rootDir);
// Non-zero when the PDF was written.
using ReaderExConvertFunction = int (*)(CajConvertParams* params);

}  // extern "C"

inline constexpr std::uint32_t kCajConvertParamsSize = 120;
inline constexpr std::uint32_t kCajConvertMode = 38;
inline constexpr std::size_t kCajPathBufferSize = 4096;
inline constexpr std::size_t kCajTypeBufferSize = 256;

static_assert(sizeof(void*) == 8, "the record holds 8-byte pointers");
static_assert(sizeof(CajConvertParams) == kCajConvertParamsSize);
static_assert(offsetof(CajConvertParams, mode) == 12);
static_assert(offsetof(CajConvertParams, cajPath) == 16);
static_assert(offsetof(CajConvertParams, inputType) == 24);
static_assert(offsetof(CajConvertParams, zero0) == 32);
static_assert(offsetof(CajConvertParams, pdfPath) == 80);
static_assert(offsetof(CajConvertParams, zero1) == 88);

}  // namespace zenko
