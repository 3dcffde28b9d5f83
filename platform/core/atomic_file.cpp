/*
 * Replaces small files as a whole and reads them back under a size limit. A write goes through a
 * ".new" file beside the target: write, flush, close, optional hook, rename. Each step runs only
 * if those before it succeeded, except the close, and any failure after the open removes the
 * temporary file.
 */
#include "core/atomic_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tesk::platform {
namespace {

// fflush only moves the stdio buffer to the system; the second call asks the system to put it on
// the disk. Both must come before the rename.
bool flush_to_disk(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(file)) == 0;
#else
  return ::fsync(fileno(file)) == 0;
#endif
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                             const std::function<Status()>& before_rename) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail("cannot create " + path.parent_path().string() + ": " + ec.message());
  std::filesystem::path temporary = path;
  temporary += ".new";
#ifdef _WIN32
  std::FILE* file = _wfopen(temporary.c_str(), L"wb");
#else
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
#endif
  if (file == nullptr) return fail("cannot write " + temporary.string() + ": " + std::strerror(errno));
  const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size() && flush_to_disk(file);
  // A statement of its own, so the file is closed even when writing failed; a failed close counts
  // as a failed write.
  const bool closed = std::fclose(file) == 0;
  Status status;
  if (!written || !closed) status = fail("cannot write " + temporary.string());
  if (status && before_rename) status = before_rename();
  if (status) {
    std::filesystem::rename(temporary, path, ec);
    if (ec) status = fail("cannot replace " + path.string() + ": " + ec.message());
  }
  // The result of the removal is ignored, so the caller gets the error that came first.
  if (!status) std::filesystem::remove(temporary, ec);
  return status;
}

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path.string());
  std::string text;
  // One byte more than allowed shows an oversized file without reading all of it: with a limit of
  // 10, an 11-byte file yields 11 bytes and is refused.
  text.resize(limit + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the end and fail bits but not the bad bit, so only a real
  // read error stops here.
  if (in.bad()) return fail("cannot read " + path.string());
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > limit) return fail(path.string() + " is larger than " + std::to_string(limit) + " bytes");
  return text;
}

}  // namespace tesk::platform
