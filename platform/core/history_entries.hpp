#pragma once

// What a backend can know of its engine's history without reading it: the entry showing and,
// after a navigation to a new document, the entry just behind it. A backend reports each
// navigation that left a document in its entry (a page, or the blank page of a failed load)
// with the kind its engine gives.

#include <string>
#include <string_view>

namespace tesk::platform {

enum class HistoryMove { new_document, reload, back_or_forward, unknown };

class HistoryEntries {
 public:
  void completed(HistoryMove move, std::string shown);
  // Whether the page showing is `showing` and the entry just behind it is known to be `behind`.
  bool right_after(std::string_view behind, std::string_view showing) const;

 private:
  std::string showing_;
  std::string behind_;  // empty when unknown
};

}  // namespace tesk::platform
