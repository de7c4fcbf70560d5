#pragma once
// libsvm text models inside larger buffers. libsvm reads a model to the end
// of its file, so only the model's own text may be handed over: header
// lines up to "SV", then total_sv support-vector lines. And libsvm trusts
// that text: a support-vector line short of coefficients, a classifier
// without "nr_sv" or a precomputed kernel make it read or write out of
// bounds, so a text is checked before libsvm sees it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zenko {

// The length of the model text at the start of `bytes`: through the newline
// that ends its last support-vector line. Nothing when the header has no
// "SV" line, no non-negative "total_sv" before it, or a line of the text
// does not end within `bytes` (it runs on beyond them).
std::optional<std::size_t> libsvmModelLength(std::string_view bytes);

// Why `text` (a whole model, as libsvmModelLength cuts it) is not a
// regression over `features` values in the form libsvm writes one; empty
// when it is. Accepted: header lines "key value", each key at most once,
// among svm_type (epsilon_svr or nu_svr), kernel_type (linear, polynomial,
// rbf or sigmoid) with the parameters its kernel uses (degree, an integer;
// gamma; coef0), nr_class (2), total_sv (0 or more), rho (one number) and
// probA (one number), nr_class before rho and probA; then "SV" alone on its
// line; then total_sv lines of one coefficient and index:value pairs with
// indices from 1 to `features`, rising. Numbers are finite; a line may end
// in "\r\n". The reason names the line (from 1).
std::string libsvmRegressionFault(std::string_view text, int features);

}  // namespace zenko
