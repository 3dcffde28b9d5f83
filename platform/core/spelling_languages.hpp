#pragma once

// The dictionaries to check spelling with, from the user's locale names in order of
// preference ("en_US.UTF-8", "en_US", "en", "C"): the plain language_TERRITORY and language
// forms, once each, without encodings, modifiers or the C locale.

#include <string>
#include <vector>

namespace tesk::platform {

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names);

}  // namespace tesk::platform
