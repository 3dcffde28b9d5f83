// What the window shows while the server has not answered a page it loads: a page that says it
// is connecting where no page of the web shows yet, a thin progress line over one that does;
// and the load stopped as not answering once the window's limit has passed.

#include <cstdio>

#include "gtk_application.hpp"
#include "web_window.hpp"

namespace tesk::platform::gtk {
namespace {

constexpr guint PULSE_MS = 60;

void style(GtkWidget* widget, const char* css) {
  auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

void WebWindow::build_connecting_signs(GtkOverlay* overlay) {
  const WindowDefinition& def = builder_.definition;
  const Rgba background = def.background_color.value_or(Rgba{8, 9, 11, 255});

  // The page: a spinner and the label, centred on the window's own background, as the
  // offline page sets its text.
  connecting_page_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_name(connecting_page_, "tesk-connecting-page");
  gtk_widget_set_halign(connecting_page_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(connecting_page_, GTK_ALIGN_FILL);
  char css[128];
  std::snprintf(css, sizeof css, "box { background-color: rgb(%u,%u,%u); }", unsigned{background.r},
                unsigned{background.g}, unsigned{background.b});
  style(connecting_page_, css);
  GtkWidget* centre = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(centre, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(centre, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(centre, TRUE);
  connecting_spinner_ = gtk_spinner_new();
  gtk_widget_set_size_request(connecting_spinner_, 24, 24);
  style(connecting_spinner_, "spinner { color: #8b96a8; }");
  GtkWidget* label = gtk_label_new(def.connecting.label.c_str());
  style(label, "label { color: #8b96a8; font-size: 14px; }");
  gtk_box_pack_start(GTK_BOX(centre), connecting_spinner_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(centre), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(connecting_page_), centre, TRUE, TRUE, 0);
  gtk_widget_show_all(centre);
  gtk_widget_set_no_show_all(connecting_page_, TRUE);
  gtk_overlay_add_overlay(overlay, connecting_page_);

  // The line: along the top edge, over the page, which it leaves every click to.
  progress_line_ = gtk_progress_bar_new();
  gtk_widget_set_name(progress_line_, "tesk-progress-line");
  gtk_widget_set_valign(progress_line_, GTK_ALIGN_START);
  gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(progress_line_), 0.04);
  style(progress_line_,
        "progressbar, progressbar trough { min-height: 3px; padding: 0; border: none; background: none; }"
        "progressbar progress { min-height: 3px; border: none; border-radius: 0; background-color: #4c8dff; }");
  if (AtkObject* accessible = gtk_widget_get_accessible(progress_line_))
    atk_object_set_name(accessible, def.connecting.label.c_str());
  gtk_widget_set_no_show_all(progress_line_, TRUE);
  gtk_overlay_add_overlay(overlay, progress_line_);
  gtk_overlay_set_overlay_pass_through(overlay, progress_line_, TRUE);
}

void WebWindow::on_load_started() {
  const char* uri = webkit_web_view_get_uri(view_.get());
  // A local page stands in at once; it never waits for the network.
  if (local_page_pending_ || uri == nullptr || !waits_for_a_server(uri)) {
    pending_.ended();
    show_sign(ConnectingSign::none);
    return;
  }
  pending_uri_ = uri;
  const unsigned load = pending_.started(web_page_shown_);
  const auto& delays = builder_.definition.connecting;
  app_.schedule(delays.show_after, [weak = weak_from_this(), load] {
    if (auto self = weak.lock(); self && !self->destroyed_ && webkit_web_view_is_loading(self->view_.get()))
      self->show_sign(self->pending_.sign_due(load));
  });
  app_.schedule(delays.give_up_after, [weak = weak_from_this(), load] {
    if (auto self = weak.lock(); self && !self->destroyed_) self->give_up_waiting(load);
  });
}

void WebWindow::on_load_committed() {
  pending_.ended();
  show_sign(ConnectingSign::none);
  const char* uri = webkit_web_view_get_uri(view_.get());
  web_page_shown_ = !local_page_pending_ && uri != nullptr && waits_for_a_server(uri);
}

void WebWindow::show_sign(ConnectingSign sign) {
  if (sign == ConnectingSign::page) {
    gtk_widget_show(connecting_page_);
    gtk_spinner_start(GTK_SPINNER(connecting_spinner_));
  } else {
    gtk_spinner_stop(GTK_SPINNER(connecting_spinner_));
    gtk_widget_hide(connecting_page_);
  }
  if (sign == ConnectingSign::line) {
    gtk_widget_show(progress_line_);
    if (pulse_source_ == 0)
      pulse_source_ = g_timeout_add(PULSE_MS, [](gpointer line) noexcept -> gboolean {
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(line));
        return G_SOURCE_CONTINUE;
      }, progress_line_);
  } else {
    if (pulse_source_ != 0) g_source_remove(std::exchange(pulse_source_, 0));
    gtk_widget_hide(progress_line_);
  }
}

// The server took the connection and has sent nothing: stop waiting, and report it as a
// failure of its own, which the application explains and rechecks.
void WebWindow::give_up_waiting(unsigned load) {
  if (!pending_.limit_due(load) || !webkit_web_view_is_loading(view_.get())) return;
  pending_.ended();
  show_sign(ConnectingSign::none);
  webkit_web_view_stop_loading(view_.get());  // its own failure, cancelled, keeps the page
  LoadFailure failure;
  failure.uri = pending_uri_;
  failure.error = LoadError::not_answering;
  report_load_failure(std::move(failure));
}

}  // namespace tesk::platform::gtk
