#pragma once
// The values of a reply's "code", for every service of the process and for
// the engines whose int results become that code as they are.
namespace zenko {

inline constexpr int kReplySuccess = 100;
inline constexpr int kReplyFailure = -1;
// An OCR run that found no text in the image.
inline constexpr int kReplyNoText = 101;
// An OCR reply that could not be serialised, printed in its place.
inline constexpr int kReplyDumpFailed = 300;

// The OCR console's loading errors (ocr_last_error.h).
inline constexpr int kImagePathMissing = 200;
inline constexpr int kImagePathNotUtf16 = 201;
inline constexpr int kImageOpenFailed = 202;
inline constexpr int kImageDecodeFailed = 203;
inline constexpr int kJsonLoadFailed = 204;
inline constexpr int kJsonNoImagePath = 205;
inline constexpr int kClipboardOpenFailed = 210;
inline constexpr int kClipboardEmpty = 211;
inline constexpr int kClipboardFormatInvalid = 212;
inline constexpr int kClipboardDataFailed = 213;
inline constexpr int kClipboardFileCountInvalid = 214;
inline constexpr int kClipboardBitsFailed = 216;
inline constexpr int kClipboardChannelsInvalid = 217;
// The console asked for its last error when none was recorded.
inline constexpr int kUnknownError = 299;

}  // namespace zenko
