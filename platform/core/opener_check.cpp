#include "core/opener_check.hpp"

#include "tesk/url/url.hpp"

namespace tesk::platform {
namespace {

constexpr std::string_view LOCAL_FILE = "local files are never handed to another program";
constexpr std::string_view UNREADABLE = "it is not a URL";

class CheckedOpener final : public BrowserOpener {
 public:
  explicit CheckedOpener(std::unique_ptr<BrowserOpener> opener) : opener_(std::move(opener)) {}
  Status open_url(std::string url) override {
    if (const std::string_view refusal = refusal_to_hand_off(url); !refusal.empty()) return fail(std::string(refusal));
    return opener_->open_url(std::move(url));
  }

 private:
  std::unique_ptr<BrowserOpener> opener_;
};

}  // namespace

std::string_view refusal_to_hand_off(std::string_view url) {
  const auto parsed = url::Url::parse(url);
  // The system would read such text as a path.
  if (!parsed) return UNREADABLE;
  const std::string_view scheme = parsed->scheme();
  // "c:\…" parses as a URL of scheme "c", and Windows opens it as the drive's file.
  if (scheme == "file" || scheme.size() == 1) return LOCAL_FILE;
  return {};
}

std::unique_ptr<BrowserOpener> checked_opener(std::unique_ptr<BrowserOpener> opener) {
  if (!opener) return nullptr;
  return std::make_unique<CheckedOpener>(std::move(opener));
}

}  // namespace tesk::platform
