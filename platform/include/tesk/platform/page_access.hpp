#pragma once

#include <string_view>

#include "tesk/platform/config.hpp"
#include "tesk/platform/result.hpp"

namespace tesk::platform {

// Who is calling a native command through the page bridge.
struct PageCaller {
  bool local_content = false;  // the page is served by the shell's own local-content scheme
  std::string_view window_label;
};

// The page bridge's check of one call. A refusal carries "Command {key} not allowed by ACL".
Status check_page_command(const PageAccessPolicy& policy, std::string_view command_key,
                          const PageCaller& caller);

// The browser opener's extra check of the URL it is asked to open.
bool url_in_scope(const UrlScope& scope, std::string_view url);

}  // namespace tesk::platform
