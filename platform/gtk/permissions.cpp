#include "permissions.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gobject_ptr.hpp"

namespace tesk::platform::gtk {
namespace {

// Top frame only, before the page's scripts: a decided permission is the answer, with no
// request to the engine. Only "default" still asks, and the hook denies it.
constexpr const char* DECIDED_PERMISSION_SCRIPT = R"js((function () {
  if (typeof Notification !== 'function') return;
  var ask = Notification.requestPermission;
  Notification.requestPermission = function (callback) {
    var decided = Notification.permission;
    if (decided === 'default') return ask.apply(Notification, arguments);
    if (typeof callback === 'function') setTimeout(function () { callback(decided); }, 0);
    return Promise.resolve(decided);
  };
})();)js";

PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::geolocation;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::screen_capture;
    if (webkit_user_media_permission_is_for_video_device(media)) return PermissionKind::camera;
    if (webkit_user_media_permission_is_for_audio_device(media)) return PermissionKind::microphone;
    return PermissionKind::other;
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::clipboard_read;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PermissionKind::pointer_lock;
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return PermissionKind::protected_media;
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return PermissionKind::storage_access;
  return PermissionKind::other;  // device lists, media plug-ins, whatever a later engine adds
}

// The Permissions API's names (navigator.permissions.query).
PermissionKind kind_named(std::string_view name) {
  static constexpr std::pair<std::string_view, PermissionKind> NAMES[] = {
      {"notifications", PermissionKind::notifications},
      {"geolocation", PermissionKind::geolocation},
      {"camera", PermissionKind::camera},
      {"microphone", PermissionKind::microphone},
      {"display-capture", PermissionKind::screen_capture},
      {"clipboard-read", PermissionKind::clipboard_read},
      {"pointer-lock", PermissionKind::pointer_lock},
      {"midi", PermissionKind::midi},
      {"storage-access", PermissionKind::storage_access},
  };
  for (const auto& [known, kind] : NAMES)
    if (known == name) return kind;
  return PermissionKind::other;
}

}  // namespace

PagePermissions::PagePermissions(WebKitWebContext* context, WebKitWebView* view, WebKitUserContentManager* scripts,
                                 const WindowBuilder& hooks)
    : context_(context), view_(view), hooks_(hooks) {
  WebKitUserScript* script = webkit_user_script_new(DECIDED_PERMISSION_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, script);
  webkit_user_script_unref(script);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_request), this);
  g_signal_connect(view_, "query-permission-state", G_CALLBACK(on_query), this);
  g_signal_connect(context_, "initialize-notification-permissions", G_CALLBACK(on_initialize_notifications), this);
}

PagePermissions::~PagePermissions() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(context_, this);
}

gboolean PagePermissions::on_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) noexcept {
  auto* permissions = static_cast<PagePermissions*>(self);
  try {
    // Which frame asked is not reported, so the request is never the top document's: the
    // page showing is named only so the denial says where it came from.
    PermissionRequest asked{kind_of(request), std::nullopt, false};
    if (const char* uri = webkit_web_view_get_uri(view); uri != nullptr) {
      if (auto page = url::Url::parse(uri)) asked.requester = std::move(*page);
    }
    const bool grant =
        permissions->hooks_.on_permission && permissions->hooks_.on_permission(asked) == PermissionResponse::grant;
    grant ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
  } catch (...) {
    webkit_permission_request_deny(request);
  }
  return TRUE;  // answered: nothing else may prompt
}

// The state a page reads is the answer it would get: notifications as the engine was told
// per origin (what Notification.permission says), every other kind from the hook, for a
// document that is not known to be the top one. Never "prompt".
gboolean PagePermissions::on_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer self) noexcept {
  auto* permissions = static_cast<PagePermissions*>(self);
  bool granted = false;
  try {
    const PermissionKind kind = kind_named(webkit_permission_state_query_get_name(query));
    GCharPtr origin(webkit_security_origin_to_string(webkit_permission_state_query_get_security_origin(query)));
    const std::string asker = origin ? origin.get() : "";
    const auto& allowed = permissions->hooks_.notification_origins;
    if (kind == PermissionKind::notifications) {
      granted = std::find(allowed.begin(), allowed.end(), asker) != allowed.end();
    } else if (permissions->hooks_.on_permission) {
      auto parsed = url::Url::parse(asker);
      PermissionRequest asked{kind, parsed ? std::optional<url::Url>(std::move(*parsed)) : std::nullopt, false};
      granted = permissions->hooks_.on_permission(asked) == PermissionResponse::grant;
    }
  } catch (...) {
    granted = false;
  }
  webkit_permission_state_query_finish(query,
                                       granted ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

void PagePermissions::on_initialize_notifications(WebKitWebContext* context, gpointer self) noexcept {
  auto* permissions = static_cast<PagePermissions*>(self);
  GList* allowed = nullptr;
  try {
    for (const std::string& origin : permissions->hooks_.notification_origins)
      allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
  } catch (...) {
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace tesk::platform::gtk
