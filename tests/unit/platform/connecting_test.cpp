/*
 * Puts PendingLoad through started, ended and the two checks that fall due while a load waits:
 * which sign to show and whether to stop the load. started hands out a number that both checks
 * take back, so a check left over from a replaced load can be told from one about the current
 * load. waits_for_a_server is tested apart from that, as a plain yes or no on an address.
 */
#include "core/connecting.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "tesk/platform/local_content.hpp"

namespace tesk::platform {
namespace {

TEST(PendingLoad, TheSignFitsWhatShowsAndGoesWithTheAnswer) {
  struct Case {
    const char* what;
    bool web_page_shown;
    bool committed_first;
    ConnectingSign sign;
    bool stopped;
  };
  const Case cases[] = {
      {"no page yet: the connecting page", false, false, ConnectingSign::page, true},
      {"over a page: the line", true, false, ConnectingSign::line, true},
      {"an answer in time: nothing", false, true, ConnectingSign::none, false},
  };
  for (const Case& c : cases) {
    PendingLoad pending;
    const unsigned load = pending.started(c.web_page_shown);
    // The number is still the latest here, but its load is over, so both checks must come back
    // negative: none and false.
    if (c.committed_first) pending.ended();
    EXPECT_EQ(pending.sign_due(load), c.sign) << c.what;
    EXPECT_EQ(pending.limit_due(load), c.stopped) << c.what;
  }
}

TEST(PendingLoad, OnlyPagesOfTheWebWaitForAServer) {
  const std::string local(LOCAL_CONTENT_ORIGIN);
  for (const auto& [uri, waits] : std::initializer_list<std::pair<std::string, bool>>{
           {"https://www.tesk.app/auth", true}, {"http://127.0.0.1:47801/auth", true},
           {local + "/", false}, {local + "/not-secure.html?problem=other", false},
           {"about:blank", false}, {"data:text/html,x", false}, {"not a url", false}})
    EXPECT_EQ(waits_for_a_server(uri), waits) << uri;
}

TEST(PendingLoad, ALaterLoadOutdatesTheWaitsOfAnEarlierOne) {
  PendingLoad pending;
  const unsigned first = pending.started(false);
  const unsigned deep_link = pending.started(false);  // replaces it before it answered
  EXPECT_EQ(pending.sign_due(first), ConnectingSign::none);
  EXPECT_FALSE(pending.limit_due(first));
  EXPECT_EQ(pending.sign_due(deep_link), ConnectingSign::page);
  EXPECT_TRUE(pending.limit_due(deep_link));
}

}  // namespace
}  // namespace tesk::platform
