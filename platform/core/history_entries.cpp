#include "core/history_entries.hpp"

#include <utility>

namespace tesk::platform {

void HistoryEntries::completed(HistoryMove move, std::string shown) {
  switch (move) {
    case HistoryMove::new_document:
      behind_ = std::exchange(showing_, std::move(shown));
      return;
    case HistoryMove::reload:  // the same entry, loaded again
      showing_ = std::move(shown);
      return;
    case HistoryMove::back_or_forward:  // somewhere in the history: what lies behind is not known
    case HistoryMove::unknown:
      behind_.clear();
      showing_ = std::move(shown);
      return;
  }
}

bool HistoryEntries::right_after(std::string_view behind, std::string_view showing) const {
  return !behind_.empty() && behind_ == behind && showing_ == showing;
}

}  // namespace tesk::platform
