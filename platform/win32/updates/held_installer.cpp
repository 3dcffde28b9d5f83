#include "updates/held_installer.hpp"

#include <array>

#include "updates/cng.hpp"
#include "unicode.hpp"

namespace tesk::platform::win32 {

Result<std::shared_ptr<HeldInstaller>> HeldInstaller::hold(std::filesystem::path path, std::uint64_t size,
                                                           std::string sha256) {
  // Sharing reading alone: the system's loader may read and map it to run it, nobody may write,
  // rename or delete it while it is held.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return fail("cannot hold " + narrow(path.wstring()) + ": " + system_message(GetLastError()));
  std::shared_ptr<HeldInstaller> held(new HeldInstaller(std::move(path), file, size, std::move(sha256)));
  // What was renamed into place before the handle was opened is what is held from now on.
  if (auto same = held->still_the_checked_one(); !same) return std::unexpected(same.error());
  return held;
}

HeldInstaller::~HeldInstaller() { CloseHandle(file_); }

Status HeldInstaller::still_the_checked_one() const {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file_, start, nullptr, FILE_BEGIN))
    return fail("cannot read the installer again: " + system_message(GetLastError()));
  auto hasher = Sha256::start();
  if (!hasher) return std::unexpected(hasher.error());
  std::array<std::uint8_t, 64 * 1024> buffer{};
  std::uint64_t total = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file_, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
      return fail("cannot read the installer again: " + system_message(GetLastError()));
    if (read == 0) break;
    total += read;
    if (total > size_) break;
    if (auto added = hasher->add(std::span(buffer.data(), read)); !added) return added;
  }
  if (total != size_) return fail("it has changed size since it was checked");
  auto digest = hasher->finish();
  if (!digest) return std::unexpected(digest.error());
  if (hex_of(*digest) != sha256_) return fail("its SHA-256 has changed since it was checked");
  return {};
}

}  // namespace tesk::platform::win32
