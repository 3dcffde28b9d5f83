#pragma once

// Pure helpers for saving downloads: whether a response asks to be saved, and the file name a
// download gets. A page chooses the suggested name, so it is reduced to a plain file name
// before it meets the file system.

#include <string>
#include <string_view>

namespace tesk::platform {

// A Content-Disposition header value whose type is "attachment" (ASCII case-insensitive).
bool is_attachment(std::string_view content_disposition);

// The suggested name reduced to one plain file name: no path (the part after the last "/" or
// "\"), no control characters, no leading dots or spaces, no trailing dots or spaces, at most
// MAX_FILE_NAME bytes (cut on a character boundary, keeping a short extension), and
// "download" when nothing is left.
inline constexpr std::size_t MAX_FILE_NAME = 200;
std::string safe_file_name(std::string_view suggested);

// The n-th candidate for a name that is taken: "name.ext", "name (1).ext", "name (2).ext", …
std::string numbered_file_name(std::string_view name, unsigned n);

}  // namespace tesk::platform
