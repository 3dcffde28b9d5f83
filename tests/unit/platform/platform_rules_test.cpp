/*
 * Checks the platform's small decision rules: what to do with a navigation, which requests for a
 * new window pass, whether the command line carries a deep link, and which labels a pattern
 * matches. Most are plain functions tested by tables, where each row stands alone and its text
 * names it in a failure. The exception is NewWindowGate, which remembers earlier requests, so the
 * order of the calls in its test is part of what is tested.
 */
#include <gtest/gtest.h>

#include "core/command_line.hpp"
#include "tesk/platform/glob.hpp"
#include "core/navigation_policy.hpp"

namespace tesk::platform {
namespace {

// Each row gives the facts of one navigation or response and the single action expected. No state
// passes between rows, so they can be reordered or added to freely.
TEST(NavigationPolicy, DecidesWhenTheHookMayBeAsked) {
  using S = PolicyStage;
  using A = PolicyAction;
  // Rows set only the facts that matter and leave the others at the defaults of NavigationFacts,
  // so changing a default changes the meaning of many rows. Designated members must follow the
  // order of their declaration. The first row fills them by position and so depends on that order
  // too.
  struct Case {
    const char* what;
    NavigationFacts facts;
    A action;
  };
  using T = TopActivation;
  // A local file is refused even when the shell asked for it. Other targets outside the http
  // family reach the hook when the shell asked, or when a gesture comes with an activation the top
  // document saw; otherwise they are cancelled, unless the engine handles the scheme itself. An
  // http target without the shell's request asks the hook only for targets_top. An unparsable
  // navigation is cancelled, yet an unparsable response proceeds. Of the responses that parse,
  // only the top document's is asked about, and only if not already allowed.
  const Case cases[] = {
      {"unparsable target", {S::navigation, false, true, true, false, true}, A::cancel},
      {"a load the shell asked for", {.requested_by_shell = true}, A::ask_hook},
      {"a link or form of the top document that leads there",
       {.user_gesture = true, .top_activation = T::targets_top}, A::ask_hook},
      {"a mailto: link of the top document", {.http_family = false, .user_gesture = true, .top_activation = T::targets_top},
       A::ask_hook},
      {"a top-document link into a named frame", {.user_gesture = true, .top_activation = T::targets_frame},
       A::proceed},
      {"a top-document click whose script navigates (iframe.src, frames.f.location)",
       {.user_gesture = true, .top_activation = T::other}, A::proceed},
      {"a gesture the top document did not see: a frame's", {.user_gesture = true}, A::proceed},
      {"script or redirect: may be a frame's", {}, A::proceed},
      {"about:blank or data: without a gesture", {.http_family = false, .engine_scheme = true}, A::proceed},
      {"mailto:/tel:/tesk: without a gesture: maybe a frame's",
       {.http_family = false, .engine_scheme = false}, A::cancel},
      {"mailto: clicked inside a frame (sandboxed or not)", {.http_family = false, .user_gesture = true}, A::cancel},
      {"mailto: set by the top document's click handler",
       {.http_family = false, .user_gesture = true, .top_activation = T::other}, A::ask_hook},
      {"mailto: by a top-document link aimed at a frame",
       {.http_family = false, .user_gesture = true, .top_activation = T::targets_frame}, A::ask_hook},
      {"mailto: without a gesture after a top-document click",
       {.http_family = false, .top_activation = T::other}, A::cancel},
      {"mailto: the shell itself asked for", {.http_family = false, .requested_by_shell = true}, A::ask_hook},
      {"mailto: at the top level, with a gesture the top document did not see (a frame's click)",
       {.http_family = false, .user_gesture = true, .top_level_known = true}, A::cancel},
      {"mailto: at the top level, from the top document's own link",
       {.http_family = false, .user_gesture = true, .top_activation = T::targets_top, .top_level_known = true},
       A::ask_hook},
      {"a file dropped on the window: the engine's own navigation, with the gesture",
       {.http_family = false, .engine_scheme = true, .local_file = true, .user_gesture = true, .top_level_known = true},
       A::refuse_file},
      {"a file: link of the top document", {.http_family = false, .engine_scheme = true, .local_file = true,
                                            .user_gesture = true, .top_activation = T::targets_top},
       A::refuse_file},
      {"file: by a script, maybe a frame's", {.http_family = false, .engine_scheme = true, .local_file = true},
       A::refuse_file},
      {"file: the shell itself asked for", {.http_family = false, .engine_scheme = true, .local_file = true,
                                           .requested_by_shell = true},
       A::refuse_file},
      {"the top document's file: response",
       {.stage = S::response, .local_file = true, .main_frame_main_resource = true}, A::refuse_file},
      {"a frame's response", {.stage = S::response, .main_frame_main_resource = false}, A::proceed},
      {"the top document's response", {.stage = S::response, .main_frame_main_resource = true}, A::ask_hook},
      {"top response already allowed",
       {.stage = S::response, .main_frame_main_resource = true, .already_allowed = true},
       A::proceed},
      {"unparsable response", {.stage = S::response, .parsed = false, .main_frame_main_resource = true}, A::proceed},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_navigation_policy(c.facts), c.action) << c.what;
}

// Either flag is enough by itself. With both false the number decides: 2 counts as a gesture,
// while 1 and 0 don't.
TEST(NavigationPolicy, NewWindowGestures) {
  EXPECT_TRUE(is_new_window_gesture(true, false, 1));
  EXPECT_TRUE(is_new_window_gesture(false, true, 1));
  EXPECT_TRUE(is_new_window_gesture(false, false, 2));
  EXPECT_FALSE(is_new_window_gesture(false, false, 1));
  EXPECT_FALSE(is_new_window_gesture(false, false, 0));
}

TEST(NewWindowGate, LetsOneRequestThroughPerInputAndReportsEachBurstOnce) {
  using V = NewWindowGate::Verdict;
  // One gate for the whole test, since each verdict depends on the input count of the calls
  // before. The argument is the number of inputs so far: the first request at a count passes, the
  // second is dropped and reported, further ones are dropped in silence.
  NewWindowGate gate;
  EXPECT_EQ(gate.admit(0), V::pass);  // before any input was counted
  EXPECT_EQ(gate.admit(0), V::drop_and_report);
  EXPECT_EQ(gate.admit(1), V::pass);
  EXPECT_EQ(gate.admit(1), V::drop_and_report);
  // With the two calls above that makes 50 requests for a single input: one passed, one reported
  // and 48 dropped without a word, so a script in a loop can't flood the log.
  for (int i = 0; i < 48; ++i) EXPECT_EQ(gate.admit(1), V::drop);
  // A new count starts a new burst, with its own pass and its own report.
  EXPECT_EQ(gate.admit(2), V::pass);
  EXPECT_EQ(gate.admit(2), V::drop_and_report);
  // The count may jump, here from 2 to 5. The skipped inputs are not saved up; the check only
  // needs the count to differ from the last.
  EXPECT_EQ(gate.admit(5), V::pass);
}

// The link must be the only argument after the program's name. Anything before or after it, even a
// second valid link, makes the whole command line count as having none.
TEST(DeepLinkCommandLine, RecognisesOnlyASoleLinkOfAConfiguredScheme) {
  const std::vector<std::string> schemes = {"tesk"};
  struct Case {
    std::vector<std::string> argv;
    const char* link;  // nullptr: nothing recognised
  };
  // The expected text is the parsed link's, not the argument's: surrounding spaces and line ends
  // are gone, and TESK becomes tesk, while the host OPEN keeps its case. The scheme must match in
  // full, so teskx is not taken for tesk, and the bare word tesk has no colon and is no URL.
  const Case cases[] = {
      {{"tesk-desktop", "tesk://open?path=/watchlist"}, "tesk://open?path=/watchlist"},
      {{"tesk-desktop", "TESK://OPEN?path=/x"}, "tesk://OPEN?path=/x"},
      {{"tesk-desktop"}, nullptr},
      {{"tesk-desktop", "tesk://open?path=/a", "--extra"}, nullptr},
      {{"tesk-desktop", "not a url"}, nullptr},
      {{"tesk-desktop", "https://www.tesk.app/auth"}, nullptr},
      {{"tesk-desktop", "teskx://open"}, nullptr},
      {{"tesk-desktop", "tesk:open?path=/x"}, "tesk:open?path=/x"},
      {{"tesk-desktop", " tesk://nowhere#f\n"}, "tesk://nowhere#f"},
      {{"tesk-desktop", ""}, nullptr},
      {{"tesk-desktop", "--flag", "tesk://open?path=/a"}, nullptr},
      {{"tesk-desktop", "tesk://open?path=/a", "tesk://open?path=/b"}, nullptr},
      {{"tesk-desktop", "/watchlist"}, nullptr},
      {{"tesk-desktop", "tesk"}, nullptr},
  };
  for (const auto& c : cases) {
    auto link = deep_link_from_arguments(c.argv, schemes);
    // Stops the test on a mismatch, so that the comparison below never meets a null c.link. The
    // message uses the last argument, which every row has.
    ASSERT_EQ(link.has_value(), c.link != nullptr) << c.argv.back();
    if (link) {
      EXPECT_EQ(link->href(), c.link);
    }
  }
  // With no scheme configured, even a well-formed link is not recognised.
  EXPECT_FALSE(deep_link_from_arguments(std::vector<std::string>{"x", "tesk://open"}, {}));
}

// A pattern must cover the whole text, and case counts. A star takes any run, also an empty one,
// and a question mark takes exactly one character, so m?in does not match min. In *a*b on xxaxxb
// the stars take xx and xx; xxbxxa fails because it ends in a.
TEST(Glob, MatchesLabels) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},      {"main", "Main", false},   {"main", "main2", false},
      {"main*", "main-2", true},   {"*", "", true},           {"m?in", "main", true},
      {"m?in", "min", false},      {"*a*b", "xxaxxb", true},  {"*a*b", "xxbxxa", false},
      {"\\*", "*", true},          {"\\*", "x", false},
  };
  for (const auto& c : cases) {
    auto glob = Glob::compile(c.pattern);
    // Every pattern in the table is valid, and the glob is dereferenced next, so a failed compile
    // must end the test here.
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob->matches(c.text), c.match) << c.pattern << " ~ " << c.text;
  }
  // In the pattern's own text this is a single backslash at the end, with no character left to
  // escape, so compiling fails instead of matching it literally.
  EXPECT_FALSE(Glob::compile("oops\\"));
}

}  // namespace
}  // namespace tesk::platform
