// The keys and mouse buttons the window answers itself (core/key_map): GDK events become
// plain key presses, and the window applies the action before the page sees the event.

#include "core/key_map.hpp"
#include "gtk_application.hpp"
#include "web_window.hpp"

namespace tesk::platform::gtk {
namespace {

// Letters are matched in both cases because GDK reports the shifted keyval while Shift or Caps
// Lock is in effect: Ctrl+Shift+R arrives as GDK_KEY_R and still becomes Key::r, with Shift told
// apart by its own flag.
Key key_of(guint keyval) {
  switch (keyval) {
    case GDK_KEY_F5:
      return Key::f5;
    case GDK_KEY_r:
    case GDK_KEY_R:
      return Key::r;
    case GDK_KEY_q:
    case GDK_KEY_Q:
      return Key::q;
    case GDK_KEY_Left:
      return Key::left;
    case GDK_KEY_Right:
      return Key::right;
    default:
      return Key::other;
  }
}

}  // namespace

void WebWindow::connect_keys() {
  g_signal_connect(view_.get(), "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(view_.get(), "button-press-event", G_CALLBACK(on_button), this);
}

// Going back or forward with no history does nothing, yet the callers still report the event as
// handled, so the page does not see it.
void WebWindow::apply(WindowAction action) {
  switch (action) {
    case WindowAction::reload:
      (void)reload();
      return;
    case WindowAction::back:
      if (webkit_web_view_can_go_back(view_.get())) webkit_web_view_go_back(view_.get());
      return;
    case WindowAction::forward:
      if (webkit_web_view_can_go_forward(view_.get())) webkit_web_view_go_forward(view_.get());
      return;
    case WindowAction::quit:
      app_.exit(0);
      return;
  }
}

gboolean WebWindow::on_key(GtkWidget*, GdkEventKey* event, gpointer self) noexcept {
  const auto state = event->state;
  const KeyPress press{key_of(event->keyval), (state & GDK_CONTROL_MASK) != 0, (state & GDK_MOD1_MASK) != 0,
                       (state & GDK_SHIFT_MASK) != 0, (state & GDK_SUPER_MASK) != 0};
  const auto action = action_for_key(press);
  if (!action) return FALSE;
  // No exception may unwind into GLib's C frames. An action that throws still counts as handled.
  try {
    static_cast<WebWindow*>(self)->apply(*action);
  } catch (...) {
  }
  return TRUE;
}

gboolean WebWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer self) noexcept {
  // GDK adds a GDK_2BUTTON_PRESS after the second ordinary press of a double click. Without this
  // check two quick presses would act three times.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  const auto action = action_for_button(event->button);
  if (!action) return FALSE;
  try {
    static_cast<WebWindow*>(self)->apply(*action);
  } catch (...) {
  }
  return TRUE;
}

}  // namespace tesk::platform::gtk
