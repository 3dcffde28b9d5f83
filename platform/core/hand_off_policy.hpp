#pragma once

// Which URLs may leave for another program, and on whose say. A web page can name any scheme,
// and behind some of them sit programs that run what the link says (ms-msdt:, search-ms:,
// ms-officecmd:): browsers launch nothing but the web's own schemes without asking, and
// some never. The same rules hold on every backend; they decide from the scheme and from
// where the request came, nothing else.

#include <cstddef>
#include <string>
#include <string_view>

namespace tesk::platform {

// Where a hand-off request came from.
enum class HandOffSource {
  shell,          // the application itself, or the user through the shell's own menus
  top_link,       // a real click or key in the top document, on this very link or form
  top_other,      // a real input in the top document on something else: its script may be navigating
  service_frame,  // a real input in a frame of the top document's own origin
  foreign_frame,  // a real input in a frame of another site, or in a frame the engine does not name
  no_gesture,     // no user input started it
};

enum class HandOffAction { open, ask, refuse };

struct HandOffDecision {
  HandOffAction action = HandOffAction::refuse;
  std::string_view why;  // for a refusal: the end of its line
};

// The longest URL Windows' shell takes (INTERNET_MAX_URL_LENGTH is far less, the command line
// 32,767): none longer is handed to any program, on any system.
inline constexpr std::size_t MAX_HANDED_URL = 32767;

// Schemes whose programs no page may start, whatever the user would say.
bool never_opened(std::string_view scheme);

HandOffDecision decide_hand_off(std::string_view scheme, HandOffSource source);

// A frame's request, by the frame's own address: a frame of the top document's origin is the
// service's own; any other, or one whose origin is opaque or unknown, is another site's.
HandOffSource frame_source(std::string_view frame_url, std::string_view top_url);

// The question put to the user before another program starts.
struct OpenQuestion {
  std::string title;
  std::string text;
  std::string open_label;
  std::string cancel_label;
};
OpenQuestion open_question(std::string_view program, std::string_view scheme);

}  // namespace tesk::platform
