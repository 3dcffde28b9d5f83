/*
 * Streams an installer into a temporary file beside its final path, hashing and counting the bytes
 * on the way, and renames it only after each check has passed. Cleanup has two stages: while the
 * handle is open, a delete-on-close mark on the file covers every early return; once the mark is
 * cleared and the handle closed, failures delete the file by name. A separate function empties the
 * folder of files from earlier runs.
 */
#include "updates/download.hpp"

#include <windows.h>

#include <memory>

#include "updates/cng.hpp"
#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

// Besides the installer itself, room for the program it unpacks.
constexpr std::uint64_t SPARE_BYTES = 64ull * 1024 * 1024;

struct CloseFile {
  void operator()(HANDLE file) const noexcept { CloseHandle(file); }
};
using File = std::unique_ptr<void, CloseFile>;

std::string path_text(const std::filesystem::path& path) { return narrow(path.wstring()); }

// The mark belongs to the open file and can be set and cleared again through the handle, which
// must have been opened with DELETE access.
Status delete_on_close(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(on ? TRUE : FALSE)};
  if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition))
    return fail("cannot mark the download for removal: " + system_message(GetLastError()));
  return {};
}

Status enough_space(const std::filesystem::path& folder, std::uint64_t size) {
  ULARGE_INTEGER available{};
  // The value asked for is the space available to the calling user, which a quota can make smaller
  // than the disk's free space.
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
    return fail("cannot read the free space of " + path_text(folder) + ": " + system_message(GetLastError()));
  // A 100 MiB installer therefore needs 164 MiB available.
  if (available.QuadPart < size + SPARE_BYTES)
    return fail("not enough free space in " + path_text(folder) + " for " + std::to_string(size) + " bytes");
  return {};
}

}  // namespace

Status download_installer(const HttpClient& http, const ExpectedInstaller& expected, std::chrono::milliseconds wait,
                          const std::function<Status(const std::filesystem::path&)>& check_file) {
  const std::filesystem::path folder = expected.final_path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("cannot make " + path_text(folder) + ": " + ec.message());
  if (auto space = enough_space(folder, expected.size); !space) return space;

  std::filesystem::path partial = expected.final_path;
  // The process id gives each running copy of the program its own temporary name, and staying in
  // the same folder lets the last step be a plain rename.
  partial += L".partial-" + std::to_wstring(GetCurrentProcessId());
  File file(CreateFileW(partial.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    // INVALID_HANDLE_VALUE is not null, so the owner would try to close it; it is let go first.
    file.release();
    return fail("cannot write " + path_text(partial) + ": " + system_message(GetLastError()));
  }
  // Until the file is kept, the system removes it when its handle closes, the program's end
  // included: a download cut short leaves nothing behind.
  if (auto marked = delete_on_close(file.get(), true); !marked) return marked;

  auto hasher = Sha256::start();
  if (!hasher) return std::unexpected(hasher.error());
  std::uint64_t received = 0;
  // The expected size doubles as the body limit, so a longer answer is cut off by the client, and
  // an hour replaces the default minute for the whole body.
  const FetchLimits limits{expected.size, wait, std::chrono::hours(1)};
  auto fetched = http.get(expected.url, limits, [&](std::span<const std::uint8_t> piece) -> Status {
    if (auto added = hasher->add(piece); !added) return added;
    DWORD written = 0;
    if (!WriteFile(file.get(), piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) ||
        written != piece.size())
      return fail("cannot write " + path_text(partial) + ": " + system_message(GetLastError()));
    received += piece.size();
    return {};
  });
  if (!fetched) return fetched;
  // The limit stops only bodies that are too long; a short one ends the transfer normally and is
  // caught here.
  if (received != expected.size)
    return fail("the installer has " + std::to_string(received) + " bytes, not the " + std::to_string(expected.size) +
                " the manifest gives");
  auto digest = hasher->finish();
  if (!digest) return std::unexpected(digest.error());
  // This is an exact text comparison, so the expected digest has to be lowercase like hex_of's
  // output.
  if (hex_of(*digest) != expected.sha256) return fail("the installer's SHA-256 does not match the manifest's");

  // The data is flushed while the delete mark is still set, so a failed flush leaves no file
  // behind.
  if (!FlushFileBuffers(file.get()))
    return fail("cannot write " + path_text(partial) + ": " + system_message(GetLastError()));
  if (auto kept = delete_on_close(file.get(), false); !kept) return kept;
  // The file was opened without sharing, so the handle has to close before check_file can open it.
  file.reset();
  // From here the file stays unless removed by hand: every failure below removes it.
  const auto discard = [&](Error error) -> Status {
    DeleteFileW(partial.c_str());
    return std::unexpected(std::move(error));
  };
  if (check_file)
    if (auto checked = check_file(partial); !checked) return discard(checked.error());
  if (!MoveFileExW(partial.c_str(), expected.final_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return discard(Error{"cannot rename the download to " + path_text(expected.final_path) + ": " +
                         system_message(GetLastError())});
  return {};
}

// A folder that is missing or cannot be read sets ec and ends the loop at once. Subfolders are
// left alone, and a file that cannot be removed is skipped without stopping the rest.
void clear_updates_folder(const std::filesystem::path& folder) noexcept {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored)) std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace tesk::platform::win32
