#pragma once

// The installer that runs at quit is the one that was checked. From the moment it is kept
// until the program ends, a handle of ours keeps it open sharing reading only, so no other
// program can write, replace or delete it meanwhile; at quit it is hashed again through that
// handle, and started only when it is still the manifest's.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "tesk/platform/result.hpp"

namespace tesk::platform::win32 {

class HeldInstaller {
 public:
  // Opens the kept installer at `path` and checks it against the manifest's size and SHA-256.
  static Result<std::shared_ptr<HeldInstaller>> hold(std::filesystem::path path, std::uint64_t size,
                                                     std::string sha256);
  ~HeldInstaller();
  HeldInstaller(const HeldInstaller&) = delete;
  HeldInstaller& operator=(const HeldInstaller&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Whether the file still is what the manifest names, read again through the held handle.
  Status still_the_checked_one() const;

 private:
  HeldInstaller(std::filesystem::path path, HANDLE file, std::uint64_t size, std::string sha256)
      : path_(std::move(path)), file_(file), size_(size), sha256_(std::move(sha256)) {}

  std::filesystem::path path_;
  HANDLE file_;
  std::uint64_t size_;
  std::string sha256_;  // lowercase hexadecimal
};

}  // namespace tesk::platform::win32
