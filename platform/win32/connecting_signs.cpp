/*
 * Drives two child windows that share one object, one frame counter and one window procedure.
 * create makes both hidden and with no size, so resize has to place them before anything can be
 * seen. show makes at most one of them visible and runs its timer; each tick raises the counter
 * and invalidates the window, and the WM_PAINT that follows draws the spinner or the line from the
 * counter alone.
 */
#include "connecting_signs.hpp"

#include <cmath>
#include <numbers>

#include "dpi.hpp"
#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

constexpr const wchar_t* PAGE_CLASS = L"TeskConnecting";
constexpr const wchar_t* LINE_CLASS = L"TeskProgressLine";
constexpr UINT_PTR FRAME_TIMER = 1;
// The spinner moves on one dot per tick, so a full turn of eight dots takes about 8 × 60 = 480 ms.
constexpr UINT FRAME_MS = 60;
constexpr int LINE_HEIGHT = 3;  // logical pixels
constexpr COLORREF TEXT_COLOUR = RGB(0x8b, 0x96, 0xa8);
constexpr COLORREF LINE_COLOUR = RGB(0x4c, 0x8d, 0xff);
constexpr int SPINNER_DOTS = 8;

// Works from the window's present DPI on each call: at twice LOGICAL_DPI, 3 logical pixels become
// 6.
int scale(HWND window, int logical) { return MulDiv(logical, static_cast<int>(window_dpi(window)), LOGICAL_DPI); }

bool register_class(const wchar_t* name) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = DefWindowProcW;  // replaced at creation, with the object at hand
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
  window_class.lpszClassName = name;
  // A second create in the same process finds the class registered already, which counts as
  // success.
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

