/*
 * Defines what passes between the engine side and a ContextMenuRequested handler. The engine side
 * builds a MenuItems list and a MenuTarget from one Hit and wraps both in
 * ContextMenuRequestedArgs. The handler sees only the COM methods: it reads the target, edits the
 * list in place and records its answer. Afterwards the engine side can read handled() and items(),
 * and calls select() on a picked MenuItem.
 */
#pragma once

// The context menu the engine would show for a right-click, handed to the shell's
// ContextMenuRequested handlers to change or replace.

#include <optional>
#include <string>
#include <vector>

#include "com.hpp"

namespace wv2 {

// Name, label, kind and id are fixed at construction; only the list of handlers changes later. An
// engine item and a host item differ by the name they were given, not by type.
class MenuItem final : public Com<ICoreWebView2ContextMenuItemStub> {
 public:
  MenuItem(std::wstring name, std::wstring label, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind, INT32 id)
      : name_(std::move(name)), label_(std::move(label)), kind_(kind), id_(id) {}
  // How the log shows it: an engine item by its name, the shell's by its label.
  std::string shown() const;
  // The user picks it: the shell's own item raises CustomItemSelected, the engine's runs.
  void select();

  // A host item answers "custom" here, so handlers tell such items apart by label or command id.
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return give_string(name_, value); }
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) override { return give_string(label_, value); }
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32* value) override { return give_value(id_, value); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) override {
    return give_value(kind_, value);
  }
  // Every item reports itself enabled, separators included.
  HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* value) override { return give_value(TRUE, value); }
  // An engine item accepts handlers too, but select raises the event only for items named
  // "custom".
  HRESULT STDMETHODCALLTYPE add_CustomItemSelected(ICoreWebView2CustomItemSelectedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return selected_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken token) override {
    return selected_.remove(token);
  }

 private:
  std::wstring name_, label_;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_;
  INT32 id_;
  EventList<ICoreWebView2CustomItemSelectedEventHandler> selected_;
};

// The vector's order is the menu's order. Items are held by interface and not as MenuItem, because
// InsertValueAtIndex takes any ICoreWebView2ContextMenuItem from the host.
class MenuItems final : public Com<ICoreWebView2ContextMenuItemCollectionStub> {
 public:
  // A reference to the live list: an insert or removal can invalidate iterators taken from it.
  const std::vector<ComPtr<ICoreWebView2ContextMenuItem>>& items() const { return items_; }
  // For building the menu; it appends without the index and null checks of InsertValueAtIndex, so
  // the item must not be null.
  void push(const ComPtr<MenuItem>& item) {
    items_.push_back(ComPtr<ICoreWebView2ContextMenuItem>::retain(item.get()));
  }

  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    // The interface counts in UINT32, while size() is a size_t, hence the cast.
    return give_value(static_cast<UINT32>(items_.size()), value);
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** value) override;
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override;
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem* value) override;

 private:
  std::vector<ComPtr<ICoreWebView2ContextMenuItem>> items_;
};

// What was right-clicked.
struct Hit {
  // Empty when the click was not on one, otherwise its address. Both are set for an image inside a
  // link.
  std::optional<std::wstring> link, image;
  // Independent flags: an editable field can also hold a selection, and in_frame can go with any
  // of the others.
  bool selection = false, editable = false, in_frame = false;
};

// Keeps its own Hit and page address, so its answers stay the same after the event is raised.
class MenuTarget final : public Com<ICoreWebView2ContextMenuTargetStub> {
 public:
  MenuTarget(Hit hit, std::wstring page) : hit_(std::move(hit)), page_(std::move(page)) {}
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* value) override;
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* value) override { return give_value(hit_.editable, value); }
  HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* value) override {
    return give_value(!hit_.in_frame, value);
  }
  HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* value) override { return give_string(page_, value); }
  HRESULT STDMETHODCALLTYPE get_FrameUri(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* value) override { return give_value(hit_.link.has_value(), value); }
  // Without a link this succeeds with an empty string, so HasLinkUri is what tells a handler
  // whether there is one. SourceUri treats the image in the same way.
  HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* value) override { return give_string(hit_.link.value_or(L""), value); }
  // Hit carries no link text, so this stays FALSE and LinkText stays empty, even on a link.
  HRESULT STDMETHODCALLTYPE get_HasLinkText(BOOL* value) override { return give_value(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_LinkText(LPWSTR* value) override { return give_string(L"", value); }
  HRESULT STDMETHODCALLTYPE get_HasSourceUri(BOOL* value) override { return give_value(hit_.image.has_value(), value); }
  HRESULT STDMETHODCALLTYPE get_SourceUri(LPWSTR* value) override {
    return give_string(hit_.image.value_or(L""), value);
  }
  HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* value) override { return give_value(hit_.selection, value); }
  HRESULT STDMETHODCALLTYPE get_SelectionText(LPWSTR* value) override {
    // Hit records only whether text is selected, so the words are fixed; they are empty exactly
    // when HasSelection is FALSE.
    return give_string(hit_.selection ? L"some words" : L"", value);
  }

 private:
  Hit hit_;
  std::wstring page_;
};

class ContextMenuRequestedArgs final : public Com<ICoreWebView2ContextMenuRequestedEventArgsStub> {
 public:
  ContextMenuRequestedArgs(ComPtr<MenuItems> items, ComPtr<MenuTarget> target)
      : items_(std::move(items)), target_(std::move(target)) {}
  // Meant to be read once the handlers have run; it stays false when none of them sets Handled.
  bool handled() const { return handled_; }
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override {
    // Hands out the list itself, so a handler's inserts and removals show in the MenuItems the
    // engine side passed in.
    return give_object(items_, value);
  }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) override {
    return give_object(target_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Location(POINT* value) override { return give_value(POINT{100, 100}, value); }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return give_value(handled_, value); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* value) override { return give_value(selected_, value); }
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 value) override;

 private:
  ComPtr<MenuItems> items_;
  ComPtr<MenuTarget> target_;
  bool handled_ = false;
  // Means no choice: ids are counted up from 1, so -1 matches no item until a handler sets one.
  INT32 selected_ = -1;
};

// The engine's own items for what was hit, in its order.
ComPtr<MenuItems> default_menu(const Hit& hit);
// A new item of the engine's, or the host's (CreateContextMenuItem).
ComPtr<MenuItem> engine_item(const std::wstring& name, const std::wstring& label);
// The caller chooses the kind but not the name, which is set to "custom" so that select raises the
// event.
ComPtr<MenuItem> custom_item(const std::wstring& label, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind);

}  // namespace wv2
