#pragma once
// The files the engine soak gives its services: small pictures, the model
// packs of every engine type, and the hostile inputs a careless or hostile
// parent could hand over (paths that are no regular files, a picture whose
// header declares a huge size, packs that are malformed or nest too deep).
#include <filesystem>
#include <string>

namespace zenko::bench {

// The pictures' size: NIQE needs whole blocks of 64 x 64.
inline constexpr int kSoakPictureWidth = 192, kSoakPictureHeight = 128;
inline constexpr int kLargePictureWidth = 1280, kLargePictureHeight = 960;

struct SoakFiles {
  std::filesystem::path folder;
  std::string picture, reference;  // small pictures of noise
  std::string large;               // a picture of noise of 1280 x 960
  std::string huge;                // a JPEG declaring 32000 x 32000
  std::string fifo, zero;          // a FIFO, a link to /dev/zero
  std::filesystem::path outputs;   // where the jobs write their results
};

// The packs by engine type; hostile ones under their own names.
// The Real-CUGAN pack holds scale 2 without denoising only, with the blobs
// that pictures larger than a tile need.
struct SoakPacks {
  std::string image, style, cugan, esrgan, configuration;
  std::string malformedBrisque;   // BRISQUE model text libsvm must never see
  std::string wrappingImage;      // an image model whose shapes wrap in 64 bits
  std::string deepStyleIndex;     // a style list nested 100,000 deep
  std::string deepConfiguration;  // a configuration archive whose JSON nests 100,000 deep
};

// Writes everything into `folder`; false, with the reason on standard error,
// when something cannot be written.
bool writeSoakFiles(const std::filesystem::path& folder, SoakFiles& files);
bool writeSoakPacks(const std::filesystem::path& folder, SoakPacks& packs);

}  // namespace zenko::bench
