#pragma once

#include <string_view>

// The program's identity, apart from the rest of the configuration so that the Linux
// launcher can name the application without the libraries behind it.
namespace tesk {

inline constexpr std::string_view PRODUCT_NAME = "Tesk";
// The project's version (PROJECT_VERSION), compiled in from one generated file so that every
// artefact (program, resources, packages, manifest) carries the same one.
extern const std::string_view PRODUCT_VERSION;
inline constexpr std::string_view APPLICATION_IDENTIFIER = "com.halvane.desktop";

}  // namespace tesk
