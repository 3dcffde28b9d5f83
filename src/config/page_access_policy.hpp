#pragma once

#include <array>
#include <string_view>

#include "tesk/platform/config.hpp"
#include "tesk/platform/result.hpp"

namespace tesk {

// Commands that the shell's own local pages in the main window may call through the page
// bridge. Pages of the web service may call nothing: no grant names a remote origin.
extern const std::array<std::string_view, 94> GRANTED_PAGE_COMMANDS;

// The one capability, "default", resolved into the policy the page bridge enforces.
platform::Result<PageAccessPolicy> build_page_access_policy();

}  // namespace tesk
