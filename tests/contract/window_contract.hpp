#pragma once

// The window's contract, exercised through the platform interface alone, so that every
// backend runs the same rows: the fake, GTK on the real engine, Win32 under Wine.

#include <functional>
#include <string>
#include <vector>

#include "tesk/platform/application.hpp"

namespace tesk::contract {

// Builds the main window on a URL that cannot load, and drives it through the rows as the
// window reports what happens. Every observation goes to `log`; when the last row has run,
// the application is asked to exit with 0 if the observations are the expected ones, else 1.
platform::Status exercise_window_contract(platform::AppHandle app, const url::Url& unreachable,
                                          std::function<void(const std::string&)> log);

// What a backend that keeps the contract shows, in order.
std::vector<std::string> expected_observations(const url::Url& unreachable);

}  // namespace tesk::contract
