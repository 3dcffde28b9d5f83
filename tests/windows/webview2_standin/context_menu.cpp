/*
 * Builds the menu for a right-click and plays the engine's part when an item is picked.
 * default_menu turns a Hit into an ordered list through engine_item; handlers then read, remove or
 * insert entries by index, and custom_item makes the ones the host inserts. Both kinds of item are
 * the same class and are told apart by the name "custom" alone, which decides what select does.
 * One id counter serves both kinds.
 */
#include "context_menu.hpp"

namespace wv2 {
namespace {

// Grows by one for each item made, separators included, and is not reset between menus, so an id
// kept from an earlier menu does not match an item of a later one.
INT32 next_command_id = 1;

}  // namespace

std::string MenuItem::shown() const {
  // Tested before the name, so a separator made by the host, whose name is "custom", also shows as
  // "-" and not by its label.
  if (kind_ == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) return "-";
  // The host's items are named "custom" (ICoreWebView2ContextMenuItem::get_Name).
  return name_ == L"custom" ? narrow(label_.c_str()) : narrow(name_.c_str());
}

// CustomItemSelected is raised only for items the host created; the engine carries out its own.
void MenuItem::select() {
  // Logged before the event is raised, so the pick comes ahead of anything a handler logs.
  log_line("ContextMenuSelected " + shown());
  if (name_ == L"custom")
    selected_.raise(static_cast<ICoreWebView2ContextMenuItem*>(this), static_cast<IUnknown*>(nullptr));
  else
    log_line("EngineCommand " + narrow(name_.c_str()));
}

HRESULT MenuItems::GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** value) {
  if (index >= items_.size()) return E_INVALIDARG;
  return give_object(items_[index], value);
}

HRESULT MenuItems::RemoveValueAtIndex(UINT32 index) {
  if (index >= items_.size()) return E_INVALIDARG;
  // Later items move down by one: after removing index 2, the old item 3 is at index 2. A loop
  // that removes several should run from the end or not advance after a removal.
  items_.erase(items_.begin() + index);
  return S_OK;
}

HRESULT MenuItems::InsertValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem* value) {
  // Unlike the other two calls, an index equal to the size is valid and appends: with 3 items, 0
  // to 3 are accepted.
  if (index > items_.size() || value == nullptr) return E_INVALIDARG;
  items_.insert(items_.begin() + index, ComPtr<ICoreWebView2ContextMenuItem>::retain(value));
  return S_OK;
}

// An image hit has Kind IMAGE even inside a link; selected text has SELECTED_TEXT.
HRESULT MenuTarget::get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* value) {
  if (hit_.image) return give_value(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE, value);
  // The first match wins, so a selected image reports IMAGE. A plain link or an editable field
  // without a selection falls through to PAGE; get_HasLinkUri and get_IsEditable tell those apart.
  if (hit_.selection) return give_value(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_SELECTED_TEXT, value);
  return give_value(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE, value);
}

HRESULT MenuTarget::get_FrameUri(LPWSTR* value) {
  // For a hit in the main frame this is the same address as PageUri.
  return give_string(hit_.in_frame ? L"https://example.org/embed" : page_, value);
}

HRESULT ContextMenuRequestedArgs::put_Handled(BOOL value) {
  handled_ = value != FALSE;
  return S_OK;
}

HRESULT ContextMenuRequestedArgs::put_SelectedCommandId(INT32 value) {
  selected_ = value;
  return S_OK;
}

ComPtr<MenuItem> engine_item(const std::wstring& name, const std::wstring& label) {
  // The name alone sets the kind, so callers pass exactly "separator" for a dividing line.
  const bool separator = name == L"separator";
  return make_com(new MenuItem(
      name, label,
      separator ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND,
      next_command_id++));
}

ComPtr<MenuItem> custom_item(const std::wstring& label, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind) {
  return make_com(new MenuItem(L"custom", label, kind, next_command_id++));
}

// The engine's menu: each item's Name is its English label in lower camel case
// (ICoreWebView2ContextMenuItem::get_Name).
ComPtr<MenuItems> default_menu(const Hit& hit) {
  auto menu = make_com(new MenuItems);
  const auto add = [&](const wchar_t* name, const wchar_t* label) { menu->push(engine_item(name, label)); };
  if (hit.link) {
    add(L"openLinkInNewWindow", L"Open link in new window");
    add(L"saveLinkAs", L"Save link as");
    add(L"copyLink", L"Copy link");
    add(L"separator", L"");
  }
  // Groups add up: an image inside a link gets 4 link entries, 5 image entries and Inspect, 10 in
  // all, counting separators.
  if (hit.image) {
    add(L"openImageInNewTab", L"Open image in new tab");
    add(L"saveImageAs", L"Save image as");
    add(L"copyImage", L"Copy image");
    add(L"copyImageLink", L"Copy image link");
    add(L"separator", L"");
  }
  // An editable hit takes precedence over a selection, because its group already has Copy and
  // would otherwise list it twice.
  if (hit.editable) {
    add(L"undo", L"Undo");
    add(L"redo", L"Redo");
    add(L"separator", L"");
    add(L"cut", L"Cut");
    add(L"copy", L"Copy");
    add(L"paste", L"Paste");
    add(L"selectAll", L"Select all");
    add(L"separator", L"");
  } else if (hit.selection) {
    add(L"copy", L"Copy");
    add(L"separator", L"");
  }
  // The page's own commands appear only when nothing more specific was hit.
  if (!hit.link && !hit.image && !hit.selection && !hit.editable) {
    add(L"back", L"Back");
    add(L"forward", L"Forward");
    add(L"reload", L"Refresh");
    add(L"separator", L"");
    add(L"saveAs", L"Save as");
    add(L"print", L"Print");
    add(L"separator", L"");
  }
  // Added for every hit. Whichever groups were added end with a separator, so Inspect is set off
  // from them and the menu does not end in a dividing line.
  add(L"inspectElement", L"Inspect");
  return menu;
}

}  // namespace wv2
