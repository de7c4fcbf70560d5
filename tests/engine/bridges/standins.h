#pragma once
// The stand-in plug-ins built for the tests (tests/engine/bridges), as
// files to copy where a test needs them under their real names.
#include <filesystem>

namespace zenko::test {

inline const std::filesystem::path kStandInChatBridge = STANDIN_CHAT_BRIDGE;
inline const std::filesystem::path kStandInChatBridgeNoVersion = STANDIN_CHAT_BRIDGE_NO_VERSION;
inline const std::filesystem::path kStandInChatBridgeOtherVersion = STANDIN_CHAT_BRIDGE_OTHER_VERSION;
inline const std::filesystem::path kStandInChatBridgeNoFactory = STANDIN_CHAT_BRIDGE_NO_FACTORY;
inline const std::filesystem::path kStandInReader = STANDIN_READER;
inline const std::filesystem::path kStandInReaderNoEntry = STANDIN_READER_NO_ENTRY;
inline const std::filesystem::path kStandInTorchBridge = STANDIN_TORCH_BRIDGE;
// Copied under each name of kTorchRuntimeLibraries.
inline const std::filesystem::path kStandInTorchRuntime = STANDIN_TORCH_RUNTIME;

}  // namespace zenko::test
