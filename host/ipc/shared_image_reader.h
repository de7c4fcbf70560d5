#pragma once
// The sequence by which a service turns an image request into an image
// record for its engine.
#include <nlohmann/json.hpp>
#include <optional>

#include "host/ipc/serv_image_mat.h"

namespace zenko {

// Reads "cvtype", "width", "height", "step" (numbers; booleans convert, a
// fraction is truncated) and "shareid" (string) from `data`, in that order;
// copies the payload of block "ShareMemoryMap-" + shareid under its reader
// lock and checks the record against the copy (imageRecordFits).
//
// Gives the record over the copy, or nothing (the service answers -1) when
// the block cannot be opened or read or the record does not fit the copy.
// Throws nlohmann::json::type_error when `data` is not an object or a member
// is missing or of the wrong type; the service boundary answers that.
std::optional<ServImageMat> readSharedImage(const nlohmann::json& data);

}  // namespace zenko
