/*
 * Turns lines of a text script into calls on one web view, so that a test can play the page, the
 * user and the network. Each non-blank line is logged, split into words and matched by its first
 * word and word count to one call; a line that matches nothing, or whose call reports false, is
 * logged as a bad command. Both the words and the raw line are passed along, because splitting
 * loses the exact spacing that message and notification text must keep. The tables translate
 * script words into WebView2 and Win32 constants.
 */
#include "commands.hpp"

#include <cstdlib>
#include <cwchar>
#include <map>
#include <ranges>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "shell_recorder.hpp"

namespace wv2 {
namespace {

// Splits at single spaces and knows no quoting, so an argument such as a URL cannot contain a
// space.
std::vector<std::wstring> words_of(std::string_view line) {
  std::vector<std::wstring> words;
  // Two spaces in a row, or one at either end, produce an empty piece. Dropping those keeps the
  // word counts that run checks right: "succeed  URL" still has two words.
  for (auto word : line | std::views::split(' '))
    if (!word.empty()) words.push_back(widen(std::string_view(word.begin(), word.end())));
  return words;
}

// The tables are matched by exact, case-sensitive spelling. Their users test contains before
// calling at, which would throw on an unknown word; a new script word needs just a new row here.
const std::map<std::wstring, COREWEBVIEW2_WEB_ERROR_STATUS> LOAD_ERRORS = {
    {L"network", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
    {L"dns", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
    {L"timeout", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
    {L"aborted", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
    {L"cert", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
    {L"cert-expired", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED},
    {L"cert-name", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT},
    {L"cert-revoked", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED},
    {L"cert-client", COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS},
};

const std::map<std::wstring, COREWEBVIEW2_PROCESS_FAILED_KIND> PROCESS_FAILURES = {
    {L"render-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
    {L"render-unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
    {L"browser-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
    {L"gpu-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
    {L"frame-render-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
    {L"utility-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
};

// The rest of the line after its first word: a message may hold spaces.
std::wstring rest_of(std::string_view line) {
  // Cuts at the first space of the raw line, so the line must begin with its verb, and a second
  // space after the verb would become part of the text. For a line reading message-top {"a": 1}
  // the result is {"a": 1}, inner space included.
  const auto space = line.find(' ');
  return space == std::string_view::npos ? std::wstring() : widen(line.substr(space + 1));
}

const std::map<std::wstring, COREWEBVIEW2_PERMISSION_KIND> PERMISSION_KINDS = {
    {L"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
    {L"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
    {L"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
    {L"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
    {L"clipboard-read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ},
};

const std::map<std::wstring, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON> INTERRUPT_REASONS = {
    {L"no-space", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE},
    {L"network", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED},
    {L"user-canceled", COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED},
};

// Letter keys have no VK_ constant in the Windows headers: their virtual key code is the capital
// letter's own character code.
const std::map<std::wstring, UINT> KEYS = {
    {L"F5", VK_F5}, {L"F12", VK_F12}, {L"R", 'R'}, {L"P", 'P'}, {L"Q", 'Q'},
    {L"LEFT", VK_LEFT}, {L"RIGHT", VK_RIGHT}, {L"PLUS", VK_OEM_PLUS},
};
const std::map<std::wstring, UINT> MODIFIERS = {{L"ctrl", VK_CONTROL}, {L"alt", VK_MENU}, {L"shift", VK_SHIFT}};

// A notification's "TITLE|BODY|TAG" (BODY and TAG may be left out).
bool notify(WebView& view, const std::wstring& frame, const std::wstring& text) {
  std::vector<std::wstring> parts;
  // The piece after the last bar is stored before the loop ends, so there is at least one piece
  // and an empty one keeps its place: "Title||tag" gives "Title", "" and "tag".
  for (std::size_t from = 0;;) {
    const auto bar = text.find(L'|', from);
    parts.push_back(text.substr(from, bar == std::wstring::npos ? std::wstring::npos : bar - from));
    if (bar == std::wstring::npos) break;
    from = bar + 1;
  }
  // A third bar makes a fourth piece and the line is refused, so no field can itself contain a
  // bar.
  if (parts.size() > 3) return false;
  // Pads the missing pieces with empty strings, which makes the three indexes below valid; a body
  // left out and an empty body look the same to the view.
  parts.resize(3);
  return view.notify(frame, parts[0], parts[1], parts[2]);
}

// The rest of the line after its first two words.
std::wstring after_second(std::string_view line) {
  // Drops the verb, then lets rest_of drop the name: "message-frame chat hello there" becomes
  // "chat hello there" and then "hello there".
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return {};
  return rest_of(line.substr(first + 1));
}

// key's words: the key, then ctrl|alt|shift held, and "repeat" for a held key's repeat.
bool press_key(WebView& view, const std::vector<std::wstring>& w) {
  // Reads w[1] unchecked, relying on run to call this with at least two words.
  if (!KEYS.contains(w[1])) return false;
  std::vector<UINT> held;
  bool repeat = false;
  // Modifiers are kept in the order written, so "key R ctrl shift" holds VK_CONTROL and then
  // VK_SHIFT.
  for (std::size_t i = 2; i < w.size(); ++i) {
    if (MODIFIERS.contains(w[i]))
      held.push_back(MODIFIERS.at(w[i]));
    else if (w[i] == L"repeat")
      repeat = true;
    else
      return false;
  }
  // Reached once all the words are known, so a misspelt modifier presses nothing instead of
  // pressing the key without it.
  view.press_key(KEYS.at(w[1]), held, repeat);
  return true;
}

// context-menu's words: link=URL image=URL selection editable frame, or page alone.
bool show_context_menu(WebView& view, const std::vector<std::wstring>& w) {
  Hit hit;
  // The words may come in any order, and a repeated link= or image= replaces the earlier one. The
  // word page sets nothing: it leaves the hit at its defaults and is there so that the command has
  // an argument.
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (w[i].starts_with(L"link="))
      hit.link = w[i].substr(5);
    else if (w[i].starts_with(L"image="))
      hit.image = w[i].substr(6);
    else if (w[i] == L"selection")
      hit.selection = true;
    else if (w[i] == L"editable")
      hit.editable = true;
    else if (w[i] == L"frame")
      hit.in_frame = true;
    else if (w[i] != L"page")
      return false;
  }
  view.show_context_menu(hit);
  return true;
}

// Returns false when no branch fits or when the called view method itself returns false; the log
// does not tell the two apart. Branches that call without returning fall through to the final
// true. Needs at least one word in w, and line must be the text w was split from.
bool run(WebView& view, const std::vector<std::wstring>& w, std::string_view line) {
  const std::wstring& verb = w[0];
  // In each condition the word count stands before the indexing, and a table's contains before its
  // at, so keep that order when adding a verb. Numbers are checked by value: _wtoi gives 0 for
  // text that is no number, so "hang x" and "after 0" are refused. "hang 3" passes 3000 and true,
  // "hang 3 stuck" passes 3000 and false. A last word such as script or stuck is tested by
  // spelling first, then passed on as a flag taken from the word count.
  if ((verb == L"navigate-user" || verb == L"navigate") && w.size() == 2)
    view.start_navigation(w[1], verb == L"navigate-user");
  else if (verb == L"fail" && w.size() == 3 && LOAD_ERRORS.contains(w[2]))
    view.fail(w[1], LOAD_ERRORS.at(w[2]));
  else if (verb == L"succeed" && w.size() == 2)
    view.succeed(w[1]);
  else if (verb == L"serve-file" && (w.size() == 2 || (w.size() == 3 && w[2] == L"download-first")))
    view.serve_file(w[1], w.size() == 3);
  else if (verb == L"hold" && w.size() == 2)
    view.hold(w[1]);
  else if (verb == L"release" && w.size() == 2)
    view.release(w[1]);
  else if (verb == L"redirect" && w.size() == 3)
    view.redirect(w[1], w[2]);
  else if (verb == L"process-failed" && w.size() == 2 && PROCESS_FAILURES.contains(w[1]))
    view.fail_process(PROCESS_FAILURES.at(w[1]));
  else if (verb == L"hang" && (w.size() == 2 || (w.size() == 3 && w[2] == L"stuck")) && _wtoi(w[1].c_str()) > 0)
    view.hang(static_cast<unsigned>(_wtoi(w[1].c_str())) * 1000, w.size() == 2);
  else if (verb == L"hang-unreported" && w.size() == 1)
    view.hang(0, true);
  else if (verb == L"answer" && w.size() == 1)
    view.answer();
  else if (verb == L"new-window" && (w.size() == 2 || (w.size() == 3 && w[2] == L"script")))
    view.request_new_window(w[1], w.size() == 2);
  else if (verb == L"network-change" && w.size() == 1)
    return raise_network_change();
  else if (verb == L"new-window-frame" && w.size() == 3)
    view.request_new_window(w[2], true, w[1]);
  else if (verb == L"full-screen" && w.size() == 2 && (w[1] == L"on" || w[1] == L"off"))
    view.show_full_screen(w[1] == L"on");
  else if (verb == L"download" && w.size() == 2)
    view.start_download(w[1]);
  else if (verb == L"download-done" && w.size() == 1)
    return view.end_download(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
  else if (verb == L"download-interrupted" && w.size() == 2 && INTERRUPT_REASONS.contains(w[1]))
    return view.end_download(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, INTERRUPT_REASONS.at(w[1]));
  else if ((verb == L"message-top" || verb == L"message-top-late") && w.size() >= 2)
    view.post_from_top(rest_of(line), verb == L"message-top-late");
  else if (verb == L"message-frame" && w.size() >= 3)
    return view.post_from_frame(w[1], after_second(line));
  else if ((verb == L"navigate-frame-user" || verb == L"navigate-frame") && w.size() == 2)
    view.navigate_frame(w[1], verb == L"navigate-frame-user");
  else if (verb == L"drop-file" && w.size() == 2)
    view.drop(w[1], WebView::Drop::navigation);
  else if (verb == L"drop-file" && w.size() == 3 && (w[2] == L"page" || w[2] == L"new-window"))
    view.drop(w[1], w[2] == L"page" ? WebView::Drop::page : WebView::Drop::new_window);
  else if (verb == L"frame" && (w.size() == 2 || w.size() == 3))
    view.create_frame(w[1], w.size() == 3 ? w[2] : L"about:blank");
  else if (verb == L"respond" && w.size() == 3 && std::wcstol(w[2].c_str(), nullptr, 10) >= 100)
    view.respond(w[1], static_cast<int>(std::wcstol(w[2].c_str(), nullptr, 10)));
  else if (verb == L"notification" && w.size() >= 2)
    return notify(view, L"", rest_of(line));
  else if (verb == L"notification-frame" && w.size() >= 3)
    return notify(view, w[1], after_second(line));
  else if (verb == L"notification-close" && w.size() == 2)
    return view.close_notification(std::wcstoull(w[1].c_str(), nullptr, 10));
  else if (verb == L"notification-permission" && w.size() <= 2)
    return view.notification_permission(w.size() == 2 ? w[1] : L"");
  else if (verb == L"permission" && (w.size() == 3 || w.size() == 4) && PERMISSION_KINDS.contains(w[1]))
    return view.request_permission(PERMISSION_KINDS.at(w[1]), w[2], w.size() == 4 ? w[3] : L"");
  else if (verb == L"side-button" && w.size() == 3 && (w[1] == L"back" || w[1] == L"forward") &&
           (w[2] == L"engine-first" || w[2] == L"window-first"))
    return view.press_side_button(w[1] == L"back" ? -1 : 1, w[2] == L"engine-first");
  else if (verb == L"after" && w.size() == 2 && _wtoi(w[1].c_str()) > 0)
    hold_commands(static_cast<unsigned>(_wtoi(w[1].c_str())));
  else if (verb == L"push-state" && w.size() == 2)
    return view.push_state(w[1]);
  else if (verb == L"key" && w.size() >= 2)
    return press_key(view, w);
  else if (verb == L"context-menu" && w.size() >= 2)
    return show_context_menu(view, w);
  else if (verb == L"context-menu-select" && w.size() >= 2) {
    // A menu label may hold spaces, so its words are joined again with one space between them:
    // "context-menu-select Copy link" selects "Copy link". A run of several spaces in a label
    // would not survive this.
    std::wstring shown = w[1];
    for (std::size_t i = 2; i < w.size(); ++i) shown += L" " + w[i];
    return view.select_context_item(narrow(shown.c_str()));
  } else if (verb != L"mark")  // a barrier: its line is logged after everything before it ran
    return false;
  return true;
}

}  // namespace

// The callback holds its own ComPtr, so the view stays alive for as long as the callback is kept.
void serve_commands(ComPtr<WebView> webview) {
  on_command([webview](std::string_view line) {
    const auto words = words_of(line);
    // A blank line is skipped without a log entry; run reads the first word unchecked and depends
    // on this test.
    if (words.empty()) return;
    // Logged before running, so whatever the command causes to be logged during the call appears
    // below it, and a "bad command" entry follows the line it refers to.
    log_line("command " + std::string(line));
    if (!run(*webview.get(), words, line)) log_line("bad command");
  });
}

}  // namespace wv2