std::unique_ptr<ConnectingSigns> ConnectingSigns::create(HWND parent, const std::string& label, Rgba background) {
  if (!register_class(PAGE_CLASS) || !register_class(LINE_CLASS)) return nullptr;
  std::unique_ptr<ConnectingSigns> signs(new ConnectingSigns());
  signs->label_ = widen(label);
  signs->background_ = RGB(background.r, background.g, background.b);
  // Hidden until shown; the label is the page's window text, which screen readers read.
  const DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  signs->page_ = CreateWindowExW(0, PAGE_CLASS, signs->label_.c_str(), style, 0, 0, 0, 0, parent, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  signs->line_ = CreateWindowExW(0, LINE_CLASS, signs->label_.c_str(), style, 0, 0, 0, 0, parent, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  // Returning here runs the destructor, which destroys whichever of the two windows was made.
  if (signs->page_ == nullptr || signs->line_ == nullptr) return nullptr;
  for (HWND window : {signs->page_, signs->line_}) {
    // The object pointer goes in before the procedure that reads it. The address stays good
    // because the object lives on the heap and cannot be copied.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(signs.get()));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(window_proc));
  }
  return signs;
}

ConnectingSigns::~ConnectingSigns() {
  for (HWND window : {page_, line_})
    if (window != nullptr) {
      // DestroyWindow sends messages while it runs; with the pointer cleared, window_proc hands
      // them to DefWindowProcW instead of using an object that is half gone.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      DestroyWindow(window);
    }
}

void ConnectingSigns::show(ConnectingSign sign) {
  const auto set = [&](HWND window, bool shown) {
    // A window that already has the wanted visibility is left alone, so asking again for a visible
    // sign does not set its animation back to frame 0.
    if (shown == (IsWindowVisible(window) != FALSE)) return;
    if (shown) {
      frame_ = 0;
      // Above the web view's window, which the engine made after ours.
      SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
      SetTimer(window, FRAME_TIMER, FRAME_MS, nullptr);
    } else {
      KillTimer(window, FRAME_TIMER);
      ShowWindow(window, SW_HIDE);
    }
  };
  set(page_, sign == ConnectingSign::page);
  set(line_, sign == ConnectingSign::line);
}

void ConnectingSigns::resize(const RECT& bounds) {
  const int width = bounds.right - bounds.left;
  MoveWindow(page_, bounds.left, bounds.top, width, bounds.bottom - bounds.top, TRUE);
  // The height is scaled anew on each call, so a change of DPI reaches the line with the next
  // resize.
  MoveWindow(line_, bounds.left, bounds.top, width, scale(line_, LINE_HEIGHT), TRUE);
}

void ConnectingSigns::paint_page(HDC dc, const RECT& area) const {
  const auto brush = CreateSolidBrush(background_);
  FillRect(dc, &area, brush);
  DeleteObject(brush);
  const int cx = (area.left + area.right) / 2;
  const int cy = (area.top + area.bottom) / 2;
  // The spinner: a ring of dots, the brightest going round.
  const int radius = scale(page_, 10), dot = scale(page_, 2) + 1;
  for (int i = 0; i < SPINNER_DOTS; ++i) {
    const double angle = 2 * std::numbers::pi * i / SPINNER_DOTS;
    // Counts the ticks since dot i was the brightest; adding SPINNER_DOTS keeps the difference
    // from going below zero. At frame 3, dot 3 has age 0 and level 255, dot 2 has age 1 and level
    // 231, and dot 4 has age 7 and level 87.
    const int age = static_cast<int>((frame_ + SPINNER_DOTS - i) % SPINNER_DOTS);
    const int level = 255 - age * 24;
    const auto dot_brush = CreateSolidBrush(RGB(level * 0x8b / 255, level * 0x96 / 255, level * 0xa8 / 255));
    // Sine for x and minus cosine for y put dot 0 at the top and send the bright dot clockwise.
    const int x = cx + static_cast<int>(std::lround(radius * std::sin(angle)));
    const int y = cy - scale(page_, 14) - static_cast<int>(std::lround(radius * std::cos(angle)));
    const RECT spot{x - dot, y - dot, x + dot, y + dot};
    FillRect(dc, &spot, dot_brush);
    DeleteObject(dot_brush);
  }
  // A negative height asks for the character height rather than the taller cell height.
  const auto font = CreateFontW(-scale(page_, 14), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
  const auto old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, TEXT_COLOUR);
  RECT text{area.left, cy + scale(page_, 8), area.right, cy + scale(page_, 40)};
  DrawTextW(dc, label_.c_str(), static_cast<int>(label_.size()), &text, DT_CENTER | DT_TOP | DT_SINGLELINE);
  // The font must leave the device context before it is deleted.
  SelectObject(dc, old_font);
  DeleteObject(font);
}

void ConnectingSigns::paint_line(HDC dc, const RECT& area) const {
  const auto track = CreateSolidBrush(background_);
  FillRect(dc, &area, track);
  DeleteObject(track);
  // A block a quarter as wide as the window, sweeping along it.
  const int width = area.right - area.left;
  // At least 1, so the modulus below is not zero when the window has no width.
  const int block = std::max(1, width / 4);
  // With a width of 400 the block is 100 and the cycle 500: frame 0 starts at -100, just out of
  // sight, frame 10 is at 140, frame 20 at 380, and frame 21 wraps to -96.
  const int left = static_cast<int>((frame_ * 24L) % (width + block)) - block;
  const RECT moving{area.left + left, area.top, area.left + left + block, area.bottom};
  const auto brush = CreateSolidBrush(LINE_COLOUR);
  FillRect(dc, &moving, brush);
  DeleteObject(brush);
}

LRESULT CALLBACK ConnectingSigns::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  auto* self = reinterpret_cast<ConnectingSigns*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_TIMER:
      if (wparam != FRAME_TIMER) break;
      ++self->frame_;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint also validates the window; without it Windows would keep sending WM_PAINT.
      HDC dc = BeginPaint(window, &paint);
      RECT area;
      GetClientRect(window, &area);
      if (window == self->page_)
        self->paint_page(dc, area);
      else
        self->paint_line(dc, area);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_NCHITTEST:
      // The line leaves every click to the page beneath it.
      if (window == self->line_) return HTTRANSPARENT;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tesk::platform::win32
