#pragma once

// The top document's messages to the shell over WebView2's web messages: the page bridge's
// calls and the activation reports. WebView2 offers no script world of the shell's own, so
// both scripts live in the top document's page world and speak through
// window.chrome.webview.postMessage; what the native side trusts comes from the engine: the
// event itself is raised for the top-level document alone (frames have an event of their own,
// which the shell leaves unsubscribed), and the sending document's URL is the event's Source.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "content_view.hpp"
#include "core/top_activation.hpp"
#include "page_host.hpp"

namespace tesk::platform::win32 {

class WebMessages {
 public:
  WebMessages(const ViewContext& context, TopActivations& activations);

  // The shell's script for every new document; it acts in the top-level document only.
  static std::string document_script();

  // The top-level document committed at this URL.
  void committed(std::string url) { committed_url_ = std::move(url); }
  // One message of the top-level document (`json` as WebMessageAsJson gives it), sent from
  // the document at `source`: the reply to post back as JSON, if it gets one.
  std::optional<std::string> received(std::string_view source, std::string_view json);

 private:
  const ViewContext& context_;
  TopActivations& activations_;
  std::optional<Win32PageHost> host_;  // none in a view built without an application
  std::string committed_url_;          // empty until the first load commits
};

}  // namespace tesk::platform::win32
