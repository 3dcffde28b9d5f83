#pragma once

// The token with which another program lets this one bring its window to the front: the
// launching program (a second launch), the panel ("Show Tesk") or the notification server (a
// click). On Wayland it is an xdg-activation token, on X11 a startup-notification id whose
// "_TIME" suffix is the time of the user's action. Standard library only: the launcher uses it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tesk::platform {

// Real tokens are a few dozen bytes. A display protocol message cannot carry much more, and a
// request too large for one ends the connection, so longer ones are refused here.
inline constexpr std::size_t ACTIVATION_TOKEN_LIMIT = 1024;

// The token when it can be passed on: non-empty, UTF-8, no control characters, at most
// ACTIVATION_TOKEN_LIMIT bytes. Anything else is no token.
std::optional<std::string> usable_activation_token(std::string_view token);

// The launching program's token from the environment's two names for it, either possibly
// unset: XDG_ACTIVATION_TOKEN first, then DESKTOP_STARTUP_ID. An unusable value counts as none.
std::optional<std::string> launch_activation_token(const char* xdg_activation_token, const char* desktop_startup_id);

// The X server time after the token's last "_TIME": decimal digits to the end, fitting 32
// bits, not 0. None otherwise.
std::optional<std::uint32_t> activation_time(std::string_view token);

// The token for the event being handled now. The first presentation of a window takes it;
// another presentation in the same event goes without, as a token serves one activation; and
// nothing of it outlives the event.
class ActivationTokens {
 public:
  class Scope {
   public:
    explicit Scope(ActivationTokens& tokens) : tokens_(&tokens) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { tokens_->current_.reset(); }

   private:
    ActivationTokens* tokens_;
  };

  // Offers `token` to the presentations of the event until the scope ends.
  [[nodiscard]] Scope hold(std::optional<std::string> token) {
    current_ = std::move(token);
    return Scope(*this);
  }
  std::optional<std::string> take() { return std::exchange(current_, std::nullopt); }

 private:
  std::optional<std::string> current_;
};

}  // namespace tesk::platform
