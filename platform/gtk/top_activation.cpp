// Which navigations a user gesture in the top document started. WebKitGTK reports a frame's
// navigations like the top document's and names no target frame, so the window counts real
// input itself and lets the top document report what each input activated.

#include <string_view>

#include "web_window.hpp"

namespace tesk::platform::gtk {
namespace {

std::string property(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  GCharPtr text(jsc_value_to_string(value.get()));
  return text ? text.get() : "";
}

bool flag(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  return value && jsc_value_to_boolean(value.get());
}

// A GET form replaces the action's query, so forms are matched on what comes before it.
std::string_view before_query(const url::Url& u) {
  const std::string_view href = u.href();
  return href.substr(0, href.find_first_of("?#"));
}

}  // namespace

gboolean WebWindow::on_input(GtkWidget*, GdkEvent* event, gpointer self) noexcept {
  if (event->type == GDK_TOUCH_UPDATE || event->type == GDK_TOUCH_END || event->type == GDK_TOUCH_CANCEL)
    return FALSE;
  ++static_cast<WebWindow*>(self)->input_count_;
  return FALSE;  // the page gets every event
}

void WebWindow::on_top_activation(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  try {
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (message == nullptr || !jsc_value_is_object(message)) return;
    Activation activation;
    const std::string kind = property(message, "kind");
    activation.kind = kind == "link" ? Activation::Kind::link
                      : kind == "form" ? Activation::Kind::form
                                       : Activation::Kind::other;
    if (auto parsed = url::Url::parse(property(message, "url"))) activation.target = std::move(*parsed);
    activation.leads_to_top = flag(message, "top");
    activation.input = window->input_count_;
    window->activation_ = std::move(activation);
  } catch (...) {
    window->activation_.reset();
  }
}

TopActivation WebWindow::match_top_activation(WebKitNavigationType type, const url::Url& target) {
  if (!activation_) return TopActivation::none;
  const Activation& a = *activation_;
  // A link or form is matched by where it leads, which a frame cannot know, even when the
  // user has pressed again since: a quick second press must not drop the first click's link.
  const bool link = a.target && type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && a.kind == Activation::Kind::link &&
                    a.target->href() == target.href();
  const bool form = a.target && type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED && a.kind == Activation::Kind::form &&
                    before_query(*a.target) == before_query(target);
  if (link || form) {
    const auto matched = a.leads_to_top ? TopActivation::targets_top : TopActivation::targets_frame;
    activation_.reset();
    return matched;
  }
  // Anything else only for the latest input: a newer press or key went elsewhere, into a
  // frame, or the top document would have reported it.
  return a.input == input_count_ ? TopActivation::other : TopActivation::none;
}

}  // namespace tesk::platform::gtk
