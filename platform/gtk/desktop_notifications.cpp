/*
 * Shows notifications through the freedesktop service on the session bus and reports chosen
 * actions and closings to the caller's handlers. notify connects on first use, files the handlers
 * under a token of its own and sends the request without waiting; on_notified later adds the
 * server's id to that entry. on_signal finds the entry again by this id. Pending calls and the
 * signal subscription hold the shared State weakly, so whatever arrives after the notifier is gone
 * has no effect on it.
 */
#include "desktop_notifications.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/diagnostic_line.hpp"

namespace tesk::platform::gtk {
namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";

// The freedesktop "image-data" hint: width, height, rowstride, alpha, bits, channels, pixels.
GVariant* image_data(const Image& icon) {
  GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.rgba.data(), icon.rgba.size(), 1);
  // The pixels have to be packed RGBA, 8 bits a channel, without padding between rows: an icon 32
  // pixels wide has a rowstride of 32 * 4 = 128 bytes.
  return g_variant_new("(iiibii@ay)", icon.width, icon.height, icon.width * 4, TRUE, 8, 4, pixels);
}

// Travels with one Notify call and is freed in on_notified, which casts the untyped state back to
// State.
struct NotifyCall {
  std::weak_ptr<void> state;
  DesktopNotifier::Token token;
};

}  // namespace

DesktopNotifier::DesktopNotifier(const ShellConfig& config, ActivationTokens& activation)
    : app_name_(config.identity.product_name),
      desktop_entry_(config.identity.identifier),
      icon_(config.default_window_icon) {
  // Only the address is kept, and on_signal uses it for each action, so the ActivationTokens
  // object must outlive the notifier.
  state_->activation = &activation;
}

DesktopNotifier::~DesktopNotifier() {
  // Zero means connect never got as far as subscribing, and then there may be no bus connection
  // either.
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(state_->bus.get(), subscription_);
}

// The bus is tried once per notifier, with a blocking call. A failure is remembered, so later
// notifications return at once and the diagnostic line is written a single time.
bool DesktopNotifier::connect() {
  if (tried_) return static_cast<bool>(state_->bus);
  tried_ = true;
  GError* raw = nullptr;
  state_->bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!state_->bus) {
    write_line(std::string("[tesk] no desktop notifications: ") + (error ? error->message : "no session bus"));
    return false;
  }
  // The bus matches the sender against the name's current owner: only the notification
  // service itself can report actions and closings.
  subscription_ = g_dbus_connection_signal_subscribe(
      state_->bus.get(), SERVICE, INTERFACE, nullptr, PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
      new std::weak_ptr<State>(state_), [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
  g_dbus_connection_call(
      state_->bus.get(), SERVICE, PATH, INTERFACE, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* bus, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
        // The call is finished whether or not the State still exists, since the reply has to be
        // taken and released in both cases.
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        auto state = weak->lock();
        if (reply == nullptr) return;
        if (state) {
          GVariantIter* caps = nullptr;
          const char* cap = nullptr;
          bool markup = false;
          // The "&s" in the loop borrows each string from the reply, which is why the reply is
          // released only after the last comparison.
          g_variant_get(reply, "(as)", &caps);
          while (g_variant_iter_next(caps, "&s", &cap)) markup = markup || std::strcmp(cap, "body-markup") == 0;
          g_variant_iter_free(caps);
          state->markup = markup;
        }
        g_variant_unref(reply);
      },
      new std::weak_ptr<State>(state_));
  return true;
}

