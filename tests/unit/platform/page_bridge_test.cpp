/*
 * Exercises the bridge through which a page sends commands to the application: who may call, what
 * each command answers and how bad input is reported. Calls enter either through run_page_call
 * with a ready PageCall or through answer_page_message with the raw text, and both receive the
 * sender's committed URL and window label plus a context of config, platform facts and host.
 * FakeHost supplies the window and monitor values and records the URLs opened. The last two tests
 * leave the fixture aside and check the built access policy and the generated script.
 */
#include "core/page_bridge.hpp"
#include "core/page_bridge_script.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/page_access_policy.hpp"
#include "tesk/platform/local_content.hpp"
#include "test_support.hpp"

namespace tesk {
namespace {

using platform::JsonValue;
using platform::MonitorFacts;
using platform::PageCall;
using platform::PageSender;
using platform::PixelPosition;
using platform::WindowFacts;

// The trailing slash makes this the root page's URL, so a path such as index.html can be appended
// directly.
const std::string LOCAL = std::string(platform::LOCAL_CONTENT_ORIGIN) + "/";
constexpr const char* SERVICE = "https://www.tesk.app/dashboard";

// The application as page commands see it: one window "main" on the second of two monitors.
class FakeHost final : public platform::PageCommandHost {
 public:
  FakeHost() {
    // Inner and outer values all differ, so a query that mixes them up gives a visible mismatch.
    // The window's x of 2000 lies past 1920, where the second monitor begins.
    WindowFacts main;
    main.title = "Tesk";
    main.inner_position = {2000, 100};
    main.outer_position = {1990, 60};
    main.inner_size = {2880, 1800};
    main.outer_size = {2900, 1850};
    main.scale_factor = 2;
    main.focused = true;
    main.theme = Theme::dark;
    windows["main"] = main;
    // Side by side without a gap: the first covers x from 0 to 1919, the second starts at x 1920.
    // The second has no name, which lets the tests see a null name in the JSON.
    screens = {{"DP-1", {0, 0}, {1920, 1080}, 1}, {std::nullopt, {1920, 0}, {5120, 2880}, 2}};
  }
  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    for (const auto& [label, facts] : windows) labels.push_back(label);
    return labels;
  }
  // An unknown label gives nullopt, which the bridge turns into the error "no window is labelled
  // 'other'".
  std::optional<WindowFacts> window(std::string_view label) override {
    const auto it = windows.find(std::string(label));
    return it == windows.end() ? std::nullopt : std::optional(it->second);
  }
  // Ignores the label and gives the second monitor, while the primary is the first, so the two
  // queries cannot be swapped unnoticed.
  std::optional<MonitorFacts> current_monitor(std::string_view) override { return screens[1]; }
  std::optional<MonitorFacts> primary_monitor() override { return screens[0]; }
  std::vector<MonitorFacts> monitors() override { return screens; }
  std::optional<PixelPosition> cursor_position() override { return PixelPosition{2500, 700}; }
  platform::Status open_url(const std::string& url) override {
    // A failing open returns before recording, so opened holds just the URLs that the host
    // accepted.
    if (open_failure) return platform::fail(*open_failure);
    opened.push_back(url);
    return {};
  }

  std::map<std::string, WindowFacts> windows;
  std::vector<MonitorFacts> screens;
  std::vector<std::string> opened;
  std::optional<std::string> open_failure;
};

// Each test gets its own fixture object, so changes to facts or host in one test do not reach the
// next. Within a test they do carry over from call to call.
class PageBridge : public ::testing::Test {
 protected:
  // Runs one call as the bridge's script would send it, from the document at `page` while
  // the web view has `committed` as its top-level URL.
  platform::Result<JsonValue> call(std::string command, JsonValue args = JsonValue::record({}),
                                   std::string committed = LOCAL, std::string page = "", std::string label = "main") {
    // An empty page means the call comes from the committed document itself. Passing a different
    // page models a message that arrives after the web view has moved on.
    const PageCall call{std::move(command), std::move(args), page.empty() ? committed : page};
    return platform::run_page_call(call, PageSender{committed, label}, context());
  }
  // Takes the raw message and returns the reply as JSON text. The calling document's URL travels
  // inside the message, so a test has to make it agree with `committed` unless the mismatch is the
  // point.
  std::string answer(std::string_view message, std::string committed = LOCAL) {
    return platform::answer_page_message(message, PageSender{committed, "main"}, context());
  }
  // Built anew for each call, so a fact set between two calls, such as bundle_type, is seen by the
  // second.
  platform::PageBridgeContext context() { return {config, facts, host}; }

