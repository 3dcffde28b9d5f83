/*
 * Checks which links from a page may leave for another program, first as bare rules and then
 * through the opener that applies them. The policy tests call decide_hand_off and frame_source
 * directly; the others build a Checked, where a FakeSystem sits behind checked_opener and records
 * what gets through. A URL goes in under a HandOffScope naming its source and ends as an opened
 * URL, a question, a line on stderr or a failure callback. A question stays pending until the test
 * calls its stored answer, so the order of opens and answers matters.
 */
#include "core/opener_check.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/hand_off_source.hpp"

namespace tesk::platform {
namespace {

using enum HandOffSource;
using enum HandOffAction;

TEST(HandOffPolicy, DecidesBySchemeAndWhereTheRequestCameFrom) {
  // Columns: shell, top_link, top_other, service_frame, foreign_frame, no_gesture.
  struct Case {
    const char* scheme;
    HandOffAction by_source[6];
  };
  // Four patterns cover the table. Web links open from any source, even without a gesture; mailto,
  // tel and tesk stop at a foreign frame or a missing gesture; ssh and unknown schemes such as
  // x-made-up ask, and only for the shell or a clicked top link; the last group is refused even
  // for the shell. The scheme "c" is what a drive path like c:\dir looks like when read as a URL.
  const Case cases[] = {
      {"https", {open, open, open, open, open, open}},
      {"http", {open, open, open, open, open, open}},
      {"mailto", {open, open, open, open, refuse, refuse}},
      {"tel", {open, open, open, open, refuse, refuse}},
      {"tesk", {open, open, open, open, refuse, refuse}},
      {"ssh", {ask, ask, refuse, refuse, refuse, refuse}},
      {"webcal", {ask, ask, refuse, refuse, refuse, refuse}},
      {"x-made-up", {ask, ask, refuse, refuse, refuse, refuse}},
      {"ms-settings", {ask, ask, refuse, refuse, refuse, refuse}},
      {"ms-msdt", {refuse, refuse, refuse, refuse, refuse, refuse}},
      {"search-ms", {refuse, refuse, refuse, refuse, refuse, refuse}},
      {"ms-officecmd", {refuse, refuse, refuse, refuse, refuse, refuse}},
      {"shell", {refuse, refuse, refuse, refuse, refuse, refuse}},
      {"vbscript", {refuse, refuse, refuse, refuse, refuse, refuse}},
      {"ms-appinstaller", {refuse, refuse, refuse, refuse, refuse, refuse}},
      {"file", {refuse, refuse, refuse, refuse, refuse, refuse}},
      {"c", {refuse, refuse, refuse, refuse, refuse, refuse}},
  };
  // The order has to match the by_source columns, because one index reads both arrays.
  const HandOffSource sources[] = {shell, top_link, top_other, service_frame, foreign_frame, no_gesture};
  for (const Case& c : cases)
    for (int i = 0; i < 6; ++i) {
      const HandOffDecision decision = decide_hand_off(c.scheme, sources[i]);
      EXPECT_EQ(decision.action, c.by_source[i]) << c.scheme << " from source " << i;
      // A reason is present exactly when the action is refuse, so open and ask must both leave why
      // empty.
      EXPECT_EQ(decision.action == refuse, !decision.why.empty()) << c.scheme << " from source " << i;
    }
}

TEST(HandOffPolicy, AFrameIsTheServicesOnlyWhenItSharesTheTopDocumentsOrigin) {
  struct Case {
    const char* frame;
    const char* top;
    HandOffSource source;
  };
  // Scheme, host and port must all agree. The second row differs in host alone, the third in port
  // and the fourth in scheme. The data: row pairs two identical strings and still gives
  // foreign_frame, because an opaque origin matches nothing, so comparing the text of the URLs
  // would not be enough.
  const Case cases[] = {
      {"https://www.tesk.app/widget", "https://www.tesk.app/news", service_frame},
      {"https://tesk.app/widget", "https://www.tesk.app/news", foreign_frame},
      {"https://www.tesk.app:8443/widget", "https://www.tesk.app/news", foreign_frame},
      {"http://www.tesk.app/widget", "https://www.tesk.app/news", foreign_frame},
      {"https://charts.example/embed", "https://www.tesk.app/news", foreign_frame},
      {"about:blank", "https://www.tesk.app/news", foreign_frame},  // an opaque origin
      {"data:text/html,x", "data:text/html,x", foreign_frame},
      {"", "https://www.tesk.app/news", foreign_frame},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_source(c.frame, c.top), c.source) << c.frame;
}

// The system's side: records what it is asked to open and the questions put, answering them
// when the test says.
struct FakeSystem final : SystemOpener {
  // The URL is recorded before the failure is reported, so a launch that fails still counts as
  // handed on. The failure callback runs before this returns.
  void open(std::string url, BrowserOpener::Failed failed) override {
    opened.push_back(url);
    if (launch_error && failed) failed(Error{*launch_error});
  }
  // A scheme missing from the map gives nullopt, which is how x-nobody-handles ends in "no program
  // on this computer opens it".
  std::optional<std::string> program_for(std::string_view scheme) override {
    const auto it = programs.find(std::string(scheme));
    if (it == programs.end()) return std::nullopt;
    return it->second;
  }
  // Stores the answer instead of calling it, which leaves the question open for as long as the
  // test needs. Both vectors grow together, so answers[i] belongs to questions[i].
  void ask(const OpenQuestion& question, std::function<void(bool)> answer) override {
    questions.push_back(question);
    answers.push_back(std::move(answer));
  }
  std::vector<std::string> opened;
  std::vector<OpenQuestion> questions;
  std::vector<std::function<void(bool)>> answers;
  std::map<std::string, std::string> programs{{"ssh", "Terminal"}, {"webcal", "Calendar"}};
  std::optional<std::string> launch_error;
};

struct Checked {
  Checked() {
    auto owned = std::make_unique<FakeSystem>();
    // The raw pointer is taken before ownership moves into the opener. It stays valid as long as
    // the opener lives, so a test must not reset opener and then read system.
    system = owned.get();
    opener = checked_opener(std::move(owned));
  }
  // Opens the URL as if asked from `source`; returns the diagnostic lines and failures.
  std::string open(const std::string& url, HandOffSource source) {
    // The source holds only until this function returns. Answers are called by the tests after
    // that, so opening on a late answer happens outside the scope.
    const HandOffScope scope(source);
    ::testing::internal::CaptureStderr();
    opener->open_url(url, [this](const Error& error) { failures.push_back(error.message); });
    // Ends the capture begun above. GoogleTest permits one stderr capture at a time, so the two
    // calls have to stay paired.
    return ::testing::internal::GetCapturedStderr();
  }
  FakeSystem* system;
  std::unique_ptr<BrowserOpener> opener;
  std::vector<std::string> failures;
};

TEST(OpenerCheck, HandsOnAsksOrRefusesWithOneLineThatNamesOnlyTheScheme) {
  struct Case {
    const char* url;
    HandOffSource source;
    bool opened;
    bool asked;
    // The exact stderr output, where an empty string means nothing may be written. The scheme
    // appears in lower case even for SEARCH-MS, and nothing after the colon is repeated.
    const char* line;
  };
  const Case cases[] = {
      {"https://example.com/a?b#c", foreign_frame, true, false, ""},
      {"mailto:someone@example.com", top_other, true, false, ""},
      {"tel:+15550100", top_link, true, false, ""},
      {"tesk://open?path=/news", top_link, true, false, ""},
      {"ssh://host.example/", top_link, false, true, ""},
      {"ssh://host.example/", top_other, false, false,
       "[tesk] did not open a ssh: link: only a click on the link itself in the page may open it\n"},
      {"mailto:x@example.com", foreign_frame, false, false,
       "[tesk] did not open a mailto: link: a frame of another site may only open web links\n"},
      {"ms-msdt:/id PCWDiagnostic /skip force /param \"IT_BrowseForFile=x\"", top_link, false, false,
       "[tesk] did not open a ms-msdt: link: no page may start the program for this scheme\n"},
      {"SEARCH-MS:query=x&crumb=location:\\\\attacker\\share", top_link, false, false,
       "[tesk] did not open a search-ms: link: no page may start the program for this scheme\n"},
      {"x-nobody-handles:thing", top_link, false, false,
       "[tesk] did not open a x-nobody-handles: link: no program on this computer opens it\n"},
  };
  for (const Case& c : cases) {
    // A fresh opener for each row, since the question left unanswered by the ssh row would make
    // later links be refused as waiting.
    Checked checked;
    EXPECT_EQ(checked.open(c.url, c.source), c.line) << c.url;
    EXPECT_EQ(checked.system->opened.size(), c.opened ? 1u : 0u) << c.url;
    EXPECT_EQ(checked.system->questions.size(), c.asked ? 1u : 0u) << c.url;
    // A refusal by policy shows up as the stderr line and not through the failure callback.
    EXPECT_TRUE(checked.failures.empty()) << c.url;
  }
}

TEST(OpenerCheck, NoLocalFileAndNothingOverlongReachesTheSystem) {
  const std::string longest = "https://example.com/" + std::string(MAX_HANDED_URL - 20, 'a');
  struct Case {
    std::string url;
    const char* failure;  // nullptr: handed on
  };
  const Case cases[] = {
      {"file:///home/user/report.pdf", "local files are never handed to another program"},
      {"FILE://server/share/setup.exe", "local files are never handed to another program"},
      {"c:\\Windows\\System32\\calc.exe", "local files are never handed to another program"},
      {"Z:/tmp/dropped.html", "local files are never handed to another program"},
      {"not a url", "it is not a URL"},
      {"", "it is not a URL"},
      {longest, nullptr},
      {longest + "a", "it is longer than 32767 characters"},
  };
  for (const Case& c : cases) {
    Checked checked;
    // These rejections go to the failure callback and leave stderr empty, the reverse of a policy
    // refusal. They hold even for the shell as source.
    EXPECT_EQ(checked.open(c.url, shell), "") << c.url.substr(0, 40);
    EXPECT_EQ(checked.system->opened.size(), c.failure ? 0u : 1u) << c.url.substr(0, 40);
    EXPECT_EQ(checked.failures, c.failure ? std::vector<std::string>{c.failure} : std::vector<std::string>{})
        << c.url.substr(0, 40);
  }
}

TEST(OpenerCheck, TheQuestionNamesTheProgramAndOnlyOpenHandsTheLinkOn) {
  Checked checked;
  checked.open("ssh://host.example/", top_link);
  ASSERT_EQ(checked.system->questions.size(), 1u);
  // Refers into the vector, so it is read before a later question is added and may move the
  // storage.
  const OpenQuestion& question = checked.system->questions[0];
  EXPECT_EQ(question.title, "Open Terminal?");
  EXPECT_EQ(question.text, "A link on this page wants to open Terminal (ssh: link).");
  EXPECT_EQ(question.open_label, "Open");
  EXPECT_EQ(question.cancel_label, "Cancel");
  // While it is open a second link is refused, not queued behind it.
  EXPECT_EQ(checked.open("webcal://cal.example/x.ics", top_link),
            "[tesk] did not open a webcal: link: another link is waiting for the user's answer\n");
  EXPECT_EQ(checked.system->questions.size(), 1u);
  checked.system->answers[0](false);
  EXPECT_TRUE(checked.system->opened.empty());
  // Nothing is remembered: the same link asks again, and Open hands it on once.
  checked.open("ssh://host.example/", top_link);
  ASSERT_EQ(checked.system->questions.size(), 2u);
  checked.system->answers[1](true);
  checked.system->answers[1](true);  // a dialog that answers twice still opens once
  EXPECT_EQ(checked.system->opened, std::vector<std::string>{"ssh://host.example/"});
  // An old dialog's late answer neither opens its link nor ends the question now showing.
  checked.open("webcal://cal.example/x.ics", top_link);
  // This answer belongs to the first ssh question, already cancelled. The webcal question, stored
  // as answers[2], is still pending, which the next refusal shows.
  checked.system->answers[0](true);
  EXPECT_EQ(checked.system->opened, std::vector<std::string>{"ssh://host.example/"});
  EXPECT_EQ(checked.open("ssh://other.example/", top_link),
            "[tesk] did not open a ssh: link: another link is waiting for the user's answer\n");
}

TEST(OpenerCheck, ALaunchThatFailsLaterReachesTheCaller) {
  Checked checked;
  // Makes the fake report a failure for the open below, after it has recorded the URL.
  checked.system->launch_error = "no handler";
  checked.open("https://example.com/", top_link);
  EXPECT_EQ(checked.failures, std::vector<std::string>{"no handler"});
}

}  // namespace
}  // namespace tesk::platform
