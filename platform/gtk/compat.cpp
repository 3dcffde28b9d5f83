#include "compat.hpp"

#include "core/activation_token.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tesk::platform::gtk {

guint32 presentation_time(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
#endif
  (void)window;
  return GDK_CURRENT_TIME;
}

void present_window(GtkWidget* window, const std::optional<std::string>& token) {
  guint32 time = presentation_time(window);
  if (token && gtk_widget_get_realized(window)) {
    // Before presenting: presenting first would ask the display with a request of GTK's own,
    // which a compositor refuses for a window that does not have the focus.
    gtk_window_set_startup_id(GTK_WINDOW(window), token->c_str());
    if (auto at = activation_time(*token)) time = *at;
  }
  gtk_window_present_with_time(GTK_WINDOW(window), time);
}

}  // namespace tesk::platform::gtk