  ShellConfig config = testing::real_config();
  platform::PlatformFacts facts;
  FakeHost host;
};

// The complete refusal text, which is the same whether a command is unknown, not granted or asked
// for from the wrong page or window.
std::string acl(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

TEST_F(PageBridge, OnlyTheShellsOwnPagesInTheMainWindowMayCall) {
  struct Case {
    const char* what;
    const char* command;
    std::string committed;  // the web view's committed top-level URL
    std::string page;       // the document that made the call
    const char* label;
    bool allowed;
  };
  // The rows vary the command, the committed URL, the calling page and the window label. One wrong
  // value is enough for refusal: "main2" fails although it begins with "main", and a local page
  // fails once a service page is committed, just as a service page fails once the local one is.
  const Case cases[] = {
      {"offline page, granted", "app:name", LOCAL, LOCAL, "main", true},
      {"offline page with query and fragment", "window:is-focused", LOCAL + "index.html?a#b", LOCAL + "index.html?a#b",
       "main", true},
      {"service page, read-only window query", "window:is-focused", SERVICE, SERVICE, "main", false},
      {"service page, app name", "app:name", SERVICE, SERVICE, "main", false},
      {"service page, opener", "opener:open-url", SERVICE, SERVICE, "main", false},
      {"another window", "app:name", LOCAL, LOCAL, "settings", false},
      {"a label that only starts with main", "app:name", LOCAL, LOCAL, "main2", false},
      {"not granted: changes the window", "window:set-title", LOCAL, LOCAL, "main", false},
      {"not granted: closes the window", "window:close", LOCAL, LOCAL, "main", false},
      {"not granted: evaluates script", "webview:eval", LOCAL, LOCAL, "main", false},
      {"not granted: deep links", "deep-link:get-current", LOCAL, LOCAL, "main", false},
      {"unknown command", "x:y", LOCAL, LOCAL, "main", false},
      // A message that crossed a navigation: the sender's page decides, or the call is refused.
      {"service page's call arriving after the offline page committed", "app:name", LOCAL, SERVICE, "main", false},
      {"offline page's call arriving after a service page committed", "app:name", SERVICE, LOCAL, "main", false},
      // What is not the local-content origin.
      {"another host on the local scheme", "app:name", "tesk-local://evil.example/", "tesk-local://evil.example/",
       "main", false},
      {"credentials", "app:name", "tesk-local://u@tesk.localhost/", "tesk-local://u@tesk.localhost/", "main", false},
      {"a port", "app:name", "tesk-local://tesk.localhost:1/", "tesk-local://tesk.localhost:1/", "main", false},
      {"the local host over http", "app:name", "http://tesk.localhost/", "http://tesk.localhost/", "main", false},
      {"about:blank", "app:name", "about:blank", "about:blank", "main", false},
      {"data URL", "app:name", "data:text/html,x", "data:text/html,x", "main", false},
      {"nothing committed yet", "app:name", "", "", "main", false},
  };
  for (const auto& c : cases) {
    auto result = call(c.command, JsonValue::record({}), c.committed, c.page, c.label);
    // Only the exact ACL message counts as refused. A row that expects refusal therefore fails if
    // the call is stopped by some other error, such as a missing argument.
    const bool refused = !result && result.error().message == acl(c.command);
    EXPECT_EQ(!refused, c.allowed) << c.what << ": " << (result ? to_json(*result) : result.error().message);
  }
  EXPECT_TRUE(host.opened.empty());
}

TEST_F(PageBridge, ApplicationInformation) {
  // The build's version, from the project() call: the program's and the platform's alike.
  const std::string version = "\"" TESK_PLATFORM_VERSION "\"";
  // The table keeps pointers into `version`, so that string has to outlive it. Expected values are
  // JSON text, which is why a string carries its own quotes and an absent bundle type reads null.
  const std::pair<const char*, const char*> cases[] = {
      {"app:name", R"("Tesk")"},
      {"app:version", version.c_str()},
      {"app:identifier", R"("com.halvane.desktop")"},
      {"app:platform-version", version.c_str()},
      {"app:bundle-type", "null"},
      {"app:supports-multiple-windows", "true"},
  };
  for (const auto& [command, json] : cases) {
    auto result = call(command);
    ASSERT_TRUE(result) << command << ": " << result.error().message;
    EXPECT_EQ(to_json(*result), json) << command;
  }
  // With the fact now set, the same command answers with a JSON string in place of null.
  facts.bundle_type = "nsis";
  EXPECT_EQ(to_json(*call("app:bundle-type")), R"("nsis")");
}

TEST_F(PageBridge, ReadOnlyWindowQueries) {
  struct Case {
    const char* command;
    JsonValue args;
    const char* json;
  };
  const JsonValue none = JsonValue::record({});
  // A missing label, the label "main" and a null label all lead to the main window. Sizes and
  // positions come back as the host gave them, not divided by the scale factor of 2. In
  // monitor-from-point the right edge is exclusive: (1919, 1079) is the last pixel of the first
  // monitor, (1920, 0) is the first of the second, and x of -1 is on neither, giving null.
  const Case cases[] = {
      {"window:get-all", none, R"(["main"])"},
      {"window:title", none, R"("Tesk")"},
      {"window:title", JsonValue::record({{"label", JsonValue::of("main")}}), R"("Tesk")"},
      {"window:title", JsonValue::record({{"label", JsonValue{}}}), R"("Tesk")"},
      {"window:inner-size", none, R"({"width":2880,"height":1800})"},
      {"window:outer-size", none, R"({"width":2900,"height":1850})"},
      {"window:inner-position", none, R"({"x":2000,"y":100})"},
      {"window:outer-position", none, R"({"x":1990,"y":60})"},
      {"window:scale-factor", none, "2"},
      {"window:is-focused", none, "true"},
      {"window:is-maximized", none, "false"},
      {"window:is-closable", none, "true"},
      {"window:is-always-on-top", none, "false"},
      {"window:theme", none, R"("dark")"},
      {"window:current-monitor", none,
       R"({"name":null,"position":{"x":1920,"y":0},"size":{"width":5120,"height":2880},"scaleFactor":2})"},
      {"window:primary-monitor", none,
       R"({"name":"DP-1","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},"scaleFactor":1})"},
      {"window:monitor-from-point", JsonValue::record({{"x", JsonValue::of(1919)}, {"y", JsonValue::of(1079)}}),
       R"({"name":"DP-1","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},"scaleFactor":1})"},
      {"window:monitor-from-point", JsonValue::record({{"x", JsonValue::of(1920)}, {"y", JsonValue::of(0)}}),
       R"({"name":null,"position":{"x":1920,"y":0},"size":{"width":5120,"height":2880},"scaleFactor":2})"},
      {"window:monitor-from-point", JsonValue::record({{"x", JsonValue::of(-1)}, {"y", JsonValue::of(0)}}), "null"},
      {"window:cursor-position", none, R"({"x":2500,"y":700})"},
  };
  for (const auto& c : cases) {
    auto result = call(c.command, c.args);
    ASSERT_TRUE(result) << c.command << ": " << result.error().message;
    // Compares serialised text, so the order of the members counts as well as their values.
    EXPECT_EQ(to_json(*result), c.json) << c.command << " " << to_json(c.args);
  }
  auto monitors = call("window:available-monitors");
  ASSERT_TRUE(monitors);
  // The count is enough here, as the current-monitor and primary-monitor rows already pin the full
  // JSON of both entries.
  EXPECT_EQ(monitors->array.size(), 2u);
}

