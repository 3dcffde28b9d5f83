// The window's navigation, response and new-window decisions: each WebKit signal becomes a
// plain request for the navigation guard, whose answer is applied to the decision.

#include "core/download_files.hpp"
#include "script_world.hpp"
#include "web_window.hpp"

namespace tesk::platform::gtk {
namespace {

// The top document reports its activations from our own script world, injected into the
// top frame only.
constexpr const char* TOP_ACTIVATION_HANDLER = "teskTopActivation";

// Back and forward moves, reloads and resubmitted forms all count as other, so only a fresh click
// or a first submission is told apart.
NavigationKind kind_of(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationKind::link;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return NavigationKind::form;
    default:
      return NavigationKind::other;
  }
}

// The view borrows the request's own string and is valid only while that request lives; callers
// that may wait copy it into a std::string first. A missing request or URI gives an empty view.
std::string_view request_uri(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

}  // namespace

// The script and its message handler share one script world, so the page's own scripts find no
// such handler. The name in the script, the registered name and the signal's detail must all stay
// equal, or reports are lost without an error.
void WebWindow::connect_policy_signals(WebKitWebContext* context) {
  const std::string script =
      activation_script("function (text) { window.webkit.messageHandlers.teskTopActivation.postMessage(text); }");
  WebKitUserScript* activation = webkit_user_script_new_for_world(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      SHELL_SCRIPT_WORLD, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager_.get(), activation);
  // The content manager holds its own reference by now; this drops the one from creation.
  webkit_user_script_unref(activation);
  webkit_user_content_manager_register_script_message_handler_in_world(content_manager_.get(),
                                                                       TOP_ACTIVATION_HANDLER, SHELL_SCRIPT_WORLD);
  g_signal_connect(content_manager_.get(), "script-message-received::teskTopActivation",
                   G_CALLBACK(on_top_activation), this);

  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_.get(), "create", G_CALLBACK(on_create), this);
  // Every real input passes through here before the page sees it.
  g_signal_connect(view_.get(), "button-press-event", G_CALLBACK(on_input), this);
  g_signal_connect(view_.get(), "key-press-event", G_CALLBACK(on_input), this);
  g_signal_connect(view_.get(), "touch-event", G_CALLBACK(on_input), this);

  // WebKit announces downloads on the context, not on the view, so the window keeps a reference to
  // it and listens there.
  context_ = GObjectPtr<WebKitWebContext>::retain(context);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
}

// Only the start of a touch counts as input: a tap that begins, moves twice and ends is recorded
// once, not four times.
gboolean WebWindow::on_input(GtkWidget*, GdkEvent* event, gpointer self) noexcept {
  if (event->type == GDK_TOUCH_UPDATE || event->type == GDK_TOUCH_END || event->type == GDK_TOUCH_CANCEL)
    return FALSE;
  static_cast<WebWindow*>(self)->guard_.activations().input();
  return FALSE;  // the page gets every event
}

void WebWindow::on_top_activation(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  try {
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    // A message that is not a string returns before it is counted as received, so it neither
    // records an activation nor helps a held decision along.
    if (message == nullptr || !jsc_value_is_string(message)) return;
    GCharPtr text(jsc_value_to_string(message));
    // The activation is recorded before the report is counted: counting may release a decision
    // held in after_reports, and that decision asks the guard again and must find this report
    // there.
    window->guard_.activations().reported(parse_activation_report(text ? text.get() : ""));
    window->reports_.received();
  } catch (...) {
  }
}

// Reads the back-forward list because the view's URI may already name a load still under way.
// There is no page before the first entry exists, or when its URI does not parse.
std::optional<url::Url> WebWindow::current_page() const {
  WebKitBackForwardListItem* item =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_.get()));
  const char* uri = item != nullptr ? webkit_back_forward_list_item_get_uri(item) : nullptr;
  if (uri == nullptr) return std::nullopt;
  auto parsed = url::Url::parse(uri);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// False leaves the decision to WebKit's default handling; true means it was answered here or is
// being held for a later answer.
bool WebWindow::decide_navigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const auto modifiers = webkit_navigation_action_get_modifiers(action);
  const std::string_view uri = request_uri(webkit_navigation_action_get_request(action));
  // WebKit asks again before each redirected request leaves. By then the view's URI is
  // already the redirect's target when the top-level load is the one redirected; a frame's
  // redirect leaves the view's URI alone.
  const char* view_uri = webkit_web_view_get_uri(view_.get());
  // The redirect test compares text, not pointers. If the top-level load of page A is redirected
  // to B, the view already says B and the test holds; if a frame inside A is redirected to B, the
  // view still says A and it fails. With report_may_follow set, the guard may ask to wait;
  // hold_navigation clears it for the second asking, where anything but proceed cancels.
  const NavigationRequest request{
      .uri = uri,
      .kind = kind_of(webkit_navigation_action_get_navigation_type(action)),
      .user_gesture = static_cast<bool>(webkit_navigation_action_is_user_gesture(action)),
      .new_window_gesture = is_new_window_gesture(modifiers & GDK_CONTROL_MASK, modifiers & GDK_SHIFT_MASK,
                                                  webkit_navigation_action_get_mouse_button(action)),
      .top_level_redirect = webkit_navigation_action_is_redirect(action) && view_uri != nullptr && uri == view_uri,
      .report_may_follow = true,
  };
  switch (guard_.at_navigation(request)) {
    case NavigationVerdict::proceed:
      return false;
    case NavigationVerdict::await_report:
      // The URI is copied because the request only borrows it from the action, which may be gone
      // when the reports arrive. hold_navigation points the request at the copy and keeps a
      // reference to the decision.
      hold_navigation(WEBKIT_POLICY_DECISION(decision), std::string(uri), request);
      return true;
    case NavigationVerdict::cancel:
      break;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return true;
}

// Responses that did not come over HTTP may have no headers; they count as not being attachments.
// Return values mean the same as in decide_navigation.
bool WebWindow::decide_response(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = webkit_uri_response_get_uri(response);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  const NavigationResponse facts{
      .uri = uri != nullptr ? uri : "",
      .main_frame_main_resource = static_cast<bool>(webkit_response_policy_decision_is_main_frame_main_resource(decision)),
      .attachment = disposition != nullptr && is_attachment(disposition),
      .page = current_page(),
  };
  switch (guard_.at_response(facts)) {
    case ResponseVerdict::proceed:
      return false;
    case ResponseVerdict::download:
      // WebKit turns the response into a download and then emits download-started on the context,
      // where on_download_started picks it up.
      webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
      return true;
    case ResponseVerdict::cancel:
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      return true;
  }
  return false;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  try {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        return window->decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // WebKit's own new window is refused at once, whatever the guard decides. The URI is
        // copied because new_window may hold it until the click's report arrives, long after this
        // decision is over.
        window->new_window(std::string(request_uri(webkit_navigation_action_get_request(
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision))))));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return window->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    }
  } catch (...) {
    // A failing hook must not let an unjudged navigation through.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Windows opened by scripts arrive here. Returning null tells WebKit that no view was made, so the
// guard's handling of the URI is the only effect, also when it throws.
GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) noexcept {
  try {
    static_cast<WebWindow*>(self)->new_window(std::string(request_uri(webkit_navigation_action_get_request(action))));
  } catch (...) {
  }
  return nullptr;
}

}  // namespace tesk::platform::gtk
