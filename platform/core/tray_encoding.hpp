#pragma once

// The tray icon's image and menu texts in the forms the Linux tray protocols carry them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tesk/platform/config.hpp"
#include "tesk/platform/result.hpp"

namespace tesk::platform {

// Straight-alpha RGBA rows to the status-notifier pixmap layout: 32-bit ARGB in network
// byte order, so each pixel is the bytes A, R, G, B. Fails when the pixel buffer does not
// hold exactly width x height pixels.
Result<std::vector<std::uint8_t>> to_argb32_network_order(const Image& image);

// A menu text as a dbusmenu label shows it verbatim: an underscore there marks the access
// key, and a doubled one stands for a literal underscore.
std::string to_menu_label(std::string_view text);

}  // namespace tesk::platform
