#pragma once

// Shared fixtures for the shell's unit tests: a fake application carrying the real
// configuration, and a URL helper that fails the test on a bad literal.

#include <gtest/gtest.h>

#include "config/embedded_assets.hpp"
#include "config/shell_config.hpp"
#include "tesk/platform/testing/fake_platform.hpp"

namespace tesk::testing {

inline ShellConfig real_config() {
  auto config = build_shell_config(embedded_assets());
  EXPECT_TRUE(config) << (config ? "" : config.error().message);
  return std::move(*config);
}

inline url::Url parse(std::string_view text) {
  auto url = url::Url::parse(text);
  EXPECT_TRUE(url) << text;
  return url ? std::move(*url) : url::Url();
}

}  // namespace tesk::testing
