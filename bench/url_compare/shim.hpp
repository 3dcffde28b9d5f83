#pragma once

#include <cstddef>
#include <string_view>

// One entry point per library version, compiled from the same shim.cpp, so that both sides
// pay the same call overhead. Returns the href's length, 0 on failure.
namespace url_before {
std::size_t parse(std::string_view input, bool relative_to_service);
}
namespace url_after {
std::size_t parse(std::string_view input, bool relative_to_service);
}
