#pragma once

// A page load the server has not answered yet. The window says so once it has waited a
// moment, in the way that fits what it shows: with no page of the web yet (its first load, or
// a load from one of its local pages) a whole page, "connecting"; over a page already shown, a
// thin progress line. After a longer wait it stops the load, which then counts as a failure.

#include <string_view>

namespace tesk::platform {

// Whether a load of `uri` waits for a server: a page of the web, not the local content.
bool waits_for_a_server(std::string_view uri);

enum class ConnectingSign { none, page, line };

class PendingLoad {
 public:
  // A main-frame load of a web page started; `web_page_shown` when the window shows one now.
  // Returns the load, which outdates any before it.
  unsigned started(bool web_page_shown);
  // The load committed (its first content arrived), failed, or a local page started loading.
  void ended() { pending_ = false; }
  bool pending() const { return pending_; }
  // The wait before the sign is over: what to show, if `load` is still waiting.
  ConnectingSign sign_due(unsigned load) const;
  // The longest wait is over: whether `load` must be stopped as not answering.
  bool limit_due(unsigned load) const { return pending_ && load == load_; }

 private:
  unsigned load_ = 0;
  bool pending_ = false;
  bool web_page_shown_ = false;
};

}  // namespace tesk::platform
