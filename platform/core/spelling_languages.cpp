/*
 * Keeps the locale names made of ASCII letters and underscores alone, in the order given, and
 * drops the rest along with repeats.
 */
#include "core/spelling_languages.hpp"

#include <algorithm>

namespace tesk::platform {
namespace {

bool is_plain(const std::string& name) {
  if (name.empty() || name == "C" || name == "POSIX") return false;
  // "en_US.UTF-8" fails here on its dot.
  return std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; });
}

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> languages;
  for (const std::string& name : locale_names)
    if (is_plain(name) && std::ranges::find(languages, name) == languages.end()) languages.push_back(name);
  return languages;
}

}  // namespace tesk::platform
