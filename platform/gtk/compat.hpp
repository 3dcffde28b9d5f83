#pragma once

// Every difference between GTK/WebKitGTK versions and display servers lives here. The X11
// headers stay in compat.cpp: Xlib defines macros (Status, None, …) that clash with C++ names.

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace tesk::platform::gtk {

// The timestamp to present a window with. On X11 the window manager's focus-stealing
// prevention compares it with the user's last action, so the server's current time is
// needed for a window raised on behalf of another process (a second launch, a tray click).
guint32 presentation_time(GtkWidget* window);

// Brings the window to the front. With an activation token, as the activation it grants: GTK
// hands a realized window's token to the display at once (on Wayland as the xdg-activation
// request; on X11 as the window's user time and startup id, which also ends the launch
// feedback), and the window is then presented at the token's time, the user's action.
// Without one, at presentation_time().
void present_window(GtkWidget* window, const std::optional<std::string>& token);

}  // namespace tesk::platform::gtk
