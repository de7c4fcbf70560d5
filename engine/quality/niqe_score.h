#pragma once
// The NIQE score of an image file: the engine's quality code 17.
#include "engine/quality/iqa.h"

namespace zenko {

// Reads the image at `path` (UTF-8) in colour, shrinks it by downscaleLarge
// and scores it with the built-in NIQE model. 0 with *result written (a
// score without a finite value is written as 100); -1, *result untouched,
// when the image cannot be read.
int computeNiqeScore(const char* path, double* result);

// The same with a given scorer.
int computeNiqeScore(const char* path, const IQA& scorer, double* result);

}  // namespace zenko