TEST_F(PageBridge, GrantedCommandsThatDoNotRunHereFailWithTheirOwnError) {
  // Being granted does not mean being runnable. Two messages keep the cases apart: a command this
  // shell does not implement, and one that does not exist on this platform.
  const std::pair<const char*, const char*> cases[] = {
      {"window:toggle-maximize", "Command window:toggle-maximize is not implemented by this shell"},
      {"opener:reveal-item-in-dir", "Command opener:reveal-item-in-dir is not implemented by this shell"},
      {"tray:new", "Command tray:new is not implemented by this shell"},
      {"path:join", "Command path:join is not implemented by this shell"},
      {"window:activity-name", "Command window:activity-name is not available on this platform"},
      {"window:scene-identifier", "Command window:scene-identifier is not available on this platform"},
  };
  for (const auto& [command, error] : cases) {
    auto result = call(command);
    ASSERT_FALSE(result) << command;
    EXPECT_EQ(result.error().message, error);
  }
  // Every granted command gets an answer of its own, never the refusal.
  for (std::string_view command : GRANTED_PAGE_COMMANDS) {
    // The commands that need arguments get valid ones, so they can get past the argument check.
    // The rest receive an empty record.
    auto result = call(std::string(command), command == "window:monitor-from-point"
                                                 ? JsonValue::record({{"x", JsonValue::of(0)}, {"y", JsonValue::of(0)}})
                                             : command == "opener:open-url"
                                                 ? JsonValue::record({{"url", JsonValue::of("https://x/")}})
                                                 : JsonValue::record({}));
    // Success and any other error both pass. What may not appear is the ACL text, which would mean
    // that a command in the granted list is still being refused.
    if (!result) {
      EXPECT_EQ(result.error().message.find("not allowed by ACL"), std::string::npos) << command;
    }
  }
}

