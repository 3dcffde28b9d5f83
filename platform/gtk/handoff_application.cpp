/*
 * Carries a launch's activation token to the copy that handles its command line. Creating the
 * application moves the token from the environment into the object; when GLib forwards a command
 * line to the running copy, the token travels along as platform data and is read back there. A
 * command line handled in the launching process itself uses the stored token directly.
 */
#include "handoff_application.hpp"

#include "core/activation_token.hpp"

namespace tesk::platform::gtk {
namespace {

constexpr const char* TYPE_NAME = "TeskHandoffApplication";
constexpr const char* PLATFORM_KEYS[] = {"activation-token", "desktop-startup-id"};

// The parent must stay the first member, since the casts below treat a GApplication pointer as
// this struct. GObject zeroes new instances, so token is null until one is stored.
struct HandoffApplication {
  GApplication parent;
  gchar* token;
};

struct HandoffApplicationClass {
  GApplicationClass parent_class;
};

GApplicationClass* parent_class = nullptr;

void add_platform_data(GApplication* app, GVariantBuilder* builder) noexcept {
  parent_class->add_platform_data(app, builder);
  const gchar* token = reinterpret_cast<HandoffApplication*>(app)->token;
  if (token == nullptr) return;
  for (const char* key : PLATFORM_KEYS) g_variant_builder_add(builder, "{sv}", key, g_variant_new_string(token));
}

void finalize(GObject* object) noexcept {
  g_free(reinterpret_cast<HandoffApplication*>(object)->token);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer klass, gpointer) noexcept {
  parent_class = G_APPLICATION_CLASS(g_type_class_peek_parent(klass));
  G_APPLICATION_CLASS(klass)->add_platform_data = add_platform_data;
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

GType handoff_application_type() {
  // The launcher and the shell module each hold a copy of this code; whichever registers the
  // type first serves both.
  static const GType type = [] {
    // GLib refuses to register a type name twice in one process. Reusing the existing type means
    // both copies must agree on the struct layout.
    if (GType existing = g_type_from_name(TYPE_NAME)) return existing;
    return g_type_register_static_simple(G_TYPE_APPLICATION, TYPE_NAME, sizeof(HandoffApplicationClass), class_init,
                                         sizeof(HandoffApplication), nullptr, GTypeFlags{});
  }();
  return type;
}

}  // namespace

GApplication* handoff_application_new(const char* application_id, GApplicationFlags flags) {
  auto* app = static_cast<HandoffApplication*>(
      g_object_new(handoff_application_type(), "application-id", application_id, "flags", flags, nullptr));
  if (auto token = launch_activation_token(g_getenv("XDG_ACTIVATION_TOKEN"), g_getenv("DESKTOP_STARTUP_ID")))
    app->token = g_strdup(token->c_str());
  // Cleared only after the token has been copied, so that programs started from here do not
  // inherit it.
  g_unsetenv("XDG_ACTIVATION_TOKEN");
  g_unsetenv("DESKTOP_STARTUP_ID");
  return G_APPLICATION(app);
}

std::optional<std::string> command_line_activation_token(GApplication* app, GApplicationCommandLine* cmdline) {
  if (!g_application_command_line_get_is_remote(cmdline)) {
    if (!G_TYPE_CHECK_INSTANCE_TYPE(app, handoff_application_type())) return std::nullopt;
    const gchar* own = reinterpret_cast<HandoffApplication*>(app)->token;
    return own != nullptr ? usable_activation_token(own) : std::nullopt;
  }
  GVariant* data = g_application_command_line_get_platform_data(cmdline);
  if (data == nullptr) return std::nullopt;
  std::optional<std::string> token;
  // An unusable value under the first key does not end the search; the second is still tried. The
  // &s format borrows the string from data, so data is released only after the loop.
  for (const char* key : PLATFORM_KEYS) {
    const gchar* value = nullptr;
    if (g_variant_lookup(data, key, "&s", &value) && (token = usable_activation_token(value))) break;
  }
  g_variant_unref(data);
  return token;
}

}  // namespace tesk::platform::gtk
