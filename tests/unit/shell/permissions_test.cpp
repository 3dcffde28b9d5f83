/*
 * Checks how a page's permission request is decided and what a denial writes to stderr.
 * decide_permission is run over a table of askers crossed with the permission kinds. The list from
 * notification_origins is then fed back into it, so that the list and the decision cannot drift
 * apart. PermissionHandler remembers earlier requests, so it is driven with one sequence in which
 * the order matters.
 */
#include "navigation/permissions.hpp"

#include <gtest/gtest.h>

#include "tesk/platform/local_content.hpp"
#include "test_support.hpp"

namespace tesk {
namespace {

using platform::PermissionKind;
using platform::PermissionRequest;
using platform::PermissionResponse;
using testing::parse;

// Written out by hand, so a kind added to the enumeration is not tested until it is listed here as
// well.
constexpr PermissionKind ALL_KINDS[] = {
    PermissionKind::notifications,  PermissionKind::geolocation,    PermissionKind::camera,
    PermissionKind::microphone,     PermissionKind::screen_capture, PermissionKind::clipboard_read,
    PermissionKind::pointer_lock,   PermissionKind::midi,           PermissionKind::protected_media,
    PermissionKind::storage_access, PermissionKind::other,
};

struct Asker {
  const char* what;
  const char* url;  // nullptr: the engine did not say
  bool top_document;
  PermissionResponse notifications;  // every other kind is denied to every asker
};

// A named string that outlives the table: the rows keep only its c_str(), and the pointer from a
// temporary would dangle.
const std::string LOCAL_PAGE = std::string(platform::LOCAL_CONTENT_ORIGIN) + "/index.html";

TEST(Permissions, NotificationsOnlyForTheServicesOwnPagesInTheTopDocument) {
  const Asker askers[] = {
      {"the service's alert page, top document", "https://www.tesk.app/alerts", true, PermissionResponse::grant},
      {"an in-app page on the apex host", "https://tesk.app/notifications/3", true, PermissionResponse::grant},
      {"an in-app frame", "https://www.tesk.app/alerts", false, PermissionResponse::deny},
      {"an outside frame", "https://ads.example/frame", false, PermissionResponse::deny},
      {"an outside top-level page", "https://ads.example/", true, PermissionResponse::deny},
      {"a service page that is not the app's", "https://www.tesk.app/pricing", true, PermissionResponse::deny},
      {"the service over plain http", "http://www.tesk.app/alerts", true, PermissionResponse::deny},
      {"the local pages", LOCAL_PAGE.c_str(), true, PermissionResponse::deny},
      {"a local page in a frame", LOCAL_PAGE.c_str(), false, PermissionResponse::deny},
      {"a data: page", "data:text/html,hi", true, PermissionResponse::deny},
      {"an unknown asker", nullptr, false, PermissionResponse::deny},
      {"an unknown asker said to be on top", nullptr, true, PermissionResponse::deny},
  };
  // Twelve askers times eleven kinds make 132 decisions, and just two of them are grants:
  // notifications for the first two rows.
  for (const Asker& asker : askers) {
    for (PermissionKind kind : ALL_KINDS) {
      PermissionRequest request{kind, std::nullopt, asker.top_document};
      // For a nullptr row the requester stays empty, so the decision has to cope without any
      // address to look at.
      if (asker.url) request.requester = parse(asker.url);
      const auto expected = kind == PermissionKind::notifications ? asker.notifications : PermissionResponse::deny;
      EXPECT_EQ(decide_permission(request), expected) << asker.what << ": " << permission_kind_name(kind);
    }
  }
}

TEST(Permissions, TheOriginsAllowedInAdvanceAreTheServicesWhoseAppPagesMayNotify) {
  EXPECT_EQ(notification_origins(), (std::vector<std::string>{"https://www.tesk.app", "https://tesk.app"}));
  for (const std::string& origin : notification_origins())
    EXPECT_EQ(decide_permission({PermissionKind::notifications, parse(origin + "/alerts"), true}),
              PermissionResponse::grant)
        << origin;
}

TEST(Permissions, EachDeniedKindIsReportedOnceWithTheAskersOrigin) {
  // One handler serves the whole sequence because it remembers which kinds it has reported. The
  // second camera request comes from another origin and still prints nothing, so the kind alone
  // decides, not the kind together with the origin.
  PermissionHandler handler;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(handler({PermissionKind::camera, parse("https://ads.example/frame?x=1"), false}), PermissionResponse::deny);
  EXPECT_EQ(handler({PermissionKind::camera, parse("https://other.example/"), false}), PermissionResponse::deny);
  // A grant prints nothing and does not use up the kind's single report: the notifications request
  // denied next still gets its line.
  EXPECT_EQ(handler({PermissionKind::notifications, parse("https://www.tesk.app/alerts"), true}),
            PermissionResponse::grant);
  EXPECT_EQ(handler({PermissionKind::notifications, std::nullopt, false}), PermissionResponse::deny);
  EXPECT_EQ(handler({PermissionKind::other, parse("https://www.tesk.app/alerts"), true}), PermissionResponse::deny);
  // Four denials give three lines. The first names only the asker's origin, with the path and
  // query of "/frame?x=1" left out.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tesk] denied camera to https://ads.example\n"
            "[tesk] denied notifications to an unknown page\n"
            "[tesk] denied an unnamed permission to https://www.tesk.app\n");
}

}  // namespace
}  // namespace tesk
