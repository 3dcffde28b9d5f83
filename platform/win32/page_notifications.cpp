#include "page_notifications.hpp"

#include <utility>

namespace tesk::platform::win32 {
namespace {

// The Web API's shape (new Notification(title, {body, tag, data}), the static permission and
// requestPermission(), close(), on<event> handlers and listeners for show, click, close and
// error). A notification whose tag another one takes is replaced without a close event, as
// the Notifications standard says. A click comes from the shell for a notification still
// showing.
constexpr std::string_view SCRIPT = R"JS((function () {
    var permission = GRANTED_ORIGINS.indexOf(location.origin) >= 0 ? 'granted' : 'denied';
    var showing = new Map();
    var serial = 0;
    function fire(target, type) {
      var event = new Event(type);
      target.dispatchEvent(event);
      var handler = target['on' + type];
      if (typeof handler === 'function') handler.call(target, event);
    }
    class Notification extends EventTarget {
      #id;
      constructor(title, options) {
        super();
        if (arguments.length < 1)
          throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
        options = options || {};
        Object.defineProperties(this, {
          title: {value: String(title), enumerable: true},
          body: {value: options.body === undefined ? '' : String(options.body), enumerable: true},
          tag: {value: options.tag === undefined ? '' : String(options.tag), enumerable: true},
          data: {value: options.data === undefined ? null : options.data, enumerable: true}
        });
        this.onclick = this.onshow = this.onclose = this.onerror = null;
        var self = this;
        var id = this.#id = String(++serial);
        if (permission !== 'granted') {
          setTimeout(function () { fire(self, 'error'); }, 0);
          return;
        }
        if (this.tag) showing.forEach(function (other, key) { if (other.tag === self.tag) showing.delete(key); });
        showing.set(id, this);
        toShell({tesk: 'notification', action: 'show', id: id, title: this.title, body: this.body, tag: this.tag});
        setTimeout(function () { fire(self, 'show'); }, 0);
      }
      static get permission() { return permission; }
      static get maxActions() { return 0; }
      static requestPermission(callback) {
        if (typeof callback === 'function') setTimeout(function () { callback(permission); }, 0);
        return Promise.resolve(permission);
      }
      close() {
        if (!showing.delete(this.#id)) return;
        toShell({tesk: 'notification', action: 'close', id: this.#id});
        fire(this, 'close');
      }
    }
    webview.addEventListener('message', function (event) {
      var data = event.data;
      if (!data || data.tesk !== 'notification' || data.event !== 'click') return;
      var shown = showing.get(data.id);
      if (shown) fire(shown, 'click');
    });
    Object.defineProperty(window, 'Notification', {value: Notification, writable: true, configurable: true});
  })();)JS";

std::string text_member(const JsonValue& message, std::string_view name) {
  const JsonValue* member = message.find(name);
  return member != nullptr && member->is(JsonValue::Kind::string) ? member->string : std::string();
}

}  // namespace

std::string PageNotifications::script(const std::vector<std::string>& granted_origins) {
  std::vector<JsonValue> origins;
  for (const std::string& origin : granted_origins) origins.push_back(JsonValue::of(origin));
  std::string script(SCRIPT);
  constexpr std::string_view placeholder = "GRANTED_ORIGINS";
  script.replace(script.find(placeholder), placeholder.size(), to_json(JsonValue::list(std::move(origins))));
  return script;
}

void PageNotifications::received(std::string_view source, const JsonValue& message) {
  const std::string action = text_member(message, "action");
  const std::string id = text_member(message, "id");
  if (id.empty()) return;
  if (action == "show" && page_may_notify(source))
    show(id, text_member(message, "title"), text_member(message, "body"), text_member(message, "tag"));
  else if (action == "close")
    close(id);
}

// Judged by the document the engine says sent the message, as a permission request of the
// top document would be.
bool PageNotifications::page_may_notify(std::string_view source) const {
  auto page = url::Url::parse(source);
  const WindowBuilder* builder = hooks_.builder;
  return page && builder != nullptr && builder->on_permission &&
         builder->on_permission({PermissionKind::notifications, std::move(*page), true}) == PermissionResponse::grant;
}

void PageNotifications::show(const std::string& id, const std::string& title, const std::string& body,
                             const std::string& tag) {
  if (hooks_.balloons == nullptr) return;
  // A notification taking the tag of the one showing replaces it: that one is withdrawn.
  if (shown_ && !tag.empty() && shown_->tag == tag && shown_->document == document_)
    hooks_.balloons->withdraw_balloon(shown_->balloon);
  std::weak_ptr<PageNotifications> weak = weak_from_this();
  const Balloons::Id balloon = hooks_.balloons->show_balloon({title, body}, [weak] {
    if (auto self = weak.lock()) self->clicked();
  });
  if (balloon == 0) return;
  shown_ = Shown{id, tag, document_, balloon};
}

// Only the page's own close() takes its balloon off; a page since left cannot name it.
void PageNotifications::close(const std::string& id) {
  if (!shown_ || shown_->id != id || shown_->document != document_) return;
  if (hooks_.balloons != nullptr) hooks_.balloons->withdraw_balloon(shown_->balloon);
  shown_.reset();
}

// The window comes forward even when the page that notified has gone; only a page still
// there hears the click.
void PageNotifications::clicked() {
  std::optional<Shown> shown = std::exchange(shown_, std::nullopt);
  if (hooks_.activated) hooks_.activated();
  if (!shown || shown->document != document_ || !hooks_.post) return;
  hooks_.post(to_json(JsonValue::record({{"tesk", JsonValue::of("notification")},
                                         {"event", JsonValue::of("click")},
                                         {"id", JsonValue::of(shown->id)}})));
}

}  // namespace tesk::platform::win32
