#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tesk/platform/application.hpp"

namespace tesk {

// What a page may use without asking the user: notifications, for the application's own
// pages of the service in the top document; nothing else, for any page. Never a prompt.
platform::PermissionResponse decide_permission(const platform::PermissionRequest& request);

// The origins whose pages the engine may treat as allowed to notify before they ask: the
// service's two hosts. The pages themselves are checked again by decide_permission.
std::vector<std::string> notification_origins();

std::string_view permission_kind_name(platform::PermissionKind kind);

// The window's permission hook: decides, and writes one "[tesk] " line the first time each
// kind is denied.
class PermissionHandler {
 public:
  platform::PermissionResponse operator()(const platform::PermissionRequest& request);

 private:
  std::set<platform::PermissionKind> denied_kinds_;
};

}  // namespace tesk