DesktopNotifier::Token DesktopNotifier::notify(const DesktopNotification& notification, ActionHandler on_action,
                                               ClosedHandler on_closed) {
  const Token token = next_token_++;
  // Without a bus the caller still gets a token, but it has no entry: neither handler will run,
  // and close does nothing with it.
  if (!connect()) return token;

  // The service expects one flat list with each key followed by its label, so two actions make
  // four strings.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& [key, label] : notification.actions) {
    g_variant_builder_add(&actions, "s", key.c_str());
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (icon_ && !icon_->rgba.empty()) g_variant_builder_add(&hints, "{sv}", "image-data", image_data(*icon_));
  if (!desktop_entry_.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  // A page's text is not markup: a server that reads markup gets it escaped.
  GCharPtr escaped(state_->markup ? g_markup_escape_text(notification.body.c_str(), -1)
                                  : g_strdup(notification.body.c_str()));

  // Filed before the call goes out, with id 0 for "not known yet". This lets close remove the
  // entry while the answer is still on its way.
  state_->shown[token] = Shown{0, false, std::move(on_action), std::move(on_closed), std::nullopt};
  // The 0 asks for a new notification rather than a replacement, and the -1 leaves the display
  // time to the server. g_variant_new consumes both builders, and the call takes over the
  // resulting tuple, so neither is freed here.
  g_dbus_connection_call(state_->bus.get(), SERVICE, PATH, INTERFACE, "Notify",
                         g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", notification.summary.c_str(),
                                       escaped.get(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified,
                         new NotifyCall{std::weak_ptr<void>(state_), token});
  return token;
}

void DesktopNotifier::on_notified(GObject* bus, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw);
  GErrorPtr error(raw);
  auto state = std::static_pointer_cast<State>(call->state.lock());
  // Stays 0 when the call failed; close and on_signal both take 0 as "no id".
  std::uint32_t id = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
  }
  if (!state) return;
  auto shown = state->shown.find(call->token);
  if (shown == state->shown.end()) {
    if (id != 0) send_close(G_DBUS_CONNECTION(bus), id);  // closed before the server answered
    return;
  }
  if (reply == nullptr) {
    write_line(std::string("[tesk] could not show a notification: ") + (error ? error->message : "no reply"));
    // A notification that could not be shown is forgotten without running either of its handlers.
    state->shown.erase(shown);
    return;
  }
  shown->second.id = id;
}

// Closing from this side does not run on_closed: the entry is already gone when the server's
// NotificationClosed arrives, so on_signal finds no match. An unknown or already closed token is
// ignored.
void DesktopNotifier::close(Token token) {
  auto shown = state_->shown.find(token);
  if (shown == state_->shown.end()) return;
  const std::uint32_t id = shown->second.id;
  state_->shown.erase(shown);  // a token still waiting for its id is closed when it comes
  if (id != 0) send_close(state_->bus.get(), id);
}

// Nothing waits for the outcome; with no callback, a reply or an error is dropped.
void DesktopNotifier::send_close(GDBusConnection* bus, std::uint32_t id) {
  g_dbus_connection_call(bus, SERVICE, PATH, INTERFACE, "CloseNotification", g_variant_new("(u)", id), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void DesktopNotifier::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                GVariant* parameters, gpointer data) noexcept {
  // The lock holds the State until this function returns, even if a handler destroys the notifier
  // while it runs.
  auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
  if (!state) return;
  try {
    std::uint32_t id = 0;
    // The argument types are checked along with the name, because the reads below rely on an
    // unsigned id first and, for actions and tokens, a string second.
    const bool action =
        std::strcmp(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"));
    const bool closed =
        std::strcmp(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"));
    const bool token =
        std::strcmp(signal, "ActivationToken") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"));
    if (!action && !closed && !token) return;
    g_variant_get_child(parameters, 0, "u", &id);
    // Only the notifications this process showed: other programs' ids are not ours to act on.
    auto shown = std::find_if(state->shown.begin(), state->shown.end(),
                              [id](const auto& entry) { return id != 0 && entry.second.id == id; });
    if (shown == state->shown.end()) return;
    if (token) {
      const char* value = nullptr;
      g_variant_get_child(parameters, 1, "&s", &value);
      // Waits in the entry until an action of this notification takes it; a newer token replaces
      // one not yet used.
      shown->second.token = usable_activation_token(value);
      return;
    }
    if (action) {
      const char* key = nullptr;
      g_variant_get_child(parameters, 1, "&s", &key);
      // A copy rather than a move, so the handler is still there for a further action and is not
      // destroyed in mid-call if the entry is erased.
      ActionHandler handler = shown->second.on_action;  // the handler may close it
      // The token serves this action only; a later one waits for its own.
      const auto scope = state->activation->hold(std::exchange(shown->second.token, std::nullopt));
      if (handler) handler(key);
      return;
    }
    // Taken out and the entry erased before the call, so on_closed runs at most once and is free
    // to show or close other notifications without disturbing an iterator in use here.
    ClosedHandler handler = std::move(shown->second.on_closed);
    state->shown.erase(shown);
    if (handler) handler();
  } catch (...) {
  }
}

}  // namespace tesk::platform::gtk
