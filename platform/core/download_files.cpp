/*
 * Works on names and header values as text, without touching the disk. safe_file_name drops the
 * path, then the control characters, then the outer dots and spaces, and shortens what remains if
 * it is too long. numbered_file_name then builds alternatives from such a name, splitting it at
 * the same dot.
 */
#include "core/download_files.hpp"

#include <algorithm>

namespace tesk::platform {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Drops C0 controls, DEL and the C1 controls (U+0080 to U+009F, written C2 80 to C2 9F).
std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // C2 also begins printable characters, so the second byte decides: C2 85 is dropped, C2 A0 is
    // kept.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// The longest prefix of at most `size` bytes that does not cut a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t size) {
  // Past this line text[size] exists: it is the first byte left out. While that byte continues a
  // character, the cut moves back, so "aé" (3 bytes) cut to 2 becomes "a".
  if (text.size() <= size) return text;
  while (size > 0 && is_continuation(static_cast<unsigned char>(text[size]))) --size;
  return text.substr(0, size);
}

// Where the extension starts ("." included), or npos: a dot that is not the first character.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot does not count, so ".profile" is all stem.
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

bool is_attachment(std::string_view value) {
  value = value.substr(0, value.find(';'));
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  constexpr std::string_view ATTACHMENT = "attachment";
  // The sizes are compared first because std::equal takes no end for the second range.
  return value.size() == ATTACHMENT.size() &&
         std::equal(value.begin(), value.end(), ATTACHMENT.begin(), [](char a, char b) { return lower(a) == b; });
}

std::string safe_file_name(std::string_view suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  // Done before the trimming, so a dot hidden behind a control character is still removed as a
  // leading one.
  std::string name = without_controls(suggested);
  const std::size_t first = name.find_first_not_of(". ");
  // When only dots and spaces remain, first is npos and min turns it into the full length, which
  // empties the name.
  name.erase(0, std::min(first, name.size()));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty()) return "download";
  if (name.size() <= MAX_FILE_NAME) return name;

  const std::string_view whole = name;
  std::size_t ext = extension_start(whole);
  // An ending over 16 bytes, dot included, is treated as part of the stem and may be cut.
  if (ext != std::string_view::npos && whole.size() - ext > 16) ext = std::string_view::npos;
  const std::string_view extension = ext == std::string_view::npos ? std::string_view{} : whole.substr(ext);
  const std::string_view stem = whole.substr(0, whole.size() - extension.size());
  // The extension's bytes are set aside first: 300 bytes before ".pdf" are cut to 196, which makes
  // 200 in all.
  return std::string(cut(stem, MAX_FILE_NAME - extension.size())) + std::string(extension);
}

std::string numbered_file_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::size_t ext = extension_start(name);
  const std::string_view stem = name.substr(0, ext == std::string_view::npos ? name.size() : ext);
  const std::string_view extension = ext == std::string_view::npos ? std::string_view{} : name.substr(ext);
  // Only the last dot splits the name: "a.tar.gz" with 1 gives "a.tar (1).gz".
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

}  // namespace tesk::platform
