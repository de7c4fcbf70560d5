#pragma once
// The requests of the engine soak and the reply each must get. A service of
// one engine type is asked everything the engine modes answer; the reply
// expected follows from the type and the request alone: what the type runs
// succeeds, what needs another type's model fails with -1, hostile inputs
// fail with -1 (files) or get the text null (frames that are no request).
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/engine_soak_fixtures.h"

namespace zenko::bench {

enum class Expect {
  Register,  // an object with "code" 100 and "version" 5
  Code,      // an object with "code" equal to SoakRequest::code, and
             // "infer_time" for the engine's jobs (functions 9 to 20)
  Error,     // the error reply of a request whose data cannot be read
  Null,      // the text null
  NoReply,   // a peer that vanishes mid-frame: no reply to wait for
};

struct SoakRequest {
  std::string text;
  Expect expect = Expect::Code;
  int code = 100;
  bool hostile = false;
  bool timed = false;     // the reply must carry "infer_time"
  const char* kind = "";  // what it is, for the report of wrong replies
};

// What a connection needs besides the files: its own output name and
// shared-memory block, and for the image-feature type a feature text.
struct SoakConnection {
  int index = 0;
  std::string shareId;
  std::string feature;
};

// Every request kind a service of `type` is asked, in a fixed order; kinds
// [0, normalKinds(type)) are ordinary use, the rest hostile.
int normalKinds(int type);
int hostileKinds(int type);

// Request kind `kind` for a service of `type`; `serial` makes the made-up
// client ids of register calls differ.
SoakRequest makeRequest(int type, int kind, const SoakFiles& files, const SoakConnection& connection,
                        std::uint32_t serial);

// The data of a feature request for block `shareId` holding the soak's picture.
nlohmann::json sharedPicture(const std::string& shareId);

// Whether `reply` (a frame's text) is what `request` must get.
bool replyMatches(const SoakRequest& request, const std::string& reply);

}  // namespace zenko::bench
