#pragma once

// The installer's download into the updates folder: free space first, then the body streamed
// into a temporary file that the system deletes if the program ends before it is kept, hashed
// as it arrives, and given its final name only once its size and SHA-256 match the manifest.

#include <cstdint>
#include <filesystem>
#include <string>

#include "tesk/platform/result.hpp"
#include "updates/http_fetch.hpp"

namespace tesk::platform::win32 {

struct ExpectedInstaller {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;  // lowercase hexadecimal
  std::filesystem::path final_path;
};

// Downloads and checks the installer; returns once it is at `final_path`, or an error with
// nothing left behind. `check_file` runs on the complete, matching file before it is renamed
// (the signer comparison); its error discards the file too.
Status download_installer(const HttpClient& http, const ExpectedInstaller& expected, std::chrono::milliseconds wait,
                          const std::function<Status(const std::filesystem::path&)>& check_file);

// Removes whatever an earlier run left in the folder: an installer already used, or one that
// was never kept. Files still in use stay.
void clear_updates_folder(const std::filesystem::path& folder) noexcept;

}  // namespace tesk::platform::win32
