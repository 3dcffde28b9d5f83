#include "core/opener_check.hpp"

#include <expected>
#include <utility>

#include "core/diagnostic_line.hpp"
#include "core/hand_off_source.hpp"
#include "tesk/platform/diagnostics.hpp"
#include "tesk/url/url.hpp"

namespace tesk::platform {
namespace {

constexpr std::string_view LOCAL_FILE = "local files are never handed to another program";
constexpr std::string_view UNREADABLE = "it is not a URL";
constexpr std::string_view TOO_LONG = "it is longer than 32767 characters";

// The URL's scheme, or why no program may be given the URL whatever asked.
std::expected<std::string, std::string_view> scheme_to_hand_off(std::string_view url) {
  // Checked before anything reads it: no program is given a URL this long.
  if (url.size() > MAX_HANDED_URL) return std::unexpected(TOO_LONG);
  const auto parsed = url::Url::parse(url);
  // The system would read such text as a path.
  if (!parsed) return std::unexpected(UNREADABLE);
  std::string scheme(parsed->scheme());
  // "c:\…" parses as a URL of scheme "c", and Windows opens it as the drive's file.
  if (scheme == "file" || scheme.size() == 1) return std::unexpected(LOCAL_FILE);
  return scheme;
}

void refuse(std::string_view scheme, std::string_view why) {
  write_line("[tesk] did not open a " + std::string(scheme) + ": link: " + std::string(why));
}

class CheckedOpener final : public BrowserOpener {
 public:
  explicit CheckedOpener(std::unique_ptr<SystemOpener> system) : system_(std::move(system)) {}

  void open_url(std::string url, Failed failed) override {
    const auto checked = scheme_to_hand_off(url);
    if (!checked) {
      if (failed) failed(Error{std::string(checked.error())});
      return;
    }
    const std::string& scheme = *checked;
    const HandOffDecision decision = decide_hand_off(scheme, HandOffScope::current());
    switch (decision.action) {
      case HandOffAction::open:
        return system_->open(std::move(url), std::move(failed));
      case HandOffAction::refuse:
        return refuse(scheme, decision.why);
      case HandOffAction::ask:
        return ask(std::move(url), scheme, std::move(failed));
    }
  }

 private:
  void ask(std::string url, const std::string& scheme, Failed failed) {
    // One question at a time: a page must not stack dialogs, or slip one in behind another.
    if (*asking_) return refuse(scheme, "another link is waiting for the user's answer");
    const auto program = system_->program_for(scheme);
    if (!program) return refuse(scheme, "no program on this computer opens it");
    *asking_ = true;
    // Nothing is remembered: each link asks again. Each question is answered once, whatever
    // its dialog reports afterwards.
    system_->ask(open_question(*program, scheme),
                 [asking = asking_, unanswered = std::make_shared<bool>(true), system = std::weak_ptr(system_),
                  url = std::move(url), failed = std::move(failed)](bool open) {
                   if (!std::exchange(*unanswered, false)) return;
                   *asking = false;
                   if (auto opener = system.lock(); opener && open) opener->open(url, failed);
                 });
  }

  std::shared_ptr<SystemOpener> system_;
  // Shared with the question's answer, which the dialog may deliver after a window is gone.
  std::shared_ptr<bool> asking_ = std::make_shared<bool>(false);
};

}  // namespace

std::string_view refusal_to_hand_off(std::string_view url) {
  const auto checked = scheme_to_hand_off(url);
  return checked ? std::string_view{} : checked.error();
}

Status open_for_page(BrowserOpener* opener, const std::string& url) {
  if (opener == nullptr) return fail("the browser opener is not available");
  opener->open_url(url, [url](const Error& error) {
    write_line("[tesk] could not open " + url_in_line(url) + " for the page: " + error.message);
  });
  return {};
}

std::unique_ptr<BrowserOpener> checked_opener(std::unique_ptr<SystemOpener> system) {
  if (!system) return nullptr;
  return std::make_unique<CheckedOpener>(std::move(system));
}

}  // namespace tesk::platform
