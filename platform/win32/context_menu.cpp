// The shell's items go into the engine's own menu (CreateContextMenuItem), in place of the
// engine's: the menu keeps the engine's look, placement and keyboard handling. Items that
// only the engine can carry out (copying an image or the selection's rich text, a field's
// editing and spelling items) are the engine's own, kept under their own names; the rest
// (navigation, new windows, saving, printing, the inspector) go.

#include "context_menu.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "com_handler.hpp"
#include "core/context_menu_labels.hpp"
#include "tesk/platform/json.hpp"
#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

using Item = ComPtr<ICoreWebView2ContextMenuItem>;

// Takes over a string the engine allocated: it is converted, then freed here, so the caller must
// not use the pointer again. Null gives an empty string.
std::string take(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

// The two member pointers name a "has" getter and the matching URI getter, so links and image
// sources share one path. A failed call, an absent URI and one that does not parse all give
// nullopt, and the items that need the URI are then left out of the menu.
std::optional<url::Url> uri_of(ICoreWebView2ContextMenuTarget* target,
                               HRESULT (STDMETHODCALLTYPE ICoreWebView2ContextMenuTarget::*has)(BOOL*),
                               HRESULT (STDMETHODCALLTYPE ICoreWebView2ContextMenuTarget::*get)(LPWSTR*)) {
  BOOL present = FALSE;
  LPWSTR raw = nullptr;
  // The order matters: the URI is fetched only once the engine has said there is one.
  if (FAILED((target->*has)(&present)) || !present || FAILED((target->*get)(&raw))) return std::nullopt;
  auto parsed = url::Url::parse(take(raw));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Copies what was clicked into plain values that the hook can read. Each getter that fails leaves
// its field as if the thing were absent, so a partly readable target still gets a menu.
ContextMenuTarget target_of(ICoreWebView2ContextMenuTarget* hit) {
  ContextMenuTarget target;
  // Stays "page" if the kind cannot be read, which leaves the image unset.
  COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND kind = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE;
  hit->get_Kind(&kind);
  target.link =
      uri_of(hit, &ICoreWebView2ContextMenuTarget::get_HasLinkUri, &ICoreWebView2ContextMenuTarget::get_LinkUri);
  // The source of an image; audio and video have one too, but no image items.
  if (kind == COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE)
    target.image =
        uri_of(hit, &ICoreWebView2ContextMenuTarget::get_HasSourceUri, &ICoreWebView2ContextMenuTarget::get_SourceUri);
  BOOL flag = FALSE;
  target.selection = SUCCEEDED(hit->get_HasSelection(&flag)) && flag;
  flag = FALSE;
  target.editable = SUCCEEDED(hit->get_IsEditable(&flag)) && flag;
  flag = TRUE;
  // The engine reports the main frame and the field means the opposite, hence the negation; a
  // failed call counts as not in a frame.
  target.in_frame = SUCCEEDED(hit->get_IsRequestedForMainFrame(&flag)) && !flag;
  LPWSTR raw = nullptr;
  if (SUCCEEDED(hit->get_PageUri(&raw))) {
    if (auto page = url::Url::parse(take(raw))) target.page = std::move(*page);
  }
  return target;
}

// The engine's items the shell keeps, by the names the engine gives its default items.
bool is_editing_item(const std::string& name) {
  static constexpr const char* NAMES[] = {"undo",       "redo",
                                          "cut",        "copy",
                                          "paste",      "pasteAndMatchStyle",
                                          "selectAll",  "emoji",
                                          "spellCheck", "writingDirection"};
  for (const char* known : NAMES)
    if (name == known) return true;
  return false;
}

// An engine item's name is its English label in lower camel case ("Copy link": "copyLink").
bool is_engine_item_for(ContextMenuItem item, const std::string& name) {
  // Pairs a shell item with the engine names that can stand for it. The default answers false, so
  // an item with no engine counterpart adds nothing to the menu.
  switch (item) {
    case ContextMenuItem::copy_link:
      return name == "copyLink" || name == "copyLinkAddress";
    case ContextMenuItem::copy_image:
      return name == "copyImage";
    case ContextMenuItem::copy:
      return name == "copy";
    default:
      return false;
  }
}

// Rebuilds the engine's menu in place: the constructor sets the engine's items aside and empties
// the collection, then each add puts one chosen item, or a run of editing items, at the end. It
// lives only while the menu request is handled, so whatever a later click needs is copied or
// shared into the click handlers.
class MenuBuilder {
 public:
  // References to the items are taken before the collection is emptied, so they can be inserted
  // again. Removal runs from the last index down (2, 1, 0 for three items), because removing from
  // the front would shift the indices still to come.
  MenuBuilder(ICoreWebView2Environment9* environment, ICoreWebView2ContextMenuItemCollection* menu,
              std::shared_ptr<ContextMenuActions> actions, std::shared_ptr<bool> alive)
      : environment_(environment), menu_(menu), actions_(std::move(actions)), alive_(std::move(alive)) {
    UINT32 count = 0;
    menu_->get_Count(&count);
    for (UINT32 i = 0; i < count; ++i) {
      Item item;
      LPWSTR raw = nullptr;
      if (SUCCEEDED(menu_->GetValueAtIndex(i, item.out())) && item && SUCCEEDED(item->get_Name(&raw)))
        engine_.emplace_back(take(raw), item);
    }
    while (count-- > 0) menu_->RemoveValueAtIndex(count);
  }

  void add(ContextMenuItem item, const ContextMenuTarget& target) {
    switch (item) {
      case ContextMenuItem::open_link:
        // The link is copied into the action, since the target is gone by the time the user
        // clicks. Without a link no item is added.
        if (target.link) add_own(item, [link = *target.link](ContextMenuActions& a) { a.open_link(link); });
        return;
      case ContextMenuItem::save_image:
        if (target.image) add_own(item, [image = *target.image](ContextMenuActions& a) { a.save_image(image); });
        return;
      case ContextMenuItem::reload:
        add_own(item, [](ContextMenuActions& a) { a.reload(); });
        return;
      case ContextMenuItem::editing:
        // One editing entry from the hook brings in all the matching engine items, in the engine's
        // order.
        for (const auto& [name, kept] : engine_)
          if (is_editing_item(name)) append(item, kept);
        return;
      default:
        // Only the first match is inserted; if the engine offered none for this click, the entry
        // is silently dropped.
        for (const auto& [name, kept] : engine_)
          if (is_engine_item_for(item, name)) return append(item, kept);
    }
  }

 private:
  // Puts a separator before an item whose group differs from the last one's: groups 0, 0, 1 give a
  // single separator, before the third item. As it is called only with an item in hand, the menu
  // neither starts nor ends with a separator. If the separator cannot be made, the item goes in
  // without it.
  void append(ContextMenuItem item, const Item& entry) {
    if (group_ >= 0 && context_menu_group(item) != group_) {
      Item separator;
      if (SUCCEEDED(environment_->CreateContextMenuItem(L"", nullptr, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR,
                                                        separator.out())) &&
          separator)
        insert(separator);
    }
    group_ = context_menu_group(item);
    insert(entry);
  }

  void insert(const Item& entry) {
    UINT32 count = 0;
    // Read afresh each time, so the entry lands after everything inserted so far.
    menu_->get_Count(&count);
    menu_->InsertValueAtIndex(count, entry.get());
  }

  template <class Action>
  void add_own(ContextMenuItem item, Action action) {
    // The item is made before append is called, so a failure leaves neither a gap nor a stray
    // separator.
    Item own;
    const std::wstring label = widen(context_menu_label(item));
    if (FAILED(environment_->CreateContextMenuItem(label.c_str(), nullptr, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND,
                                                   own.out())) ||
        !own)
      return;
    auto selected = ComPtr<ICoreWebView2CustomItemSelectedEventHandler>::adopt(
        ComHandler<ICoreWebView2CustomItemSelectedEventHandler, ICoreWebView2ContextMenuItem*, IUnknown*>::make(
            IID_ICoreWebView2CustomItemSelectedEventHandler,
            [actions = actions_, alive = alive_, action](ICoreWebView2ContextMenuItem*, IUnknown*) {
              // The click comes after the builder has gone, so the handler shares ownership of the
              // actions and the flag, and looks at the flag at the moment of the click.
              if (*alive) action(*actions);
              return S_OK;
            }));
    EventRegistrationToken token{};
    own->add_CustomItemSelected(selected.get(), &token);
    append(item, own);
  }

  // Both pointers are borrowed from show_menu, which holds the objects for longer than the builder
  // lives.
  ICoreWebView2Environment9* environment_;
  ICoreWebView2ContextMenuItemCollection* menu_;
  std::shared_ptr<ContextMenuActions> actions_;
  std::shared_ptr<bool> alive_;
  std::vector<std::pair<std::string, Item>> engine_;  // the engine's items, by name, in its order
  // -1 until the first item is in, which keeps a separator from opening the menu.
  int group_ = -1;
};

// Leaves the request unhandled only when the rebuilt menu has something in it, and the engine then
// shows that menu. No hook, an unreadable target or menu, and an empty choice all end in no menu.
void show_menu(ICoreWebView2Environment9* environment, const WindowBuilder& hooks,
               const std::shared_ptr<ContextMenuActions>& actions, const std::shared_ptr<bool>& alive,
               ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuTarget> hit;
  ComPtr<ICoreWebView2ContextMenuItemCollection> menu;
  std::vector<ContextMenuItem> items;
  if (hooks.on_context_menu && SUCCEEDED(args->get_ContextMenuTarget(hit.out())) && hit &&
      SUCCEEDED(args->get_MenuItems(menu.out())) && menu) {
    const ContextMenuTarget target = target_of(hit.get());
    items = hooks.on_context_menu(target);
    MenuBuilder builder(environment, menu.get(), actions, alive);
    // The order the hook returns is the order of the menu.
    for (ContextMenuItem item : items) builder.add(item, target);
    UINT32 count = 0;
    if (SUCCEEDED(menu->get_Count(&count)) && count > 0) return;
  }
  // Handled with no command chosen: the engine shows no menu at all.
  args->put_Handled(TRUE);
}

}  // namespace

std::wstring save_image_script(const url::Url& image) {
  // Written as a JSON string, the address arrives quoted and escaped, so no character in it can
  // end the script's literal early.
  const std::string href = to_json(JsonValue::of(std::string(image.href())));
  return widen(
      "(function () { var a = document.createElement('a'); a.href = " + href +
      "; a.download = ''; (document.body || document.documentElement).appendChild(a); a.click(); a.remove(); })();");
}

// Hooks the menu request event once for the web view. If the runtime lacks either of the newer
// interfaces, nothing is registered and the engine's own menu stays.
void offer_context_menu(ICoreWebView2* webview, ICoreWebView2Environment* environment, const WindowBuilder& hooks,
                        ContextMenuActions actions, std::shared_ptr<bool> alive) {
  ComPtr<ICoreWebView2_11> webview11;
  ComPtr<ICoreWebView2Environment9> environment9;
  if (FAILED(webview->QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(webview11.out()))) || !webview11 ||
      FAILED(
          environment->QueryInterface(IID_ICoreWebView2Environment9, reinterpret_cast<void**>(environment9.out()))) ||
      !environment9)
    return;
  // Shared, because the request handler and the click handlers of each menu it builds use the same
  // actions.
  auto shared_actions = std::make_shared<ContextMenuActions>(std::move(actions));
  auto handler = ComPtr<ICoreWebView2ContextMenuRequestedEventHandler>::adopt(
      ComHandler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                 ICoreWebView2ContextMenuRequestedEventArgs*>::make(IID_ICoreWebView2ContextMenuRequestedEventHandler,
                                                                    [&hooks, environment9, shared_actions, alive](
                                                                        ICoreWebView2*,
                                                                        ICoreWebView2ContextMenuRequestedEventArgs*
                                                                            args) {
                                                                      // The flag is tested before the hooks are touched,
                                                                      // as they are held only by reference.
                                                                      if (!*alive || args == nullptr) return S_OK;
                                                                      // An exception must not cross the COM callback into
                                                                      // the engine.
                                                                      try {
                                                                        show_menu(environment9.get(), hooks,
                                                                                  shared_actions, alive, args);
                                                                      } catch (...) {
                                                                        args->put_Handled(
                                                                            TRUE);  // no menu rather than the engine's
                                                                      }
                                                                      return S_OK;
                                                                    }));
  EventRegistrationToken token{};
  webview11->add_ContextMenuRequested(handler.get(), &token);
}

}  // namespace tesk::platform::win32
