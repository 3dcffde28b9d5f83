/*
 * Checks that spelling_languages keeps only plain names such as en_US or fr, in their given order.
 */
#include "core/spelling_languages.hpp"

#include <gtest/gtest.h>

namespace tesk::platform {
namespace {

TEST(SpellingLanguages, KeepsThePlainLanguageNamesInOrder) {
  using List = std::vector<std::string>;
  struct Case {
    List names;
    List expected;
  };
  // Names with an encoding or a modifier go, as do C, POSIX, path-like and empty ones; a repeated
  // fr stays once.
  const Case cases[] = {
      {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US", "en"}},
      {{"de_DE.UTF-8@euro", "de_DE@euro", "de_DE", "de", "en", "C"}, {"de_DE", "de", "en"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{"fr", "fr", "../x", ""}, {"fr"}},
  };
  for (const auto& c : cases) EXPECT_EQ(spelling_languages(c.names), c.expected);
}

}  // namespace
}  // namespace tesk::platform
