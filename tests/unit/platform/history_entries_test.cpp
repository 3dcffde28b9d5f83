/*
 * Replays short browsing histories into HistoryEntries and asks whether the offline page sits
 * directly after the failed address. completed records each finished move with the address then
 * showing, and right_after answers from that record alone. Where the order of entries cannot be
 * known, the expected answer is false.
 */
#include "core/history_entries.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tesk::platform {
namespace {

constexpr const char* AUTH = "https://www.tesk.app/auth";
constexpr const char* FAILED = "https://www.tesk.app/watchlist";
constexpr const char* OFFLINE = "https://tesk.localhost/";

TEST(HistoryEntries, KnowsTheEntryBehindOnlyAfterANewDocument) {
  using M = HistoryMove;
  struct Case {
    const char* what;
    std::vector<std::pair<M, const char*>> moves;
    bool offline_right_after_failed;
  };
  // A reload keeps the entry and what is known behind it. Any move through history gives up that
  // knowledge, even when it lands on OFFLINE again, because the same address may stand in several
  // places.
  const Case cases[] = {
      {"the offline page after the failed load", {{M::new_document, AUTH}, {M::new_document, FAILED},
                                                  {M::new_document, OFFLINE}}, true},
      {"the failed load was the first", {{M::new_document, FAILED}, {M::new_document, OFFLINE}}, true},
      {"reloaded in between", {{M::new_document, FAILED}, {M::new_document, OFFLINE}, {M::reload, OFFLINE}}, true},
      // An engine that made no entry for the failed load shows the page before it there.
      {"no entry for the failed load", {{M::new_document, AUTH}, {M::new_document, OFFLINE}}, false},
      {"another page in between",
       {{M::new_document, FAILED}, {M::new_document, AUTH}, {M::new_document, OFFLINE}}, false},
      // The same page elsewhere in the history: what lies behind that entry is not known.
      {"reached through history",
       {{M::new_document, FAILED}, {M::new_document, OFFLINE}, {M::back_or_forward, OFFLINE}}, false},
      {"a move of unknown kind", {{M::new_document, FAILED}, {M::unknown, OFFLINE}}, false},
      {"the failed page showing again", {{M::new_document, FAILED}, {M::new_document, OFFLINE},
                                         {M::back_or_forward, FAILED}}, false},
      {"nothing yet", {}, false},
  };
  for (const Case& c : cases) {
    // A new object for each row, as completed builds up state that would otherwise leak into the
    // next row.
    HistoryEntries entries;
    for (const auto& [move, shown] : c.moves) entries.completed(move, shown);
    EXPECT_EQ(entries.right_after(FAILED, OFFLINE), c.offline_right_after_failed) << c.what;
  }
}

}  // namespace
}  // namespace tesk::platform