TEST_F(PageBridge, OpenerScope) {
  struct Case {
    const char* url;
    const char* opened;  // nullptr: refused
  };
  const Case cases[] = {
      {"mailto:team@tesk.app?subject=Hi", "mailto:team@tesk.app?subject=Hi"},
      {"tel:+15551234567", "tel:+15551234567"},
      {"http://example.com/a?b#c", "http://example.com/a?b#c"},
      {"https://example.com", "https://example.com/"},
      {"HTTPS://EXAMPLE.COM/x", "https://example.com/x"},
      {" https://example.com/\n", "https://example.com/"},
      {"file:///etc/passwd", nullptr},
      {" FILE:///etc/passwd", nullptr},
      {"ftp://example.com/", nullptr},
      {"javascript:alert(1)", nullptr},
      {"data:text/html,<script>x</script>", nullptr},
      {"tesk://open?path=/watchlist", nullptr},
      {"tesk-local://tesk.localhost/", nullptr},
      {"mailtox:someone", nullptr},
  };
  for (const auto& c : cases) {
    // All rows share one host, so the URLs of the previous row must go before this one is judged.
    host.opened.clear();
    auto result = call("opener:open-url", JsonValue::record({{"url", JsonValue::of(c.url)}}));
    if (c.opened != nullptr) {
      ASSERT_TRUE(result) << c.url << ": " << result.error().message;
      EXPECT_EQ(host.opened, std::vector<std::string>{c.opened});
    } else {
      ASSERT_FALSE(result) << c.url;
      EXPECT_TRUE(result.error().message.starts_with("opener:open-url: not allowed to open "))
          << result.error().message;
      EXPECT_TRUE(host.opened.empty()) << c.url;
    }
  }
  // The scheme is allowed but there is no host, so the call ends in the error for an invalid URL
  // and not the one for a forbidden URL.
  auto invalid = call("opener:open-url", JsonValue::record({{"url", JsonValue::of("http://")}}));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message, "opener:open-url: 'http://' is not a valid URL");

  // Stays set for the rest of the test. The host's own message reaches the page with the command's
  // name in front.
  host.open_failure = "no handler for tel";
  auto failed = call("opener:open-url", JsonValue::record({{"url", JsonValue::of("tel:1")}}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "opener:open-url: no handler for tel");
}

