#include "navigation/context_menu.hpp"

#include <gtest/gtest.h>

#include "tesk/platform/local_content.hpp"
#include "test_support.hpp"

namespace tesk {
namespace {

using platform::ContextMenuItem;
using enum platform::ContextMenuItem;
using testing::parse;

constexpr const char* APP_PAGE = "https://www.tesk.app/dashboard";

TEST(ContextMenu, OffersOnlyWhatFitsTheTarget) {
  const std::string local = std::string(platform::LOCAL_CONTENT_ORIGIN) + "/index.html";
  const char* LOCAL_PAGE = local.c_str();
  struct Case {
    const char* what;
    const char* link;   // nullptr: none
    const char* image;  // nullptr: none
    bool selection;
    bool editable;
    bool in_frame;
    const char* page;  // nullptr: not known
    std::vector<ContextMenuItem> expected;
  };
  const Case cases[] = {
      {"in-app link",
       "https://www.tesk.app/watchlist",
       nullptr,
       false,
       false,
       false,
       APP_PAGE,
       {open_link, copy_link, reload}},
      {"outside link",
       "https://news.example/story",
       nullptr,
       false,
       false,
       false,
       APP_PAGE,
       {open_link, copy_link, reload}},
      {"mail link", "mailto:help@tesk.app", nullptr, false, false, false, APP_PAGE, {copy_link, reload}},
      {"another program's link", "ms-msdt:/id PCWDiagnostic", nullptr, false, false, false, APP_PAGE, {copy_link, reload}},
      {"script link", "javascript:void(0)", nullptr, false, false, false, APP_PAGE, {reload}},
      {"image",
       nullptr,
       "https://www.tesk.app/chart.png",
       false,
       false,
       false,
       APP_PAGE,
       {copy_image, save_image, reload}},
      {"data image",
       nullptr,
       "data:image/png;base64,AAAA",
       false,
       false,
       false,
       APP_PAGE,
       {copy_image, save_image, reload}},
      {"blob image", nullptr, "blob:https://www.tesk.app/1f2e", false, false, false, APP_PAGE, {copy_image, reload}},
      {"linked image",
       "https://www.tesk.app/company/ACME",
       "https://www.tesk.app/logo.png",
       false,
       false,
       false,
       APP_PAGE,
       {open_link, copy_link, copy_image, save_image, reload}},
      {"selection", nullptr, nullptr, true, false, false, APP_PAGE, {copy, reload}},
      {"selected link text",
       "https://news.example/",
       nullptr,
       true,
       false,
       false,
       APP_PAGE,
       {open_link, copy_link, copy, reload}},
      {"editable field", nullptr, nullptr, false, true, false, APP_PAGE, {editing, reload}},
      {"selection in a field", nullptr, nullptr, true, true, false, APP_PAGE, {editing, reload}},
      {"plain page", nullptr, nullptr, false, false, false, APP_PAGE, {reload}},
      {"a service page outside the app",
       nullptr,
       nullptr,
       false,
       false,
       false,
       "https://www.tesk.app/pricing",
       {reload}},
      {"link in a frame",
       "https://news.example/story",
       nullptr,
       false,
       false,
       true,
       APP_PAGE,
       {open_link, copy_link, reload}},
      {"image in a frame",
       nullptr,
       "https://www.tesk.app/chart.png",
       false,
       false,
       true,
       APP_PAGE,
       {copy_image, save_image, reload}},
      {"field in a frame", nullptr, nullptr, false, true, true, APP_PAGE, {editing, reload}},
      {"local page, nothing there", nullptr, nullptr, false, false, false, LOCAL_PAGE, {}},
      {"local page, selection", nullptr, nullptr, true, false, false, LOCAL_PAGE, {copy}},
      {"another site's page", nullptr, nullptr, false, false, false, "https://other.example/", {}},
      {"no page known", nullptr, nullptr, false, false, false, nullptr, {}},
  };
  for (const auto& c : cases) {
    platform::ContextMenuTarget target;
    if (c.link) target.link = parse(c.link);
    if (c.image) target.image = parse(c.image);
    target.selection = c.selection;
    target.editable = c.editable;
    target.in_frame = c.in_frame;
    if (c.page) target.page = parse(c.page);
    EXPECT_EQ(context_menu_for(target), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tesk
