#pragma once
// OpenCV's image file codecs, reached through a module of our own that is
// loaded on first use: Debian's imgcodecs brings in GDAL and about 130
// libraries (a tenth of a second and some 50 MB at every start), which a
// process that never reads an image file that way should not pay for.
// The calls behave as the cv:: functions of the same names, exceptions
// included; when the module cannot be loaded (said once on standard error)
// reading gives an empty image and writing false.
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>  // the flags only

namespace zenko::cvcodecs {

cv::Mat imread(const std::string& path, int flags = cv::IMREAD_COLOR);
cv::Mat imdecode(cv::InputArray bytes, int flags);
// Into `image`, whose memory serves when it has the decoded size and type.
void imdecode(cv::InputArray bytes, int flags, cv::Mat* image);
bool imwrite(const std::string& path, cv::InputArray image, const std::vector<int>& params = {});
bool imencode(const std::string& extension, cv::InputArray image, std::vector<unsigned char>& bytes,
              const std::vector<int>& params = {});

// Whether the module (and so imgcodecs) is loaded in this process.
bool loaded();

}  // namespace zenko::cvcodecs
