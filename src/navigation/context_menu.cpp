#include "navigation/context_menu.hpp"

#include "navigation/page_classification.hpp"

namespace tesk {
namespace {

using platform::ContextMenuItem;

// A link a user can open or pass on; a script link does nothing outside its page.
bool usable_link(const url::Url& link) { return link.scheme() != "javascript"; }

// Saving fetches the image again, which only a URL of its own can.
bool savable_image(const url::Url& image) { return url::is_http_family(image.scheme()) || image.scheme() == "data"; }

}  // namespace

std::vector<ContextMenuItem> context_menu_for(const platform::ContextMenuTarget& target) {
  std::vector<ContextMenuItem> items;
  if (target.link && usable_link(*target.link)) {
    // Only a web link goes to the browser from here: any frame's link can reach this menu, and
    // another program's scheme is for a click on the link itself to ask about.
    if (url::is_http_family(target.link->scheme())) items.push_back(ContextMenuItem::open_link);
    items.push_back(ContextMenuItem::copy_link);
  }
  if (target.image) {
    items.push_back(ContextMenuItem::copy_image);
    if (savable_image(*target.image)) items.push_back(ContextMenuItem::save_image);
  }
  // A field's own items include Copy.
  if (target.editable)
    items.push_back(ContextMenuItem::editing);
  else if (target.selection)
    items.push_back(ContextMenuItem::copy);
  if (target.page && is_service_url(*target.page)) items.push_back(ContextMenuItem::reload);
  return items;
}

}  // namespace tesk
