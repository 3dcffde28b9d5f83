#pragma once

// Whether a signed update manifest is one to take. A pure decision: the caller fetches the
// manifest and its signature, checks the signature, and gives the facts; the answer is either
// "take it" or the one reason it is refused, for the diagnostic line.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/update_manifest.hpp"

namespace tesk::platform {

struct UpdateFacts {
  bool signature_valid = false;
  DottedVersion running_version;
  std::chrono::sys_seconds now{};
  int bucket = 0;                   // this installation's rollout bucket, 0 to 99
  std::string_view service_origin;  // "https://www.tesk.app"
  std::string_view platform;        // what this program is built for: "windows-x64"
  std::string_view channel;         // the releases it follows: "stable"
  bool allow_http = false;          // test builds only: an http service and installer
};

// The checks in the order they are made; the first that fails is the answer.
enum class UpdateRefusal {
  none,                // take it
  bad_signature,       // the signature does not verify with the compiled-in key
  other_platform,      // the manifest is for another platform
  other_channel,       // the manifest is for another release channel
  installer_not_https, // the installer's URL is not https (http only where allowed)
  installer_elsewhere, // the installer's URL is not on the service's origin
  not_newer,           // the version is not greater than the running one
  expired,             // the expiry is not in the future
  too_old_to_take,     // the running version is below the minimum version
  outside_rollout,     // this installation's bucket is not within the rollout share
};

struct UpdateDecision {
  UpdateRefusal refusal = UpdateRefusal::none;
  std::string reason;  // empty when taken; otherwise one line for "[tesk] ", without the prefix

  bool take() const { return refusal == UpdateRefusal::none; }
};

UpdateDecision decide_update(const UpdateManifest& manifest, const UpdateFacts& facts);

}  // namespace tesk::platform
