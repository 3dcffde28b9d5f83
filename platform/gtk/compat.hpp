#pragma once

// Every difference between GTK/WebKitGTK versions and display servers lives here. The X11
// headers stay in compat.cpp: Xlib defines macros (Status, None, …) that clash with C++ names.

#include <gtk/gtk.h>

namespace tesk::platform::gtk {

// The timestamp to present a window with. On X11 the window manager's focus-stealing
// prevention compares it with the user's last action, so the server's current time is
// needed for a window raised on behalf of another process (a second launch, a tray click).
guint32 presentation_time(GtkWidget* window);

}  // namespace tesk::platform::gtk
