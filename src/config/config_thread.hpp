#pragma once

#include "tesk/platform/config.hpp"
#include "tesk/platform/result.hpp"

namespace tesk {

// The stack of the thread that builds the configuration: the main thread's reserve on
// Windows is 1 MiB, too little to build it with room to spare.
inline constexpr std::size_t CONFIG_THREAD_STACK_SIZE = 8 * 1024 * 1024;

enum class ConfigThreadFailure { thread_not_started, config_failed };

struct ConfigThreadError {
  ConfigThreadFailure kind;
  std::string description;
};

// Runs build_shell_config on a thread of its own with an 8 MiB stack and waits for it.
std::expected<ShellConfig, ConfigThreadError> build_shell_config_on_thread(AssetTable assets);

}  // namespace tesk
