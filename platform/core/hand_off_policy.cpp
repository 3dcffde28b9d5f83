#include "core/hand_off_policy.hpp"

#include <algorithm>
#include <array>

#include "tesk/url/url.hpp"

namespace tesk::platform {
namespace {

constexpr std::array<std::string_view, 5> WITHOUT_ASKING = {"http", "https", "mailto", "tel", "tesk"};

// Schemes that run or show local code and content, or that attacks have used to: the
// browsers' own block lists (shell, vbscript, hcp, ms-help, ...) and the Windows handlers
// that ran an attacker's arguments (ms-msdt: CVE-2022-30190, search-ms:, ms-officecmd:,
// ms-cxh:, ms-appinstaller:).
constexpr std::array<std::string_view, 21> NEVER = {
    "file",     "shell",   "vbscript",       "javascript", "hcp",       "ms-help",     "ms-its",
    "its",      "mk",      "res",            "ie.http",    "disk",      "disks",       "afp",
    "ms-msdt",  "search-ms", "search",       "ms-officecmd", "ms-cxh",  "ms-cxh-full", "ms-appinstaller",
};

bool in(const auto& list, std::string_view scheme) { return std::ranges::find(list, scheme) != list.end(); }

// Schemes that go to their program without a question.
bool opens_without_asking(std::string_view scheme) { return in(WITHOUT_ASKING, scheme); }

}  // namespace

bool never_opened(std::string_view scheme) {
  // "c:\..." parses as a URL of scheme "c", and Windows opens it as the drive's file.
  return scheme.size() == 1 || in(NEVER, scheme);
}

HandOffDecision decide_hand_off(std::string_view scheme, HandOffSource source) {
  using enum HandOffAction;
  if (never_opened(scheme)) return {refuse, "no page may start the program for this scheme"};
  // The web itself: a browser opens it whoever asked, as it would have opened in a tab.
  if (scheme == "http" || scheme == "https") return {open, {}};
  if (source == HandOffSource::foreign_frame) return {refuse, "a frame of another site may only open web links"};
  if (opens_without_asking(scheme)) {
    if (source == HandOffSource::no_gesture) return {refuse, "no user input asked for it"};
    return {open, {}};
  }
  // Any other program only on the user's say, and only for the link the user activated in the
  // service's own page: a script or a frame could otherwise put the question for a link the
  // user never saw.
  if (source == HandOffSource::top_link || source == HandOffSource::shell) return {ask, {}};
  return {refuse, "only a click on the link itself in the page may open it"};
}

HandOffSource frame_source(std::string_view frame_url, std::string_view top_url) {
  const auto frame = url::Url::parse(frame_url);
  const auto top = url::Url::parse(top_url);
  if (!frame || !top) return HandOffSource::foreign_frame;
  const std::string origin = frame->origin();
  return origin != "null" && origin == top->origin() ? HandOffSource::service_frame : HandOffSource::foreign_frame;
}

OpenQuestion open_question(std::string_view program, std::string_view scheme) {
  const std::string name(program);
  return {
      .title = "Open " + name + "?",
      .text = "A link on this page wants to open " + name + " (" + std::string(scheme) + ": link).",
      .open_label = "Open",
      .cancel_label = "Cancel",
  };
}

}  // namespace tesk::platform
