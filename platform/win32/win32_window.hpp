#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <string>

#include "content_view.hpp"
#include "full_screen.hpp"
#include "window_place.hpp"
#include "tesk/platform/application.hpp"

namespace tesk::platform::win32 {

class Win32ShellApplication;

// One top-level Win32 window built from a window definition, its client area filled by a
// content view (the web view).
class Win32Window final : public Window, public std::enable_shared_from_this<Win32Window> {
 public:
  static constexpr const wchar_t* WINDOW_CLASS = L"TeskWindow";

  static Result<std::shared_ptr<Win32Window>> create(Win32ShellApplication& app, WindowBuilder builder,
                                                     const ContentViewFactory& views);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  const std::string& label() const override { return label_; }
  AppHandle app() const override;
  Status show() override;
  Status unminimize() override;
  Status set_focus() override;
  Status load_url(const url::Url& target) override;
  Status evaluate_script(std::string_view script) override;
  Status reload() override;
  Status show_local_page(const url::Url& page) override;

  void close();
  HWND native_window() const { return destroyed_ ? nullptr : hwnd_; }
  const WindowDefinition& definition() const { return builder_.definition; }

 private:
  Win32Window(Win32ShellApplication& app, WindowBuilder builder);
  Status build(const ContentViewFactory& views);
  void report_load_failure(const LoadFailure& failure);
  // Hides the page while the window is minimized, and shows it again.
  void show_page(bool shown);
  void focus_gained(bool active);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

  Win32ShellApplication& app_;
  std::string label_;
  WindowBuilder builder_;
  HWND hwnd_ = nullptr;
  HBRUSH background_ = nullptr;
  FullScreen full_screen_;
  std::unique_ptr<ContentView> view_;
  std::unique_ptr<WindowPlaceKeeper> place_;
  std::deque<std::string> pending_loads_;  // queued by load_url, run from the message loop
  bool destroyed_ = false;
  bool document_committed_ = false;  // until then the engine's initial empty document shows
  bool page_shown_ = true;           // false while the window is minimized
  bool focus_when_shown_ = false;    // activated while minimized: the focus waits for the page
  std::string failing_uri_;          // while a failed load is being reported
  std::string standing_in_for_;      // the failed URL a local page is shown in place of
};

}  // namespace tesk::platform::win32
