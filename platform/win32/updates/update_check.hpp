#pragma once

// One update check, start to end: the administrator's policy, the manifest and its signature,
// the decision, and the download of an installer the decision takes. Blocking; runs on the
// updater's thread.

#include <atomic>
#include <filesystem>
#include <string>
#include <variant>

#include "core/update_manifest.hpp"
#include "updates/held_installer.hpp"
#include "updates/update_settings.hpp"

namespace tesk::platform::win32 {

struct UpdatePlaces {
  std::filesystem::path updates_folder;  // %LOCALAPPDATA%\<identifier>\updates
  std::filesystem::path bucket_file;     // in the configuration folder
  std::wstring policy_key;               // Software\Policies\<identifier>, under HKLM and HKCU
};

// A verified installer, waiting at `path` to be run when the program quits.
struct ReadyInstaller {
  std::string version;
  std::filesystem::path path;
  std::shared_ptr<HeldInstaller> held;  // open until the program ends, so nobody changes it
};

// Why nothing was taken this time: the one diagnostic line, without "[tesk] ".
struct NoUpdate {
  std::string line;
};

using CheckOutcome = std::variant<ReadyInstaller, NoUpdate>;

CheckOutcome check_for_update(const UpdateSettings& settings, const UpdatePlaces& places,
                              const DottedVersion& running_version, const std::atomic<bool>& stop);

// Whether the administrator turned the check off: UpdateCheck = 0 under the policy key, the
// machine's (HKLM) deciding where it has the value, else the user's (HKCU). Read at every
// check and again at quit.
bool update_check_turned_off(const std::wstring& policy_key);

}  // namespace tesk::platform::win32
