#pragma once
// Keeps a scored image under a name that shows its score, for looking
// through a benchmark's results by eye.

namespace zenko {

// Copies the image to its path with every "IQA" replaced by "brisque", then
// "_", the score ("%f") and ".jpg"; the copy's folder is created. False
// when the copy fails.
bool copyImageNamedByScore(const char16_t* imagePath, float score);

}  // namespace zenko
