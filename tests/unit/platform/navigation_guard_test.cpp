/*
 * Plays the engine's part against a NavigationGuard: tests feed it inputs and click reports, then
 * ask about navigations, responses, downloads and new windows in the order an engine would. The
 * guard weighs each request against what the top document reported, and passes some on to the
 * window's hooks, which here record each call. The verdict alone often does not tell a refusal by
 * a hook from one by the guard, so most tests also compare the recorded calls. The last tests
 * exercise TopActivations, the matching of reports to requests, on its own.
 */
#include "core/navigation_guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hand_off_source.hpp"

namespace tesk::platform {
namespace {

using Kind = NavigationKind;
using Report = ActivationReport;

// A window's hooks that record what they were asked; in-app means "on the service host".
struct Hooks {
  // The lambdas hold this, so a Hooks object must stay in place and outlive its guard. A copy
  // would go on recording into the object it was copied from.
  Hooks() {
    builder.on_navigation = [this](const url::Url& target) {
      asked.push_back(std::string(target.href()));
      // Has to be read inside the hook, as the source is set only for the length of the call.
      sources.push_back(HandOffScope::current());
      // An address such as mailto: has no host, so this hook refuses it. A mailto: that was asked
      // about therefore ends in cancel, just like one that was dropped unasked.
      return target.host() && *target.host() == "app.test";
    };
    builder.on_new_window = [this](url::Url target, WindowFeatures) {
      new_windows.push_back(std::string(target.href()));
      sources.push_back(HandOffScope::current());
      return NewWindowResponse::deny;
    };
    builder.on_download = [this](const DownloadRequest& request) {
      downloads.push_back(request);
      // Saving depends on the guard's finding alone, so the tests can read the result of
      // download_started as the guard's view of who clicked.
      return request.top_document_gesture ? DownloadResponse::save : DownloadResponse::cancel;
    };
  }
  WindowBuilder builder;
  std::vector<std::string> asked;
  std::vector<std::string> new_windows;
  std::vector<DownloadRequest> downloads;
  std::vector<HandOffSource> sources;  // where each hook call's request came from
};

// The address must parse, since the result is dereferenced unchecked. With top false the link is
// aimed at a frame, not at the top document.
Report link_report(std::string_view href, bool top = true) {
  return Report{Report::Kind::link, *url::Url::parse(href), top};
}

constexpr auto PROCEED = NavigationVerdict::proceed;
constexpr auto CANCEL = NavigationVerdict::cancel;
constexpr auto AWAIT = NavigationVerdict::await_report;

TEST(NavigationGuard, DecidesTopDocumentLinksBeforeAnyRequestAndFramesAtTheirResponse) {
  struct Case {
    const char* what;
    std::optional<Report> report;  // what the top document reported for the click
    NavigationRequest request;
    NavigationVerdict verdict;
    std::vector<std::string> asked;
  };
  // The last column is what the hook was asked. PROCEED with an empty list means the guard put the
  // decision off to the response, and CANCEL with an empty list means it refused on its own
  // without troubling the application.
  const std::vector<Case> cases = {
      {"top link, in-app", link_report("https://app.test/news"),
       {.uri = "https://app.test/news", .kind = Kind::link, .user_gesture = true}, PROCEED, {"https://app.test/news"}},
      {"top link, outside: refused before a request leaves", link_report("https://other.test/"),
       {.uri = "https://other.test/", .kind = Kind::link, .user_gesture = true}, CANCEL, {"https://other.test/"}},
      {"a frame's link (nothing reported): judged at the response", std::nullopt,
       {.uri = "https://other.test/", .kind = Kind::link, .user_gesture = true}, PROCEED, {}},
      {"a link aimed at a frame: judged at the response", link_report("https://other.test/", false),
       {.uri = "https://other.test/", .kind = Kind::link, .user_gesture = true}, PROCEED, {}},
      {"mailto from the top document's gesture", link_report("mailto:a@b.test"),
       {.uri = "mailto:a@b.test", .kind = Kind::link, .user_gesture = true}, CANCEL, {"mailto:a@b.test"}},
      {"mailto without a gesture is dropped unasked", std::nullopt, {.uri = "mailto:a@b.test"}, CANCEL, {}},
      {"a target that does not parse", std::nullopt, {.uri = "http://[::1", .user_gesture = true}, CANCEL, {}},
      {"the top-level load redirected elsewhere: refused before the request",
       std::nullopt, {.uri = "https://other.test/login", .top_level_redirect = true}, CANCEL,
       {"https://other.test/login"}},
      {"the top-level load redirected in-app", std::nullopt,
       {.uri = "https://app.test/auth", .top_level_redirect = true}, PROCEED, {"https://app.test/auth"}},
      {"an engine that reports top-level navigations only asks for every web URL", std::nullopt,
       {.uri = "https://other.test/", .top_level_known = true}, CANCEL, {"https://other.test/"}},
      {"top-level mailto from a gesture the top document did not report: dropped unasked", std::nullopt,
       {.uri = "mailto:a@b.test", .user_gesture = true, .top_level_known = true}, CANCEL, {}},
      {"top-level mailto from the top document's link", link_report("mailto:a@b.test"),
       {.uri = "mailto:a@b.test", .user_gesture = true, .top_level_known = true}, CANCEL, {"mailto:a@b.test"}},
      {"a file dropped on the window: refused unasked", std::nullopt,
       {.uri = "file:///C:/Users/u/Downloads/setup.exe", .user_gesture = true, .top_level_known = true}, CANCEL, {}},
      {"a file: link the top document reported: refused unasked", link_report("file:///etc/passwd"),
       {.uri = "file:///etc/passwd", .kind = Kind::link, .user_gesture = true}, CANCEL, {}},
  };
  for (const Case& c : cases) {
    Hooks hooks;
    NavigationGuard guard(hooks.builder);
    // The input is noted in every row, and before the report, because a report answers the latest
    // input. A row without a report thus stands for a press that the top document never accounted
    // for, not for no press at all.
    guard.activations().input();
    if (c.report) guard.activations().reported(*c.report);
    EXPECT_EQ(guard.at_navigation(c.request), c.verdict) << c.what;
    EXPECT_EQ(hooks.asked, c.asked) << c.what;
  }
}

TEST(NavigationGuard, ATopLevelReportAccountsForOneGestureNavigationOnly) {
  Hooks hooks;
  NavigationGuard guard(hooks.builder);
  guard.activations().input();
  guard.activations().reported(Report{});  // a click on something that is not a link
  const NavigationRequest mailto{.uri = "mailto:a@b.test", .user_gesture = true, .top_level_known = true};
  // This first request uses up the report and reaches the hook, which refuses it. The second gets
  // the same verdict without a call, so only the single entry in asked shows the difference.
  EXPECT_EQ(guard.at_navigation(mailto), CANCEL);
  // No input the top document saw since: a frame's click setting top.location.
  EXPECT_EQ(guard.at_navigation(mailto), CANCEL);
  EXPECT_EQ(hooks.asked, std::vector<std::string>{"mailto:a@b.test"});
}

TEST(NavigationGuard, AwaitsTheReportOnlyWhereItAloneCouldLetANavigationThrough) {
  struct Case {
    const char* what;
    NavigationRequest request;  // asked while the report may still come
    std::optional<Report> late;  // the report that came afterwards
    NavigationVerdict first, then;
    std::vector<std::string> asked;
  };
  // Takes the request by value, so top_mailto and link_mailto keep their flag unset and can be
  // used in several rows.
  const auto late = [](NavigationRequest r) {
    r.report_may_follow = true;
    return r;
  };
  const NavigationRequest top_mailto{.uri = "mailto:a@b.test", .user_gesture = true, .top_level_known = true};
  const NavigationRequest link_mailto{.uri = "mailto:a@b.test", .kind = Kind::link, .user_gesture = true};
  const std::vector<Case> cases = {
      {"top-level mailto, the top document's click reported late", late(top_mailto), Report{}, AWAIT, CANCEL,
       {"mailto:a@b.test"}},
      {"top-level mailto, the top document's link reported late", late(top_mailto), link_report("mailto:a@b.test"),
       AWAIT, CANCEL, {"mailto:a@b.test"}},
      {"top-level mailto, no report ever (a frame's click)", late(top_mailto), std::nullopt, AWAIT, CANCEL, {}},
      {"mailto link, reported late", late(link_mailto), link_report("mailto:a@b.test"), AWAIT, CANCEL,
       {"mailto:a@b.test"}},
      {"no gesture: nothing to wait for", late({.uri = "tel:+1555", .top_level_known = true}), Report{}, CANCEL,
       CANCEL, {}},
      {"a web URL is decided at once", late({.uri = "https://other.test/", .user_gesture = true,
                                             .top_level_known = true}),
       Report{}, CANCEL, CANCEL, {"https://other.test/", "https://other.test/"}},
      {"a dropped file is refused at once", late({.uri = "file:///C:/setup.exe", .user_gesture = true,
                                                  .top_level_known = true}),
       Report{}, CANCEL, CANCEL, {}},
  };
  for (const Case& c : cases) {
    Hooks hooks;
    NavigationGuard guard(hooks.builder);
    // Asked before any input or report has arrived, which is the moment an engine has to choose
    // between deciding and waiting.
    EXPECT_EQ(guard.at_navigation(c.request), c.first) << c.what;
    if (c.late) {
      guard.activations().input();
      guard.activations().reported(*c.late);
    }
    NavigationRequest again = c.request;
    // With the flag cleared there is nothing left to wait for, so the second answer has to be
    // final. When no report came, that means cancel with the hook not asked.
    again.report_may_follow = false;
    EXPECT_EQ(guard.at_navigation(again), c.then) << c.what;
    // Asking again is not free of effects: the web address is decided both times and so appears
    // twice, while a mailto: that was first put off appears at most once.
    EXPECT_EQ(hooks.asked, c.asked) << c.what;
  }
}

TEST(NavigationGuard, AwaitsTheReportOnlyForDownloadsNothingElseAccountsFor) {
  Hooks hooks;
  NavigationGuard guard(hooks.builder);
  const std::string file = "https://app.test/export.csv";
  // Nothing is known yet, neither a click nor a wish of the user, so a report could still change
  // the outcome.
  EXPECT_TRUE(guard.download_awaits_report(file));
  guard.activations().input();
  guard.activations().reported(link_report(file));
  EXPECT_FALSE(guard.download_awaits_report(file));  // the click on that very link is in already
  EXPECT_TRUE(guard.download_awaits_report("https://app.test/other.csv"));
  // The user's own request to the window accounts for this address, so no click report is needed
  // and none is waited for.
  guard.user_download("https://app.test/chart.png");
  EXPECT_FALSE(guard.download_awaits_report("https://app.test/chart.png"));
  guard.activations().input();
  guard.activations().reported(link_report(file));
  (void)guard.at_navigation({.uri = file, .kind = Kind::link, .user_gesture = true});
  // The navigation has used up the report by now, but the guard still remembers that the click led
  // to this address, so the download that follows needs no further wait.
  EXPECT_FALSE(guard.download_awaits_report(file));
  EXPECT_FALSE(guard.download_awaits_report("not a url"));
}

TEST(NavigationGuard, AsksOnceForANavigationAllowedBeforeItsResponse) {
  Hooks hooks;
  NavigationGuard guard(hooks.builder);
  // Marks the load as the application's own. The hook is still asked about it, but once: the
  // allowed navigation is remembered and its response passes without a second call.
  guard.shell_requested("https://app.test/auth");
  EXPECT_EQ(guard.at_navigation({.uri = "https://app.test/auth"}), PROCEED);
  EXPECT_EQ(guard.at_response({.uri = "https://app.test/auth", .main_frame_main_resource = true}),
            ResponseVerdict::proceed);
  // A script navigation of the top document is only known at its response.
  EXPECT_EQ(guard.at_navigation({.uri = "https://other.test/"}), PROCEED);
  EXPECT_EQ(guard.at_response({.uri = "https://other.test/", .main_frame_main_resource = true}),
            ResponseVerdict::cancel);
  // A frame's response is the frame's.
  EXPECT_EQ(guard.at_response({.uri = "https://ads.test/", .main_frame_main_resource = false}),
            ResponseVerdict::proceed);
  // Two entries for five calls. The first address was asked about at its navigation, the second
  // only at its response, and the frame's response not at all.
  EXPECT_EQ(hooks.asked, (std::vector<std::string>{"https://app.test/auth", "https://other.test/"}));
}

TEST(NavigationGuard, MatchesDownloadsToTheTopDocumentsGesture) {
  struct Case {
    const char* what;
    bool top_click;             // the top document reported the click on this link
    bool main_frame;            // the attachment is the top document's response
    ResponseVerdict verdict;
  };
  // All three rows send the same navigation with user_gesture set, so the engine's flag cannot be
  // what decides. Only the top document's report leads to a download, and being the main frame's
  // response does not make up for a missing one.
  const std::vector<Case> cases = {
      {"the top document's export link", true, true, ResponseVerdict::download},
      {"a frame's attachment", false, false, ResponseVerdict::cancel},
      {"an attachment the top document loads without the user", false, true, ResponseVerdict::cancel},
  };
  for (const Case& c : cases) {
    Hooks hooks;
    NavigationGuard guard(hooks.builder);
    const std::string file = "https://app.test/export.csv";
    guard.activations().input();
    if (c.top_click) guard.activations().reported(link_report(file));
    (void)guard.at_navigation({.uri = file, .kind = Kind::link, .user_gesture = true});
    EXPECT_EQ(guard.at_response({.uri = file, .main_frame_main_resource = c.main_frame, .attachment = true}),
              c.verdict)
        << c.what;
    // The engine then starts the download it was told to: saved only when accepted.
    EXPECT_EQ(guard.download_started(file, std::nullopt), c.verdict == ResponseVerdict::download) << c.what;
  }
}

TEST(NavigationGuard, SavesADownloadAttributeLinkOnlyForTheTopDocumentsClick) {
  Hooks hooks;
  NavigationGuard guard(hooks.builder);
  guard.activations().input();
  guard.activations().reported(link_report("https://app.test/report.pdf"));
  (void)guard.at_navigation({.uri = "https://app.test/report.pdf", .kind = Kind::link, .user_gesture = true});
  // No response is reported in between: a link with a download attribute goes from its navigation
  // straight to the download, and the click has to carry over that step.
  EXPECT_TRUE(guard.download_started("https://app.test/report.pdf", std::nullopt));
  // Used up: the same URL started again by a script is a frame's as far as anyone knows.
  EXPECT_FALSE(guard.download_started("https://app.test/report.pdf", std::nullopt));
  EXPECT_FALSE(guard.download_started("not a url", std::nullopt));
  // Three downloads were started but two reached the hook, because the address that does not parse
  // is refused before it.
  ASSERT_EQ(hooks.downloads.size(), 2u);
  EXPECT_TRUE(hooks.downloads[0].top_document_gesture);
  EXPECT_TRUE(hooks.downloads[1].from_frame);
}

TEST(NavigationGuard, SavesADownloadAttributeLinkStartedWithNoNavigationOnlyForTheTopDocumentsClick) {
  struct Case {
    const char* what;
    std::optional<Report> report;
    bool saved;
  };
  // Here the engine announces no navigation, so the guard must match the download with the report
  // directly. The address has to agree: a click on other.pdf does not vouch for report.pdf.
  const std::vector<Case> cases = {
      {"the top document's click on that link", link_report("https://app.test/report.pdf"), true},
      {"the top document's click on another link", link_report("https://app.test/other.pdf"), false},
      {"a click the top document did not report: a frame's", std::nullopt, false},
      {"the top document's click on something else", Report{}, false},
  };
  for (const Case& c : cases) {
    Hooks hooks;
    NavigationGuard guard(hooks.builder);
    guard.activations().input();
    if (c.report) guard.activations().reported(*c.report);
    EXPECT_EQ(guard.download_started("https://app.test/report.pdf", std::nullopt), c.saved) << c.what;
    // Used up either way: started again, it has no click behind it.
    EXPECT_FALSE(guard.download_started("https://app.test/report.pdf", std::nullopt)) << c.what;
  }
}

TEST(NavigationGuard, SavesWhatTheUserAskedTheWindowToSaveOnce) {
  Hooks hooks;
  NavigationGuard guard(hooks.builder);
  // No input or report is given in this test. The request made through the window counts as the
  // user's gesture by itself, for one download of that address.
  guard.user_download("https://app.test/chart.png");
  EXPECT_TRUE(guard.download_started("https://app.test/chart.png", std::nullopt));
  // Used up: a page starting the same download again has no gesture behind it.
  EXPECT_FALSE(guard.download_started("https://app.test/chart.png", std::nullopt));
  ASSERT_EQ(hooks.downloads.size(), 2u);
  EXPECT_TRUE(hooks.downloads[0].top_document_gesture);
  EXPECT_FALSE(hooks.downloads[0].from_frame);
  EXPECT_FALSE(hooks.downloads[1].top_document_gesture);
}

TEST(NavigationGuard, LetsOneNewWindowThroughPerInput) {
  Hooks hooks;
  NavigationGuard guard(hooks.builder);
  guard.activations().input();
  // One press pays for one window, so only number 0 of the fifty reaches the hook and the other 49
  // are dropped without a call.
  for (int i = 0; i < 50; ++i) guard.new_window_requested("https://other.test/" + std::to_string(i));
  guard.activations().input();
  guard.new_window_requested("");  // an empty URL is about:blank
  // A modified click on a link asks for a new window instead of navigating.
  guard.activations().input();
  // With new_window_gesture set the request is handed to the new window hook and the navigation
  // itself is cancelled. That is why asked stays empty although at_navigation was called.
  EXPECT_EQ(guard.at_navigation({.uri = "https://other.test/x", .kind = Kind::link, .user_gesture = true,
                                 .new_window_gesture = true}),
            CANCEL);
  EXPECT_EQ(hooks.new_windows,
            (std::vector<std::string>{"https://other.test/0", "about:blank", "https://other.test/x"}));
  EXPECT_TRUE(hooks.asked.empty());
}

// What the hooks hand on is judged by where its request came from, which the guard knows and
// the hooks are told for the length of the call.
TEST(NavigationGuard, TellsTheHooksWhereEachRequestCameFrom) {
  using enum HandOffSource;
  // Each row holds two expectations, as the same click can be judged differently by the way its
  // request arrives, as a navigation or as a new window.
  struct Case {
    const char* name;
    std::optional<Report> report;
    bool gesture;
    std::optional<HandOffSource> frame;  // for a new window: the engine named the source frame
    HandOffSource navigation;
    HandOffSource new_window;
  };
  // The form row shows the difference: its navigation is matched to the form and counts as
  // top_link, while a new window to the same address gives top_other. In the last row the frame
  // named by the engine outweighs a matching report from the top document.
  const Case cases[] = {
      {"the top document's link", link_report("ssh://host.test/"), true, std::nullopt, top_link, top_link},
      {"a form", Report{Report::Kind::form, *url::Url::parse("ssh://host.test/"), true}, true, std::nullopt, top_link,
       top_other},
      {"a button of the top document", Report{}, true, std::nullopt, top_other, top_other},
      {"another link of the top document", link_report("https://app.test/x"), true, std::nullopt, top_other,
       top_other},
      {"a frame's click", std::nullopt, true, std::nullopt, foreign_frame, foreign_frame},
      {"no input", std::nullopt, false, std::nullopt, no_gesture, foreign_frame},
      {"a named frame of the service", link_report("ssh://host.test/"), true, service_frame, top_link,
       service_frame},
  };
  for (const Case& c : cases) {
    for (const bool new_window : {false, true}) {
      // Hooks and guard are made anew for each half, since the first request would use up the
      // input and the report that the second one needs.
      Hooks hooks;
      NavigationGuard guard(hooks.builder);
      guard.activations().input();
      if (c.report) guard.activations().reported(*c.report);
      if (new_window) {
        guard.new_window_requested("ssh://host.test/", c.frame);
      } else {
        // Only new_window_requested takes a source frame, so as a navigation this row would just
        // repeat the first one.
        if (c.frame) continue;
        // The engine's kind has to agree with the report for a match, so the form row navigates as
        // a form. Rows without a report go as links.
        const auto kind = c.report && c.report->kind == Report::Kind::form ? Kind::form : Kind::link;
        guard.at_navigation({.uri = "ssh://host.test/", .kind = kind, .user_gesture = c.gesture});
      }
      const HandOffSource expected = new_window ? c.new_window : c.navigation;
      // A gesture the top document does not account for never reaches the navigation hook.
      if (!new_window && (expected == foreign_frame || expected == no_gesture)) {
        // Both sources look the same here, as the hook is never reached. Only the new window half
        // shows which value the guard settled on.
        EXPECT_TRUE(hooks.sources.empty()) << c.name;
        continue;
      }
      EXPECT_EQ(hooks.sources, std::vector<HandOffSource>{expected}) << c.name << (new_window ? " (new window)" : "");
    }
  }
  // Outside a hook the request is the application's own.
  EXPECT_EQ(HandOffScope::current(), shell);
}

// The answer depends on the address alone, so no guard is built. Not being a web address is not
// enough to cause a wait: the ms-msdt: address is decided without a report, while mailto: and a
// made-up scheme wait for one.
TEST(NavigationGuard, WaitsForTheReportOnlyForNewWindowsItDecides) {
  EXPECT_FALSE(NavigationGuard::new_window_awaits_report("https://other.test/"));
  EXPECT_FALSE(NavigationGuard::new_window_awaits_report("ms-msdt:/id x"));
  EXPECT_FALSE(NavigationGuard::new_window_awaits_report("not a url"));
  EXPECT_TRUE(NavigationGuard::new_window_awaits_report("mailto:a@b.test"));
  EXPECT_TRUE(NavigationGuard::new_window_awaits_report("x-made-up:thing"));
}

TEST(TopActivations, MatchesLinksAndFormsByWhereTheyLead) {
  struct Case {
    const char* what;
    std::string report;  // the activation script's JSON
    int inputs_after;    // presses after the report, before the navigation
    Kind kind;
    const char* target;
    TopActivation expected;
  };
  // Links are matched by address, forms by address without the query, since a GET form writes its
  // own: s?old=1 matches s?q=2. The kind must agree too, except that an unknown kind fits either.
  // What matches neither counts as other while the report belongs to the latest input, and as none
  // once a newer press has come.
  const std::vector<Case> cases = {
      {"link to the top", R"({"kind":"link","url":"https://a.test/x","top":true})", 0, Kind::link,
       "https://a.test/x", TopActivation::targets_top},
      {"link still matched after a quick second press",
       R"({"kind":"link","url":"https://a.test/x","top":true})", 1, Kind::link, "https://a.test/x",
       TopActivation::targets_top},
      {"link aimed at a frame", R"({"kind":"link","url":"https://a.test/x","top":false})", 0, Kind::link,
       "https://a.test/x", TopActivation::targets_frame},
      {"GET form: the query is the form's own", R"({"kind":"form","url":"https://a.test/s?old=1","top":true})", 0,
       Kind::form, "https://a.test/s?q=2", TopActivation::targets_top},
      {"another URL for the latest input", R"({"kind":"link","url":"https://a.test/x","top":true})", 0,
       Kind::other, "https://b.test/", TopActivation::other},
      {"another URL after a newer press: a frame's", R"({"kind":"other"})", 1, Kind::other, "https://b.test/",
       TopActivation::none},
      {"an unreadable report counts as some activation", "not json", 0, Kind::other, "https://b.test/",
       TopActivation::other},
      {"a script's navigation is not the link's", R"({"kind":"link","url":"ssh://a.test/","top":true})", 0,
       Kind::other, "ssh://a.test/", TopActivation::other},
      {"an engine that names no kind: the link", R"({"kind":"link","url":"ssh://a.test/","top":true})", 0,
       Kind::unknown, "ssh://a.test/", TopActivation::targets_top},
      {"an engine that names no kind: the form", R"({"kind":"form","url":"https://a.test/s","top":true})", 0,
       Kind::unknown, "https://a.test/s?q=1", TopActivation::targets_top},
  };
  for (const Case& c : cases) {
    TopActivations activations;
    activations.input();
    activations.reported(parse_activation_report(c.report));
    // These presses have no report of their own. They show that a link already reported can still
    // be matched, while a report of kind other is outdated by them.
    for (int i = 0; i < c.inputs_after; ++i) activations.input();
    EXPECT_EQ(activations.match(c.kind, *url::Url::parse(c.target)), c.expected) << c.what;
  }
}

TEST(TopActivations, WithoutAReportEveryGestureIsAFramesAndAMatchIsUsedOnce) {
  TopActivations activations;
  activations.input();
  EXPECT_EQ(activations.match(Kind::link, *url::Url::parse("https://a.test/")), TopActivation::none);
  // Comes without a new input, so it still belongs to the press above. The failed match before it
  // did not use that press up, and the same request now succeeds.
  activations.reported(parse_activation_report(R"({"kind":"link","url":"https://a.test/","top":true})"));
  EXPECT_EQ(activations.match(Kind::link, *url::Url::parse("https://a.test/")), TopActivation::targets_top);
  // The new press has no report, and the earlier link was spent by its match, so it cannot be
  // claimed again.
  activations.input();
  EXPECT_EQ(activations.match(Kind::link, *url::Url::parse("https://a.test/")), TopActivation::none);
}

}  // namespace
}  // namespace tesk::platform
