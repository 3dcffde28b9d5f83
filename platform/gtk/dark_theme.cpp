#include "dark_theme.hpp"

#include <gtk/gtk.h>

namespace tesk::platform::gtk {
namespace {

constexpr const char* PREFER_DARK = "gtk-application-prefer-dark-theme";

}  // namespace

void default_to_dark_theme() noexcept {
  auto* settings_class = static_cast<GObjectClass*>(g_type_class_ref(GTK_TYPE_SETTINGS));
  GParamSpec* pspec = g_object_class_find_property(settings_class, PREFER_DARK);
  // A settings.ini or a later change still wins over a default, as for any GTK setting.
  if (pspec != nullptr && G_IS_PARAM_SPEC_BOOLEAN(pspec)) G_PARAM_SPEC_BOOLEAN(pspec)->default_value = TRUE;
  g_type_class_unref(settings_class);
}

void use_dark_theme() noexcept {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  gboolean dark = FALSE;
  g_object_get(settings, PREFER_DARK, &dark, nullptr);
  if (!dark) g_object_set(settings, PREFER_DARK, TRUE, nullptr);
}

}  // namespace tesk::platform::gtk
