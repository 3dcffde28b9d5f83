#include "commands.hpp"

#include <map>
#include <ranges>
#include <string>
#include <vector>

#include "event_loop.hpp"

namespace wv2 {
namespace {

std::vector<std::wstring> words_of(std::string_view line) {
  std::vector<std::wstring> words;
  for (auto word : line | std::views::split(' '))
    if (!word.empty()) words.push_back(widen(std::string_view(word.begin(), word.end())));
  return words;
}

const std::map<std::wstring, COREWEBVIEW2_WEB_ERROR_STATUS> LOAD_ERRORS = {
    {L"network", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
    {L"dns", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
    {L"timeout", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
    {L"cert", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
};

const std::map<std::wstring, COREWEBVIEW2_PROCESS_FAILED_KIND> PROCESS_FAILURES = {
    {L"render-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
    {L"render-unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
    {L"browser-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
    {L"gpu-exited", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
};

// The rest of the line after its first word: a message may hold spaces.
std::wstring rest_of(std::string_view line) {
  const auto space = line.find(' ');
  return space == std::string_view::npos ? std::wstring() : widen(line.substr(space + 1));
}

bool run(WebView& view, const std::vector<std::wstring>& w, std::string_view line) {
  const std::wstring& verb = w[0];
  if ((verb == L"navigate-user" || verb == L"navigate") && w.size() == 2)
    view.start_navigation(w[1], verb == L"navigate-user");
  else if (verb == L"fail" && w.size() == 3 && LOAD_ERRORS.contains(w[2]))
    view.fail(w[1], LOAD_ERRORS.at(w[2]));
  else if (verb == L"succeed" && w.size() == 2)
    view.succeed(w[1]);
  else if (verb == L"redirect" && w.size() == 3)
    view.redirect(w[1], w[2]);
  else if (verb == L"process-failed" && w.size() == 2 && PROCESS_FAILURES.contains(w[1]))
    view.fail_process(PROCESS_FAILURES.at(w[1]));
  else if (verb == L"new-window" && (w.size() == 2 || (w.size() == 3 && w[2] == L"script")))
    view.request_new_window(w[1], w.size() == 2);
  else if (verb == L"download" && w.size() == 2)
    view.start_download(w[1]);
  else if (verb == L"message-top" && w.size() >= 2)
    view.post_from_top(rest_of(line));
  else if (verb == L"message-frame" && w.size() >= 2)
    view.post_from_frame(rest_of(line));
  else if ((verb == L"navigate-frame-user" || verb == L"navigate-frame") && w.size() == 2)
    view.navigate_frame(w[1], verb == L"navigate-frame-user");
  else if (verb == L"drop-file" && (w.size() == 2 || (w.size() == 3 && w[2] == L"page")))
    view.drop(w[1], w.size() == 3);
  else if (verb != L"mark")  // a barrier: its line is logged after everything before it ran
    return false;
  return true;
}

}  // namespace

void serve_commands(ComPtr<WebView> webview) {
  on_command([webview](std::string_view line) {
    const auto words = words_of(line);
    if (words.empty()) return;
    log_line("command " + std::string(line));
    if (!run(*webview.get(), words, line)) log_line("bad command");
  });
}

}  // namespace wv2
