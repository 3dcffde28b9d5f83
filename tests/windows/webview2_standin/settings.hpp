/*
 * Keeps the web view's switches and preferred colour scheme in plain members and logs each change
 * a caller makes. Setters store first and then log the stored value; getters log nothing. Nothing
 * here acts on a value: other code has to ask for it.
 */
#pragma once

// The web view's settings and its profile: values the shell sets, recorded as it sets them.

#include <string>

#include "com.hpp"

namespace wv2 {

class Settings final : public Com<ICoreWebView2Settings3Stub> {
 public:
  // These four switches can be read directly by the code that imitates the engine; the others show
  // only through their COM getters and the log.
  bool error_page_enabled() const { return error_page_; }
  bool scripts_enabled() const { return script_; }
  bool web_messages_enabled() const { return web_message_; }
  bool browser_keys_enabled() const { return browser_keys_; }

// Makes the getter and setter of one switch. Any nonzero BOOL counts as on: put_IsScriptEnabled(5)
// stores true and logs "Settings.put_IsScriptEnabled 1".
#define WV2_SETTING(name, field)                                                                  \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { return give_value(field, value); } \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {                                     \
    field = value != FALSE;                                                                       \
    log_line("Settings.put_" #name " " + std::to_string(field));                                  \
    return S_OK;                                                                                  \
  }
  // The fields may be declared further down because member function bodies are compiled with the
  // whole class in view.
  WV2_SETTING(IsScriptEnabled, script_)
  WV2_SETTING(IsWebMessageEnabled, web_message_)
  WV2_SETTING(AreDefaultScriptDialogsEnabled, dialogs_)
  WV2_SETTING(IsStatusBarEnabled, status_bar_)
  WV2_SETTING(AreDevToolsEnabled, dev_tools_)
  WV2_SETTING(AreDefaultContextMenusEnabled, context_menus_)
  WV2_SETTING(AreHostObjectsAllowed, host_objects_)
  WV2_SETTING(IsZoomControlEnabled, zoom_control_)
  WV2_SETTING(IsBuiltInErrorPageEnabled, error_page_)
  WV2_SETTING(AreBrowserAcceleratorKeysEnabled, browser_keys_)
#undef WV2_SETTING

 private:
  // The engine's defaults: everything on (ICoreWebView2Settings).
  bool script_ = true, web_message_ = true, dialogs_ = true, status_bar_ = true, dev_tools_ = true,
       context_menus_ = true, host_objects_ = true, zoom_control_ = true, error_page_ = true, browser_keys_ = true;
};

class Profile final : public Com<ICoreWebView2ProfileStub> {
 public:
  HRESULT STDMETHODCALLTYPE get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) override {
    return give_value(scheme_, value);
  }
  HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) override {
    scheme_ = value;
    // The scheme is logged as its enum number, so choosing dark gives
    // "Profile.put_PreferredColorScheme 2".
    log_line("Profile.put_PreferredColorScheme " + std::to_string(static_cast<int>(value)));
    return S_OK;
  }

 private:
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme_ = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
};

}  // namespace wv2
