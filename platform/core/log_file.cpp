/*
 * Stamps text with the UTC time and appends it to a log file, moving the file aside when it would
 * outgrow its cap. The two steps are separate: append_to_log adds no time, so its caller passes
 * text that stamped_log_line has made. The file is opened and closed for each append, and its size
 * is read from disk every time, so no state is kept between calls.
 */
#include "core/log_file.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>

namespace tesk::platform {
namespace {

namespace fs = std::filesystem;

// unique_ptr does not call this for a null pointer, so a failed open needs no check here.
struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

FilePtr open_for_append(const fs::path& file) {
#ifdef _WIN32
  return FilePtr(_wfopen(file.c_str(), L"ab"));  // the path may hold any character
#else
  return FilePtr(std::fopen(file.c_str(), "ab"));
#endif
}

std::string two_digits(unsigned value) { return {char('0' + value / 10 % 10), char('0' + value % 10)}; }

// At most `size` bytes of the line, never ending inside a UTF-8 sequence, then its line feed.
std::string_view cut(std::string_view stamped, std::size_t size) {
  if (stamped.size() <= size) return stamped;
  // One byte is left for the line feed. If the cut falls inside a character, it moves back to that
  // character's lead byte and drops it whole.
  std::size_t end = size == 0 ? 0 : size - 1;
  while (end > 0 && (static_cast<unsigned char>(stamped[end]) & 0xC0) == 0x80) --end;
  return stamped.substr(0, end);
}

}  // namespace

std::string stamped_log_line(std::string_view text, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{floor<milliseconds>(now - day)};
  const auto millis = static_cast<unsigned>(time.subseconds().count());
  std::string stamp = std::to_string(static_cast<int>(date.year()));
  stamp += '-' + two_digits(static_cast<unsigned>(date.month())) + '-' + two_digits(static_cast<unsigned>(date.day()));
  stamp += 'T' + two_digits(static_cast<unsigned>(time.hours().count())) + ':' +
           two_digits(static_cast<unsigned>(time.minutes().count())) + ':' +
           two_digits(static_cast<unsigned>(time.seconds().count()));
  // Always three digits: 7 ms gives "0" and "07", so ".007".
  stamp += '.' + std::string(1, char('0' + millis / 100)) + two_digits(millis % 100) + "Z ";

  std::string out;
  while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
  do {  // every line gets its time, an empty text one empty line
    // Without a further line feed, find returns npos, which min turns into the rest of the text.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.append(stamp).append(line).push_back('\n');
    text.remove_prefix(std::min(end + 1, text.size()));
  } while (!text.empty());
  return out;
}

Status append_to_log(const fs::path& folder, std::string_view stamped, std::uintmax_t cap) noexcept {
  try {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail("cannot make the log folder " + folder.string() + ": " + error.message());
    const fs::path file = folder / LOG_FILE_NAME;
    std::string line(cut(stamped, static_cast<std::size_t>(cap)));
    if (line.empty() || line.back() != '\n') line.push_back('\n');

    const std::uintmax_t size = fs::file_size(file, error);
    // With a cap of 100 and 90 bytes in the file, 10 more still fit but 11 move it first. A
    // missing file sets `error` and skips this.
    if (!error && size > 0 && size + line.size() > cap) {
      // Another copy of the program may hold the file: then it grows a little past the cap.
      const fs::path previous = folder / PREVIOUS_LOG_FILE_NAME;
      // Failures here are ignored, so that the line is still written.
      fs::remove(previous, error);
      fs::rename(file, previous, error);
    }
    FilePtr out = open_for_append(file);
    if (!out) return fail("cannot open the log file " + file.string());
    // Flushed here because FileClose drops the result of fclose, and a full disk may show only
    // when the buffer is written out.
    if (std::fwrite(line.data(), 1, line.size(), out.get()) != line.size() || std::fflush(out.get()) != 0)
      return fail("cannot write the log file " + file.string());
    return {};
  } catch (const std::exception& e) {
    return fail(std::string("cannot write the log: ") + e.what());
  }
}

}  // namespace tesk::platform
