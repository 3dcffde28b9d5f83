// What the window does when a load fails or the process rendering its pages ends: the
// engine's signals become plain facts for the application's hooks, which decide.

#include <string>
#include <utility>

#include "gtk_application.hpp"
#include "web_window.hpp"

namespace tesk::platform::gtk {
namespace {

LoadError classify(const GError* error) {
  if (error == nullptr) return LoadError::other;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED:
        return LoadError::cancelled;
      case WEBKIT_NETWORK_ERROR_FAILED:
      case WEBKIT_NETWORK_ERROR_TRANSPORT:
        return LoadError::network;
      default:
        return LoadError::other;
    }
  }
  if (error->domain == WEBKIT_POLICY_ERROR)
    return error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE ? LoadError::policy
                                                                                     : LoadError::other;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return LoadError::cancelled;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_PARTIAL_INPUT:  // libsoup's "Connection terminated unexpectedly"
      case G_IO_ERROR_NOT_CONNECTED:
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_HOST_NOT_FOUND:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
      case G_IO_ERROR_PROXY_AUTH_FAILED:
        return LoadError::network;
      default:
        return LoadError::other;
    }
  }
  if (error->domain == G_RESOLVER_ERROR) return LoadError::network;
  // A secure connection that failed for another reason than its certificate (no protocol or
  // cipher both ends accept, a broken handshake): a network change does not mend it either. A
  // connection that merely ended early is the network's.
  if (error->domain == G_TLS_ERROR) return error->code == G_TLS_ERROR_EOF ? LoadError::network : LoadError::certificate;
  // libsoup's own errors (a connection that ended early, a broken response) are the network's.
  if (g_str_has_prefix(g_quark_to_string(error->domain), "soup-")) return LoadError::network;
  return LoadError::other;
}

// The flags name every check the certificate failed; the page explains the likeliest cause. A
// wrong clock makes good certificates look expired, so the date comes first.
CertificateProblem certificate_problem(GTlsCertificateFlags flags) {
  if ((flags & G_TLS_CERTIFICATE_EXPIRED) != 0) return CertificateProblem::expired;
  if ((flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) != 0) return CertificateProblem::not_yet_valid;
  if ((flags & G_TLS_CERTIFICATE_UNKNOWN_CA) != 0) return CertificateProblem::unknown_issuer;
  if ((flags & G_TLS_CERTIFICATE_BAD_IDENTITY) != 0) return CertificateProblem::name_mismatch;
  return CertificateProblem::other;
}

std::string certificate_reason(GTlsCertificateFlags flags) {
  static constexpr std::pair<GTlsCertificateFlags, const char*> REASONS[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "unknown issuer"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "issued for another host"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "not valid yet"},
      {G_TLS_CERTIFICATE_EXPIRED, "expired"},
      {G_TLS_CERTIFICATE_REVOKED, "revoked"},
      {G_TLS_CERTIFICATE_INSECURE, "insecure algorithm"},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, "could not be verified"},
  };
  std::string reason;
  for (const auto& [flag, text] : REASONS)
    if ((flags & flag) != 0) reason += (reason.empty() ? "certificate " : ", ") + std::string(text);
  return reason.empty() ? "certificate refused" : reason;
}

WebProcessEnd to_end(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return WebProcessEnd::exceeded_memory;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return WebProcessEnd::ended_on_request;
    default:
      return WebProcessEnd::crashed;
  }
}

}  // namespace

void WebWindow::connect_failure_signals() {
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_.get(), "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), this);
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  connect_hang_signals();
}

bool WebWindow::report_load_failure(LoadFailure failure) {
  if (!builder_.on_load_failed) return false;
  failing_uri_ = failure.uri;
  try {
    builder_.on_load_failed(failure);
  } catch (...) {
  }
  failing_uri_.clear();
  return true;  // the application has answered: no error page from the engine
}

gboolean WebWindow::on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                   gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  try {
    LoadFailure failure;
    failure.uri = uri != nullptr ? uri : "";
    failure.main_frame = true;  // WebKitGTK reports the top-level document's failures only
    failure.error = classify(error);
    if (failure.error == LoadError::certificate) {
      failure.certificate = CertificateProblem::handshake;
      failure.engine_reason = error->message;
    }
    // Past the commit, the response had arrived and part of the page shows.
    if (event == WEBKIT_LOAD_COMMITTED) {
      if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view))
        if (WebKitURIResponse* response = webkit_web_resource_get_response(resource))
          failure.http_status = static_cast<int>(webkit_uri_response_get_status_code(response));
    }
    return window->report_load_failure(std::move(failure));
  } catch (...) {
    return TRUE;
  }
}

// No exception is ever allowed for the certificate: the load stays failed.
gboolean WebWindow::on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                                   GTlsCertificateFlags flags, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  try {
    LoadFailure failure;
    failure.uri = uri != nullptr ? uri : "";
    failure.error = LoadError::certificate;
    failure.certificate = certificate_problem(flags);
    failure.engine_reason = certificate_reason(flags);
    return window->report_load_failure(std::move(failure));
  } catch (...) {
    return TRUE;
  }
}

std::optional<WebProcessEnd> WebWindow::after_termination(WebKitWebProcessTerminationReason reason) {
  if (!std::exchange(ending_hung_page_, false) || reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    apply(hang_.ended());  // a crash ends a hang too: its question goes
    return to_end(reason);
  }
  // A page asked for during the hang (a deep link) is what the user is waiting for; the hung
  // process never started it.
  if (!load_after_hang_.empty()) {
    queue_load(std::exchange(load_after_hang_, {}));
    return std::nullopt;
  }
  return WebProcessEnd::unresponsive;  // the application's rule reloads it, uncounted
}

void WebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  if (window->destroyed_) return;
  try {
    const auto end = window->after_termination(reason);
    if (!end || !window->builder_.on_web_process_terminated) return;
    const char* uri = webkit_web_view_get_uri(view);
    window->builder_.on_web_process_terminated(WebProcessTermination{*end, uri != nullptr ? uri : ""});
  } catch (...) {
  }
}

}  // namespace tesk::platform::gtk
