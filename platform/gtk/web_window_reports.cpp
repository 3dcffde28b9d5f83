// Decisions that need the top document's report of the user's input wait until every report
// the page sent has arrived: its own count, read from the shell's script world, says when.
// The report travels from the web process as a script message, the engine's policy and
// download requests by other ways, with no order promised between them.

#include <cmath>

#include "core/top_activation.hpp"
#include "script_world.hpp"
#include "web_window.hpp"

namespace tesk::platform::gtk {
namespace {

struct Pending {
  std::weak_ptr<WebWindow> window;
  std::uint64_t ticket;
};

std::optional<std::uint64_t> count_of(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_number(value)) return std::nullopt;
  const double n = jsc_value_to_double(value);
  if (!(n >= 0) || n > 9007199254740991.0 || std::floor(n) != n) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

}  // namespace

void WebWindow::after_reports(ReportBarrier::Decide decide) {
  const std::uint64_t ticket = reports_.hold(std::move(decide));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(ReportBarrier::WAIT.count()),
      [](gpointer data) noexcept -> gboolean {
        auto* p = static_cast<Pending*>(data);
        if (auto window = p->window.lock()) {
          try {
            window->reports_.expired(p->ticket);
          } catch (...) {
          }
        }
        return G_SOURCE_REMOVE;
      },
      new Pending{weak_from_this(), ticket}, [](gpointer data) noexcept { delete static_cast<Pending*>(data); });
  const std::string script(ACTIVATION_COUNT_SCRIPT);
  webkit_web_view_evaluate_javascript(
      view_.get(), script.c_str(), static_cast<gssize>(script.size()), SHELL_SCRIPT_WORLD, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        GError* raw = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw);
        GErrorPtr error(raw);
        const auto count = count_of(value);
        if (value != nullptr) g_object_unref(value);
        if (auto window = p->window.lock()) {
          try {
            window->reports_.counted(p->ticket, count);
          } catch (...) {
          }
        }
      },
      new Pending{weak_from_this(), ticket});
}

void WebWindow::hold_navigation(WebKitPolicyDecision* decision, std::string uri, NavigationRequest request) {
  auto held = GObjectPtr<WebKitPolicyDecision>::retain(decision);
  request.report_may_follow = false;
  after_reports([this, held, uri = std::move(uri), request](bool reports_in) mutable {
    request.uri = uri;
    if (reports_in && guard_.at_navigation(request) == NavigationVerdict::proceed) {
      webkit_policy_decision_use(held.get());
      return;
    }
    if (!reports_in) report_unconfirmed(uri);
    webkit_policy_decision_ignore(held.get());
  });
}

void WebWindow::new_window(std::string uri) {
  if (!NavigationGuard::new_window_awaits_report(uri)) return guard_.new_window_requested(uri);
  // Whether another program may be asked for depends on the top document's report of the
  // click, which may still be on its way.
  after_reports([this, uri = std::move(uri)](bool reports_in) {
    if (reports_in)
      guard_.new_window_requested(uri);
    else
      report_unconfirmed(uri);
  });
}

}  // namespace tesk::platform::gtk
