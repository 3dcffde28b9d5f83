#pragma once

// What a program's build says about updates. Each Windows program links the definition of
// its own flavour (platform/win32/CMakeLists.txt: tesk_update_settings).

#include <chrono>
#include <string_view>

namespace tesk::platform::win32 {

struct UpdateSettings {
  bool check = true;                 // false: a build that never checks
  std::string_view public_key;       // hexadecimal X‖Y; empty: no check, said once
  std::string_view service_origin;   // where the manifest and the installer must be
  std::string_view manifest_path;    // on the service origin
  std::string_view platform = "windows-x64";  // the manifests this program takes are for these
  std::string_view channel = "stable";
  std::chrono::seconds first_check{60};
  std::chrono::seconds period{12 * 3600};
  std::chrono::seconds wait{30};     // for each network step before it is given up
  bool allow_http = false;           // test builds only
};

UpdateSettings program_update_settings();

}  // namespace tesk::platform::win32
