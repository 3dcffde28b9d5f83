#include "hang_question.hpp"

#include <commctrl.h>

#include <string>
#include <utility>

#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

constexpr int WAIT_BUTTON = 100;
constexpr int RELOAD_BUTTON = 101;

// The labels with their access keys (Alt+W, Alt+R).
std::wstring mnemonic(const char* label) { return L"&" + widen(label); }

}  // namespace

HRESULT CALLBACK HangQuestion::on_event(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) noexcept {
  auto* showing = reinterpret_cast<Showing*>(data);
  if (notification == TDN_CREATED) {
    showing->dialog = dialog;
    if (showing->closed) PostMessageW(dialog, TDM_CLICK_BUTTON, WAIT_BUTTON, 0);  // closed before it showed
  } else if (notification == TDN_DESTROYED) {
    showing->dialog = nullptr;
  }
  return S_OK;
}

std::optional<HangChoice> HangQuestion::ask(HWND owner) {
  if (showing_) return std::nullopt;  // one question at a time
  auto showing = std::make_shared<Showing>();
  showing_ = showing;
  const std::wstring title = widen(HANG_TITLE), heading = widen(HANG_HEADING), text = widen(HANG_TEXT);
  const std::wstring wait = mnemonic(HANG_WAIT_LABEL), reload = mnemonic(HANG_RELOAD_LABEL);
  const TASKDIALOG_BUTTON buttons[] = {{WAIT_BUTTON, wait.c_str()}, {RELOAD_BUTTON, reload.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = IsWindow(owner) ? owner : nullptr;
  // Escape and the close button wait, as the default button does: reloading may lose what the
  // user typed, so it is never chosen by accident.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = heading.c_str();
  config.pszContent = text.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = WAIT_BUTTON;
  config.pfCallback = on_event;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(showing.get());
  int button = 0;
  const HRESULT shown = TaskDialogIndirect(&config, &button, nullptr, nullptr);
  if (showing_ == showing) showing_.reset();
  if (FAILED(shown) || showing->closed || button == 0) return std::nullopt;
  return button == RELOAD_BUTTON ? HangChoice::reload : HangChoice::wait;
}

void HangQuestion::close() {
  if (!showing_) return;
  const auto showing = std::exchange(showing_, nullptr);
  showing->closed = true;
  // The dialog's own way to end it; its ask() sees it was closed, not answered.
  if (showing->dialog != nullptr) PostMessageW(showing->dialog, TDM_CLICK_BUTTON, WAIT_BUTTON, 0);
}

}  // namespace tesk::platform::win32
