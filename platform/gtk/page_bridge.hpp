#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "core/page_bridge.hpp"

namespace tesk::platform::gtk {

class GtkShellApplication;

// The page bridge of one web view on WebKitGTK. The top-level document's main world gets
// window.__TESK_BRIDGE__, which hands each call, as a DOM event, to a script of ours in an
// isolated world of that same document; only that world can reach the native message handler.
// Frames get neither script, so a frame cannot call, even through its own isolated world.
// Who calls is decided here: the web view's committed top-level URL, tracked from its load
// events, the window's label, and the URL of the document the call came from, as our own
// script in it saw it. The decision itself is answer_page_message().
class PageBridge final : public PageCommandHost {
 public:
  // Adds the scripts and the message handler; before the web view is created.
  PageBridge(GtkShellApplication& app, std::string label, WebKitUserContentManager* manager);
  ~PageBridge() override;
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Starts following the web view's committed loads.
  void attach(WebKitWebView* view);

  std::vector<std::string> window_labels() override;
  std::optional<WindowFacts> window(std::string_view label) override;
  std::optional<MonitorFacts> current_monitor(std::string_view label) override;
  std::optional<MonitorFacts> primary_monitor() override;
  std::vector<MonitorFacts> monitors() override;
  std::optional<PixelPosition> cursor_position() override;
  Status open_url(const std::string& url) override;

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self) noexcept;
  std::string answer(std::string_view message);

  GtkShellApplication& app_;
  std::string label_;
  WebKitUserContentManager* manager_;  // owned by the window, which outlives us
  WebKitWebView* view_ = nullptr;      // likewise
  std::string committed_url_;          // empty until the first load commits
};

}  // namespace tesk::platform::gtk
