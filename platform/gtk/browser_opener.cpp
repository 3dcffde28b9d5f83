#include "browser_opener.hpp"

#include <gtk/gtk.h>

#include "gobject_ptr.hpp"

namespace tesk::platform::gtk {

Status GioBrowserOpener::open_url(std::string url) {
  // A launch context from the display lets the opened program take focus (startup notification).
  GObjectPtr<GAppLaunchContext> context;
  if (GdkDisplay* display = gdk_display_get_default())
    context = GObjectPtr<GAppLaunchContext>::adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), context.get(), &raw_error)) return {};
  GErrorPtr error(raw_error);
  return fail(error ? error->message : "unknown error");
}

}  // namespace tesk::platform::gtk
