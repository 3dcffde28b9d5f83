// The window's context menu: the engine's menu is replaced by the items the shell's hook
// picks for what was clicked. The engine's own editing and spelling items are kept where
// the hook asks for them; every other engine item (navigation, new windows, downloads the
// policy would refuse, the inspector) goes.

#include <string>

#include "core/context_menu_labels.hpp"
#include "web_window.hpp"

namespace tesk::platform::gtk {
namespace {

// Works as an allow list: an action not named here, including that of an item without a stock
// action, falls to the default and is not kept by editing_items.
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return true;
    default:
      return false;
  }
}

// A null address and one that does not parse both give nullopt, so callers have a single case to
// handle for "no usable address".
std::optional<url::Url> parse_uri(const char* uri) {
  if (uri == nullptr) return std::nullopt;
  auto parsed = url::Url::parse(uri);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The engine's editing items, in its order, with its separators inside the run only.
std::vector<GObjectPtr<WebKitContextMenuItem>> editing_items(WebKitContextMenu* menu) {
  std::vector<GObjectPtr<WebKitContextMenuItem>> kept;
  bool separator_due = false;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // A separator is only noted here and added once another editing item follows, so none leads
      // or ends the run. Cut, separator, Reload, separator, Paste becomes Cut, separator, Paste.
      separator_due = !kept.empty();
    } else if (is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
      if (separator_due)
        kept.push_back(GObjectPtr<WebKitContextMenuItem>::retain(webkit_context_menu_item_new_separator()));
      separator_due = false;
      // Held by a reference of its own, because on_context_menu empties the engine's menu before
      // it appends these items again.
      kept.push_back(GObjectPtr<WebKitContextMenuItem>::retain(item));
    }
  }
  return kept;
}

// What a menu item needs once it is chosen. The window is held weakly, so a waiting item does not
// keep it alive, and the address is the one that was under the pointer when the menu was built.
struct Activation {
  std::weak_ptr<WebWindow> window;
  ContextMenuItem item;
  std::string uri;
};

}  // namespace

void WebWindow::connect_context_menu() {
  // The handler gets this as a plain pointer, so the window must outlive the view's connection to
  // it.
  g_signal_connect(view_.get(), "context-menu", G_CALLBACK(on_context_menu), this);
}

// Makes a menu item that ends in run_context_item when chosen. The reference from creating the
// action passes to the view's data, and the Activation is deleted together with the signal's
// closure.
WebKitContextMenuItem* WebWindow::context_action_item(ContextMenuItem item, std::string uri) {
  const std::string label(context_menu_label(item));
  // The item's number keeps the names apart, so open_link and save_image in the same menu do not
  // displace each other's action on the view.
  const std::string name = "tesk-context-" + std::to_string(static_cast<int>(item));
  GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
  g_signal_connect_data(
      action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) noexcept {
        const auto* a = static_cast<Activation*>(data);
        try {
          // The lock keeps the window alive for the length of the call. destroyed_ covers the
          // other case, where the object still exists but its window has already been destroyed.
          if (auto window = a->window.lock(); window && !window->destroyed_) window->run_context_item(a->item, a->uri);
        } catch (...) {
        }
      }),
      new Activation{weak_from_this(), item, std::move(uri)},
      [](gpointer data, GClosure*) noexcept { delete static_cast<Activation*>(data); }, GConnectFlags{});
  WebKitContextMenuItem* menu_item =
      webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), nullptr);
  // Kept alive by the view until the next menu replaces it.
  g_object_set_data_full(G_OBJECT(view_.get()), name.c_str(), action, g_object_unref);
  return menu_item;
}

// Carries out the items that are not left to the engine. The address arrives as text and is parsed
// again here; if that fails, the choice does nothing.
void WebWindow::run_context_item(ContextMenuItem item, const std::string& uri) {
  switch (item) {
    case ContextMenuItem::open_link:
      // As a link that asks for a window of its own: the app's pages load here, the rest
      // go to the system's handler.
      if (auto target = parse_uri(uri.c_str()); target && builder_.on_new_window)
        (void)builder_.on_new_window(std::move(*target), WindowFeatures{});
      return;
    case ContextMenuItem::save_image:
      if (auto source = parse_uri(uri.c_str())) {
        // The guard is told of the address before the engine starts the download, and both get the
        // same normalized href. The call returns a download object with a reference for the
        // caller, which is dropped at once as nothing more is done with it.
        guard_.user_download(std::string(source->href()));
        g_object_unref(webkit_web_view_download_uri(view_.get(), std::string(source->href()).c_str()));
      }
      return;
    case ContextMenuItem::reload:
      (void)reload();
      return;
    default:
      return;  // the engine's own actions
  }
}

// For this signal TRUE means no menu is shown and FALSE shows the menu as it now stands. The
// engine's menu object is therefore emptied and refilled in the order the hook returned. Without a
// hook there is no menu at all.
gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  try {
    if (!window->builder_.on_context_menu) return TRUE;
    ContextMenuTarget target;
    // Link and image are tested separately, since an image inside a link is both and the hook then
    // sees both addresses.
    if (webkit_hit_test_result_context_is_link(hit)) target.link = parse_uri(webkit_hit_test_result_get_link_uri(hit));
    if (webkit_hit_test_result_context_is_image(hit))
      target.image = parse_uri(webkit_hit_test_result_get_image_uri(hit));
    target.selection = webkit_hit_test_result_context_is_selection(hit);
    target.editable = webkit_hit_test_result_context_is_editable(hit);
    target.page = window->current_page();  // the engine does not say whether a frame was hit
    const std::vector<ContextMenuItem> items = window->builder_.on_context_menu(target);

    // Has to run before the menu is emptied, as the editing items are collected from it.
    auto editing = editing_items(menu);
    webkit_context_menu_remove_all(menu);
    const std::string link = target.link ? std::string(target.link->href()) : "";
    const std::string image = target.image ? std::string(target.image->href()) : "";
    // -1 stands for "no item yet", which keeps a separator from opening the menu. After that a
    // separator goes in wherever the group changes: groups 0, 0, 1 give one, before the third
    // item.
    int group = -1;
    for (ContextMenuItem item : items) {
      if (group >= 0 && context_menu_group(item) != group)
        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
      group = context_menu_group(item);
      const std::string label(context_menu_label(item));
      switch (item) {
        case ContextMenuItem::open_link:
          webkit_context_menu_append(menu, window->context_action_item(item, link));
          break;
        case ContextMenuItem::copy_link:
          // A stock action leaves the copying to the engine, which knows what was clicked; only
          // the label is replaced.
          webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action_with_label(
                                               WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, label.c_str()));
          break;
        case ContextMenuItem::copy_image:
          webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action_with_label(
                                               WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, label.c_str()));
          break;
        case ContextMenuItem::save_image:
          webkit_context_menu_append(menu, window->context_action_item(item, image));
          break;
        case ContextMenuItem::copy:
          webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action_with_label(
                                               WEBKIT_CONTEXT_MENU_ACTION_COPY, label.c_str()));
          break;
        case ContextMenuItem::editing:
          // This one item stands for the whole run of kept engine items, which may be empty.
          for (auto& kept : editing) webkit_context_menu_append(menu, kept.get());
          break;
        case ContextMenuItem::reload:
          webkit_context_menu_append(menu, window->context_action_item(item, ""));
          break;
      }
    }
    // When nothing was added, TRUE suppresses the menu so that no empty popup opens.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
  } catch (...) {
    return TRUE;  // no menu rather than the engine's
  }
}

}  // namespace tesk::platform::gtk