TEST_F(PageBridge, MalformedCallsGetAClearError) {
  // Wraps a call the way the bridge expects it: the call is itself JSON text, carried as a string
  // inside the outer object. It is therefore parsed in two steps, and either one can fail.
  const auto message = [](std::string call, std::string page = LOCAL) {
    return to_json(JsonValue::record({{"page", JsonValue::of(page)}, {"call", JsonValue::of(call)}}));
  };
  struct Case {
    std::string message;
    const char* error;
  };
  const Case cases[] = {
      {"", "malformed page call: unexpected end at offset 0"},
      {"not json", "malformed page call: bad literal at offset 0"},
      {"<html>", "malformed page call: unexpected character at offset 0"},
      {"[]", "malformed page call: not a message of the page bridge"},
      {R"({"page":1,"call":"{}"})", "malformed page call: not a message of the page bridge"},
      {R"({"page":"x"})", "malformed page call: not a message of the page bridge"},
      {message("{"), "malformed page call: expected a member name at offset 1"},
      {message("[1]"), "malformed page call: expected an object with a command, not an array"},
      {message("{}"), "malformed page call: no command"},
      {message(R"({"command":7})"), "malformed page call: the command must be a string, not a number"},
      {message(R"({"command":""})"), "malformed page call: '' is not a command key"},
      {message(R"({"command":"app:name\u0000"})"), "is not a command key"},
      {message(R"({"command":")" + std::string(100, 'a') + R"("})"), "is not a command key"},
      {message(R"({"command":"app:name","id":1})"), "malformed page call: unexpected member 'id'"},
      {message(R"({"command":"app:name","args":[1]})"),
       "malformed page call: the arguments of app:name must be an object, not an array"},
      {message(R"({"command":"app:name","args":"x"})"), "must be an object, not a string"},
      {message(R"({"command":"app:name","args":{"x":1}})"), "app:name: unexpected argument 'x'"},
      {message(R"({"command":"window:title","args":{"label":5}})"),
       "window:title: argument 'label' must be a string, not a number"},
      {message(R"({"command":"window:title","args":{"label":"other"}})"),
       "window:title: no window is labelled 'other'"},
      {message(R"({"command":"opener:open-url"})"), "opener:open-url: missing argument 'url'"},
      {message(R"({"command":"opener:open-url","args":{"url":["https://x/"]}})"),
       "opener:open-url: argument 'url' must be a string, not an array"},
      {message(R"({"command":"opener:open-url","args":{"url":"https://x/","with":"firefox"}})"),
       "opener:open-url: unexpected argument 'with'"},
      {message(R"({"command":"window:monitor-from-point","args":{"x":"1","y":2}})"),
       "window:monitor-from-point: argument 'x' must be a number, not a string"},
      {message(R"({"command":"window:monitor-from-point","args":{"y":2}})"),
       "window:monitor-from-point: missing argument 'x'"},
      {message(R"({"command":"app:name","args":)" + std::string(40, '[') + std::string(40, ']') + "}"),
       "nesting deeper than 32 levels"},
      {message(R"({"command":"opener:open-url","args":{"url":")" + std::string(300 * 1024, 'a') + R"("}})"),
       "malformed page call: the call is too large"},
  };
  for (const auto& c : cases) {
    // Even for garbage the reply must itself be valid JSON, with ok set to false and a string in
    // error, so that the page can read it.
    auto reply = platform::parse_json(answer(c.message));
    ASSERT_TRUE(reply) << c.message.substr(0, 80);
    EXPECT_EQ(to_json(*reply->find("ok")), "false") << c.message.substr(0, 80);
    const JsonValue* error = reply->find("error");
    // Must stop the test here if the member is missing, because the next line reads through the
    // pointer.
    ASSERT_TRUE(error != nullptr && error->is(JsonValue::Kind::string));
    // A substring match, since some rows give just the distinctive part of the message.
    EXPECT_NE(error->string.find(c.error), std::string::npos) << c.message.substr(0, 80) << " -> " << error->string;
  }
  EXPECT_TRUE(host.opened.empty());

  // A remote page learns nothing about a command's arguments: the refusal comes first.
  EXPECT_EQ(answer(message(R"({"command":"opener:open-url","args":{"url":5}})", SERVICE), SERVICE),
            R"({"ok":false,"error":"Command opener:open-url not allowed by ACL"})");
  // The counterpart for a well-formed call from the local page: ok is true and the result sits
  // under value, with no error member.
  EXPECT_EQ(answer(message(R"({"command":"app:version"})")), R"({"ok":true,"value":")" TESK_PLATFORM_VERSION R"("})");
}

TEST(PageAccessPolicy, GrantsByFacility) {
  auto policy = build_page_access_policy();
  ASSERT_TRUE(policy);
  std::map<std::string, int> by_facility;
  for (const auto& [key, grants] : policy->grants) {
    // The part before the colon is the facility, so "window:title" adds one to "window".
    by_facility[key.substr(0, key.find(':'))] += 1;
    // Exactly one grant for each command, limited to local pages in the window "main". A second
    // grant or a remote URL pattern would widen access, and this loop would catch it.
    ASSERT_EQ(grants.size(), 1u) << key;
    const CommandGrant& grant = grants.front();
    EXPECT_TRUE(grant.local_only) << key;
    EXPECT_TRUE(grant.remote_urls.empty()) << key;
    ASSERT_EQ(grant.windows.size(), 1u) << key;
    EXPECT_EQ(grant.windows.front().pattern(), "main") << key;
    EXPECT_TRUE(grant.webviews.empty()) << key;
    EXPECT_FALSE(grant.scope) << key;
  }
  // The counts add up to 94 commands. Granting or withdrawing one changes a number here, so the
  // table has to be updated along with the policy.
  const std::map<std::string, int> expected = {
      {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
      {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}, {"opener", 2},
  };
  EXPECT_EQ(by_facility, expected);
  // The individual grants carry no scope, so the limit on URLs for the opener is held once for the
  // whole facility. No other facility has one.
  ASSERT_EQ(policy->facility_scopes.size(), 1u);
  const UrlScope& opener = policy->facility_scopes.at("opener");
  // Compared as a vector, so the order of the patterns counts too. These four are what lets
  // mailto, tel and web links through in the OpenerScope test.
  EXPECT_EQ(opener.allow, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(PageBridgeScript, TakesTheTransportAndTheCallLimit) {
  // The arguments are JavaScript function expressions: the first sends a call, the second takes
  // the callback that settles one. Both are inserted as source text.
  const std::string script = platform::page_bridge_script("function (id, call) { carry(id, call); }",
                                                          "function (settle) { hear(settle); }");
  EXPECT_TRUE(script.ends_with(
      "})(function (id, call) { carry(id, call); }, function (settle) { hear(settle); });"));
  // The limit in the script comes from the same constant as on the C++ side, so the two cannot
  // drift apart.
  EXPECT_NE(script.find("var limit = " + std::to_string(platform::PAGE_CALL_MAX_LENGTH) + ";"), std::string::npos);
  // A name left over would mean that a substitution was missed. The search is case-sensitive and
  // covers the complete script, so these words may not appear in its comments either.
  for (const char* placeholder : {"MAX_CALL_LENGTH", "SEND", "LISTEN"})
    EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;
}

}  // namespace
}  // namespace tesk
