/*
 * Pins down how activation tokens are filtered, chosen, read for a time and handed out. A value
 * must pass the filter of usable_activation_token unchanged; the choice between two launch values
 * treats a refused one as if it were absent. The tables cover these functions without shared
 * state, while the last test follows one ActivationTokens object through several events in order.
 */
#include "core/activation_token.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tesk::platform {
namespace {

TEST(ActivationToken, OnlyPrintableUtf8OfBoundedLengthIsPassedOn) {
  // The limit itself is still accepted; one byte more is not.
  const std::string longest(ACTIVATION_TOKEN_LIMIT, 'a');
  struct Case {
    std::string token;
    bool usable;
  };
  // The string with a NUL gives its length of 10, as the constructor would otherwise stop at the
  // NUL and test the usable "nul". The bytes c2 85 are valid UTF-8 for U+0085, refused as a
  // control character.
  const Case cases[] = {
      {"e2b6d9a2-33f1-4c58-9b44-1f0e2d2c7a11", true},      // mutter's xdg-activation form
      {"gnome-shell-1234-host-tesk-0_TIME5308211", true},  // an X11 startup-notification id
      {"héllo wörld", true},
      {longest, true},
      {longest + "a", false},
      {"", false},
      {"line\nbreak", false},
      {"tab\there", false},
      {std::string("nul\0inside", 10), false},
      {"del\x7f", false},
      {"c1 \xc2\x85 control", false},
      {"\xff\xfe", false},              // not UTF-8
      {"\xc0\xaf", false},              // overlong '/'
      {"\xed\xa0\x80", false},          // a surrogate
      {"\xf4\x90\x80\x80", false},      // past U+10FFFF
      {"cut \xe2\x82", false},          // truncated sequence
  };
  for (const Case& c : cases) {
    const auto token = usable_activation_token(c.token);
    EXPECT_EQ(token.has_value(), c.usable) << c.token;
    if (token) {
      EXPECT_EQ(*token, c.token);
    }
  }
}

TEST(ActivationToken, TheXdgNameComesFirstAndAnUnusableValueCountsAsNone) {
  struct Case {
    const char* xdg;
    const char* startup;
    std::optional<std::string> chosen;
  };
  // nullptr stands for a variable that is not set; an empty or malformed value must fall through
  // to the second one in the same way.
  const Case cases[] = {
      {"xdg-token", "startup_TIME1", "xdg-token"},
      {nullptr, "startup_TIME1", "startup_TIME1"},
      {"", "startup_TIME1", "startup_TIME1"},
      {"bad\ntoken", "startup_TIME1", "startup_TIME1"},
      {"xdg-token", nullptr, "xdg-token"},
      {nullptr, nullptr, std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(launch_activation_token(c.xdg, c.startup), c.chosen)
        << (c.xdg ? c.xdg : "(unset)") << " / " << (c.startup ? c.startup : "(unset)");
}

TEST(ActivationToken, TheTimeIsTheDecimalNumberAfterTheLastTimeMark) {
  // 4294967295 is the largest value that fits 32 bits. Digits must run to the end of the token, so
  // "12ab" gives no time rather than 12.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"gnome-shell-1234-host-tesk-0_TIME5308211", 5308211u},
      {"a_TIME1_TIME42", 42u},
      {"_TIME4294967295", 4294967295u},
      {"_TIME4294967296", std::nullopt},  // past X11's 32-bit time
      {"_TIME99999999999999999999999", std::nullopt},
      {"_TIME0", std::nullopt},  // X11's "current time"
      {"_TIME", std::nullopt},
      {"_TIME12ab", std::nullopt},
      {"_TIME-5", std::nullopt},
      {"_TIME0x10", std::nullopt},
      {"e2b6d9a2-33f1-4c58-9b44-1f0e2d2c7a11", std::nullopt},
      {"_time123", std::nullopt},
  };
  for (const auto& [token, time] : cases) EXPECT_EQ(activation_time(token), time) << token;
}

TEST(ActivationToken, TheFirstPresentationOfTheEventTakesItAndNothingOutlivesTheEvent) {
  ActivationTokens tokens;
  EXPECT_EQ(tokens.take(), std::nullopt);
  {
    // The token lasts as long as this object, so it has to be kept in a variable until the event
    // is over.
    auto scope = tokens.hold("t1");
    EXPECT_EQ(tokens.take(), "t1");
    EXPECT_EQ(tokens.take(), std::nullopt);  // a second presentation in the same event
  }
  {
    auto scope = tokens.hold("t2");  // never taken
  }
  EXPECT_EQ(tokens.take(), std::nullopt);
  {
    auto scope = tokens.hold(std::nullopt);
    EXPECT_EQ(tokens.take(), std::nullopt);
  }
}

}  // namespace
}  // namespace tesk::platform
