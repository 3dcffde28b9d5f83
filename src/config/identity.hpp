#pragma once

#include <string_view>

// The program's identity, apart from the rest of the configuration so that the Linux
// launcher can name the application without the libraries behind it.
namespace tesk {

inline constexpr std::string_view PRODUCT_NAME = "Tesk";
inline constexpr std::string_view PRODUCT_VERSION = "0.1.0";
inline constexpr std::string_view APPLICATION_IDENTIFIER = "com.halvane.desktop";

}  // namespace tesk
