#include "navigation/permissions.hpp"

#include <algorithm>

#include "config/service.hpp"
#include "navigation/page_classification.hpp"
#include "shell/diagnostics.hpp"

namespace tesk {

using platform::PermissionKind;
using platform::PermissionResponse;

PermissionResponse decide_permission(const platform::PermissionRequest& request) {
  // The alert pages tell the user of price moves; no other feature needs a device or a
  // permission, and a frame (or a page we cannot place) is never trusted with one. The
  // service's origins only: its hosts over another scheme or port are not the service.
  if (request.kind != PermissionKind::notifications || !request.top_document || !request.requester)
    return PermissionResponse::deny;
  const url::Url& page = *request.requester;
  const auto origins = notification_origins();
  const bool service_origin = std::find(origins.begin(), origins.end(), page.origin()) != origins.end();
  return service_origin && is_in_app_url(page) ? PermissionResponse::grant : PermissionResponse::deny;
}

std::vector<std::string> notification_origins() {
  std::vector<std::string> origins;
  auto service = url::Url::parse(SERVICE_ORIGIN);
  if (!service) return origins;
  origins.push_back(service->origin());
  // The apex host serves the same application, under the service origin's scheme and port.
  const std::string port = service->port() ? ":" + service->port_string() : "";
  auto apex = url::Url::parse(std::string(service->scheme()) + "://" + std::string(SERVICE_APEX_HOST) + port);
  if (apex && apex->origin() != origins.front()) origins.push_back(apex->origin());
  return origins;
}

std::string_view permission_kind_name(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::notifications:
      return "notifications";
    case PermissionKind::geolocation:
      return "geolocation";
    case PermissionKind::camera:
      return "camera";
    case PermissionKind::microphone:
      return "microphone";
    case PermissionKind::screen_capture:
      return "screen capture";
    case PermissionKind::clipboard_read:
      return "clipboard read";
    case PermissionKind::pointer_lock:
      return "pointer lock";
    case PermissionKind::midi:
      return "MIDI";
    case PermissionKind::protected_media:
      return "protected media";
    case PermissionKind::storage_access:
      return "storage access";
    case PermissionKind::other:
      break;
  }
  return "an unnamed permission";
}

PermissionResponse PermissionHandler::operator()(const platform::PermissionRequest& request) {
  const PermissionResponse response = decide_permission(request);
  if (response == PermissionResponse::deny && denied_kinds_.insert(request.kind).second) {
    const std::string origin = request.requester ? request.requester->origin() : std::string("an unknown page");
    write_diagnostic("denied " + std::string(permission_kind_name(request.kind)) + " to " + origin);
  }
  return response;
}

}  // namespace tesk
