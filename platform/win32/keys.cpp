/*
 * Turns the web view's accelerator events into window actions: the handler builds a KeyPress,
 * action_for_key() looks it up, and a match is kept from the page and given to apply. The handler
 * outlives the call that registers it, so it owns apply and shares the alive flag.
 */
#include "keys.hpp"

#include <utility>

#include "com_handler.hpp"

namespace tesk::platform::win32 {
namespace {

// Letters arrive as their capital's code whether or not Shift is held. An unlisted key becomes
// Key::other, so action_for_key() still gets to judge it.
Key key_of(UINT virtual_key) {
  switch (virtual_key) {
    case VK_F5:
      return Key::f5;
    case 'R':
      return Key::r;
    case 'Q':
      return Key::q;
    case VK_LEFT:
      return Key::left;
    case VK_RIGHT:
      return Key::right;
    default:
      return Key::other;
  }
}

// The high bit means held down; the low bit, the toggle state, is masked off.
bool down(int virtual_key) { return (GetKeyState(virtual_key) & 0x8000) != 0; }

}  // namespace

void answer_keys(ICoreWebView2Controller* controller, ICoreWebView2Settings* settings, bool developer_tools,
                 std::function<void(WindowAction)> apply, std::shared_ptr<bool> alive) {
  // Without ICoreWebView2Settings3 the browser keys stay as they are, and the handler below is
  // registered all the same.
  ComPtr<ICoreWebView2Settings3> settings3;
  // The browser's keys include the inspector's; a build with developer tools keeps them.
  if (settings != nullptr &&
      SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(settings3.out()))) &&
      settings3)
    settings3->put_AreBrowserAcceleratorKeysEnabled(developer_tools ? TRUE : FALSE);

  auto handler = ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler>::adopt(
      ComHandler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                 ICoreWebView2AcceleratorKeyPressedEventArgs*>::
          make(IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
               [apply = std::move(apply), alive](ICoreWebView2Controller*,
                                                 ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                 if (!*alive || args == nullptr) return S_OK;
                 // Starts as a release, so a kind that cannot be read applies nothing.
                 COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
                 UINT virtual_key = 0;
                 COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
                 args->get_KeyEventKind(&kind);
                 args->get_VirtualKey(&virtual_key);
                 args->get_PhysicalKeyStatus(&status);
                 // A key pressed with Alt, such as Alt+Left, arrives as a system key.
                 const bool pressed = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
                                      kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
                 // The event is raised while the key's message is handled, so the keyboard state
                 // holds the other modifiers; Alt comes with the key itself.
                 const KeyPress press{key_of(virtual_key), down(VK_CONTROL), status.IsMenuKeyDown != FALSE,
                                      down(VK_SHIFT), down(VK_LWIN) || down(VK_RWIN)};
                 const auto action = action_for_key(press);
                 if (!action) return S_OK;
                 // Set on matching repeats and releases too, not just on the press that acts.
                 args->put_Handled(TRUE);
                 // Once per press: a held key repeats without reloading again and again.
                 if (pressed && !status.WasKeyDown) apply(*action);
                 return S_OK;
               }));
  // The token is not kept: the handler stays registered, and alive is what silences it.
  EventRegistrationToken token{};
  controller->add_AcceleratorKeyPressed(handler.get(), &token);
}

}  // namespace tesk::platform::win32
