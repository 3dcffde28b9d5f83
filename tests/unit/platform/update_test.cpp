// The update manifest's reader, the decision on a read manifest, the rollout bucket and the
// compiled-in key: everything about updates that needs no network and no Windows.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/atomic_file.hpp"
#include "core/update_bucket.hpp"
#include "core/update_decision.hpp"
#include "core/update_key.hpp"
#include "core/update_manifest.hpp"

namespace tesk::platform {
namespace {

using namespace std::chrono;

// Exactly 64 lower-case hexadecimal digits, the form the reader accepts. The refused cases are
// made from it by cutting or replacing one digit.
const std::string SHA = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A sound manifest with one member's value replaced (or removed, with an empty value).
std::string manifest_with(const std::string& name = "", const std::string& value = "") {
  // The values are raw JSON text, quotes included, so a case can change a member's type as well as
  // its value: 7 in place of "stable" gives a number where a string belongs.
  const std::pair<std::string, std::string> members[] = {
      {"platform", "\"windows-x64\""},
      {"channel", "\"stable\""},
      {"version", "\"0.2.0\""},
      {"url", "\"https://www.tesk.app/desktop/update/tesk-setup-0.2.0.exe\""},
      {"size", "1048576"},
      {"sha256", "\"" + SHA + "\""},
      {"minimum_version", "\"0.1.0\""},
      {"released", "\"2026-12-01T00:00:00Z\""},
      {"expires", "\"2027-03-01T00:00:00Z\""},
      {"rollout", "100"},
  };
  std::string text = "{";
  for (const auto& [key, original] : members) {
    // Only a member that is named can be left out. With both arguments empty no key matches, so
    // the manifest stays whole.
    if (key == name && value.empty()) continue;
    // More than the opening brace means that a member was already written. Testing the text and
    // not the position keeps the commas right when the first member is the one removed.
    if (text.size() > 1) text += ",";
    // The value goes in unescaped, so it can even carry a further member: 50,"rollout":100 makes
    // the manifest name rollout twice.
    text += "\"" + key + "\":" + (key == name ? value : original);
  }
  return text + "}";
}

// For literals known to be valid. A mistyped one throws from value and fails the test, where a
// silent default could make a comparison pass.
DottedVersion version(std::string_view text) { return parse_dotted_version(text).value(); }

// Every member has its own expected value, so two fields read into each other's place would show.
// The dates are midnight UTC, which a plain sys_days stands for.
TEST(UpdateManifest, ReadsEveryField) {
  const auto manifest = parse_update_manifest(manifest_with());
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->platform, "windows-x64");
  EXPECT_EQ(manifest->channel, "stable");
  EXPECT_EQ(manifest->version.text(), "0.2.0");
  EXPECT_EQ(manifest->url, "https://www.tesk.app/desktop/update/tesk-setup-0.2.0.exe");
  EXPECT_EQ(manifest->size, 1048576u);
  EXPECT_EQ(manifest->sha256, SHA);
  EXPECT_EQ(manifest->minimum_version.text(), "0.1.0");
  EXPECT_EQ(manifest->released, sys_days{2026y / 12 / 1});
  EXPECT_EQ(manifest->expires, sys_days{2027y / 3 / 1});
  EXPECT_EQ(manifest->rollout, 100);
}

TEST(UpdateManifest, IgnoresUnknownFieldsAndTakesTheEdgesOfEachRange) {
  std::string text = manifest_with("rollout", "0");
  // Goes in right after the opening brace and ends with a comma, so the text stays valid JSON. One
  // unknown member is an object holding an array, so the reader must skip nested values too.
  text.insert(1, "\"notes\":{\"en\":[1,2]},\"cohort\":\"beta\",");
  const auto manifest = parse_update_manifest(text);
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->rollout, 0);
  EXPECT_TRUE(parse_update_manifest(manifest_with("size", "1")));
  // This is 2^53 - 1, the largest size taken. The refused cases hold the next number, 2^53, where
  // a double can no longer tell neighbouring whole numbers apart.
  EXPECT_TRUE(parse_update_manifest(manifest_with("size", "9007199254740991")));
  // Fractions of a second and a lower-case z are both accepted. The moment is one millisecond
  // before the manifest expires, so it also tests how close the two times may be.
  EXPECT_TRUE(parse_update_manifest(manifest_with("released", "\"2027-02-28T23:59:59.999z\"")));
}

// Each case names the member the error must mention, so that a log says what was wrong.
TEST(UpdateManifest, RefusesAMalformedManifestNamingWhatIsWrong) {
  const struct {
    // Most rows spoil one member of a sound manifest, so nothing else can cause the refusal. For
    // sha256, substr(1) leaves 63 digits, adding A restores the length with an upper-case digit,
    // and adding g with one that isn't hexadecimal. 4294967296 is 2^32, one more than 32 bits
    // hold, and 2026 has no 29 February.
    std::string text;
    // A part of the message, not all of it. Where a row gives only the member's name, the rest of
    // the wording is free to change.
    std::string said;
  } cases[] = {
      {"", "not JSON"},
      {"[1]", "not an object"},
      {"{\"version\":\"0.2.0\"} x", "not JSON"},
      {manifest_with("version", ""), "\"version\" is missing"},
      {manifest_with("url", ""), "\"url\" is missing"},
      {manifest_with("size", ""), "\"size\" is missing"},
      {manifest_with("sha256", ""), "\"sha256\" is missing"},
      {manifest_with("minimum_version", ""), "\"minimum_version\" is missing"},
      {manifest_with("released", ""), "\"released\" is missing"},
      {manifest_with("expires", ""), "\"expires\" is missing"},
      {manifest_with("rollout", ""), "\"rollout\" is missing"},
      {manifest_with("platform", ""), "\"platform\" is missing"},
      {manifest_with("channel", "\"\""), "\"channel\" is empty"},
      {manifest_with("channel", "7"), "\"channel\" is a number"},
      {manifest_with("version", "2"), "\"version\" is a number"},
      {manifest_with("version", "\"0.2.0-beta\""), "\"version\""},
      {manifest_with("version", "\"0.02.0\""), "\"version\""},
      {manifest_with("version", "\"1.2.3.4.5\""), "\"version\""},
      {manifest_with("version", "\"0..1\""), "\"version\""},
      {manifest_with("version", "\" 0.2.0\""), "\"version\""},
      {manifest_with("version", "\"4294967296\""), "\"version\""},
      {manifest_with("minimum_version", "\"\""), "\"minimum_version\""},
      {manifest_with("url", "\"\""), "\"url\" is empty"},
      {manifest_with("url", "null"), "\"url\" is null"},
      {manifest_with("size", "0"), "\"size\" is out of range"},
      {manifest_with("size", "-1"), "\"size\" is out of range"},
      {manifest_with("size", "1.5"), "\"size\" is not a whole number"},
      {manifest_with("size", "9007199254740992"), "\"size\" is out of range"},
      {manifest_with("size", "\"1048576\""), "\"size\" is a string"},
      {manifest_with("sha256", "\"" + SHA.substr(1) + "\""), "\"sha256\""},
      {manifest_with("sha256", "\"" + SHA.substr(1) + "A\""), "\"sha256\""},
      {manifest_with("sha256", "\"" + SHA.substr(1) + "g\""), "\"sha256\""},
      {manifest_with("released", "\"2026-12-01\""), "\"released\""},
      {manifest_with("released", "\"2026-12-01T00:00:00+01:00\""), "\"released\""},
      {manifest_with("released", "\"2026-02-29T00:00:00Z\""), "\"released\""},
      {manifest_with("released", "\"2026-12-01T24:00:00Z\""), "\"released\""},
      {manifest_with("released", "\"2026-12-01T00:00:00.Z\""), "\"released\""},
      {manifest_with("expires", "\"2026-12-01T00:00:00Z \""), "\"expires\""},
      {manifest_with("expires", "\"2026-12-01T00:00:00Z\""), "\"expires\" is not later than \"released\""},
      {manifest_with("rollout", "101"), "\"rollout\" is out of range"},
      {manifest_with("rollout", "-1"), "\"rollout\" is out of range"},
      {manifest_with("rollout", "true"), "\"rollout\" is a boolean"},
      {manifest_with("rollout", "50,\"rollout\":100"), "repeated member name"},
  };
  for (const auto& c : cases) {
    const auto manifest = parse_update_manifest(c.text);
    // The error is read next and exists only when parsing failed, so a manifest wrongly accepted
    // must stop the test.
    ASSERT_FALSE(manifest) << c.text;
    EXPECT_NE(manifest.error().find(c.said), std::string::npos) << c.text << "\n  said: " << manifest.error();
  }
}

TEST(UpdateManifest, RefusesAManifestOverTheSizeLimitUnread) {
  std::string text = manifest_with();
  // The padding is an unknown member, which the reader would otherwise ignore, in valid JSON. Only
  // the length can be the reason for the refusal.
  text.insert(1, "\"padding\":\"" + std::string(UPDATE_MANIFEST_MAX_BYTES, 'x') + "\",");
  const auto manifest = parse_update_manifest(text);
  ASSERT_FALSE(manifest);
  // The number is written out here, so changing UPDATE_MANIFEST_MAX_BYTES means changing this text
  // too.
  EXPECT_NE(manifest.error().find("more than the limit of 65536"), std::string::npos) << manifest.error();
}

TEST(DottedVersion, ComparesPartByPartAsNumbers) {
  EXPECT_LT(version("0.9.0"), version("0.10.0"));
  EXPECT_LT(version("0.1.9"), version("0.2"));
  EXPECT_LT(version("1.2"), version("1.2.0.1"));
  EXPECT_EQ(version("0.2"), version("0.2.0.0"));
  EXPECT_GT(version("2"), version("1.99.99.99"));
  // text gives back all the parts as written, so log lines name the version in the manifest's own
  // form.
  EXPECT_EQ(version("0.10.0").text(), "0.10.0");
}

TEST(UtcTime, WritesWhatItReads) {
  // Times in whole seconds must survive reading and writing unchanged. The list has a leap day in
  // 2000, a century year that is a leap year, and the zero of the system clock.
  for (const char* text : {"2026-12-18T00:00:00Z", "2000-02-29T23:59:59Z", "1970-01-01T00:00:00Z"})
    EXPECT_EQ(format_utc_time(parse_utc_time(text).value()), text);
}

// Holds a manifest and facts that together lead to taking the update. Each test gets a fresh pair,
// and each case below changes a copy, so a refusal can be traced to the one thing changed.
class UpdateDecisionTest : public ::testing::Test {
 protected:
  // A rollout of 30 with bucket 29 in the facts sits at the very edge: one bucket higher and the
  // update would be refused.
  UpdateManifest manifest = parse_update_manifest(manifest_with("rollout", "30")).value();
  // The running 0.1.0 is older than the offered 0.2.0 and exactly the minimum version, and now
  // lies between released and expires.
  UpdateFacts facts{.signature_valid = true,
                    .running_version = version("0.1.0"),
                    .now = sys_days{2026y / 12 / 18},
                    .bucket = 29,
                    .service_origin = "https://www.tesk.app",
                    .platform = "windows-x64",
                    .channel = "stable",
                    .allow_http = false};
};

// A taken update has an empty reason, so a caller can't log a refusal that didn't happen.
TEST_F(UpdateDecisionTest, TakesANewerSignedCurrentManifestInTheBucket) {
  const auto decision = decide_update(manifest, facts);
  EXPECT_TRUE(decision.take()) << decision.reason;
  EXPECT_EQ(decision.reason, "");
}

TEST_F(UpdateDecisionTest, RefusesForTheFirstReasonThatHolds) {
  const struct {
    const char* name;
    // Gets copies of the fixture's pair and spoils them. Changing both sides lets a row hold two
    // reasons at once and show which is named first, as with the bad signature on an older
    // version.
    std::function<void(UpdateManifest&, UpdateFacts&)> change;
    // The refusal is compared exactly, and said only as a part of the reason. The code that acts
    // on a refusal and the line a person reads are therefore both covered.
    UpdateRefusal refusal;
    const char* said;
  } cases[] = {
      {"bad signature", [](auto&, auto& f) { f.signature_valid = false; }, UpdateRefusal::bad_signature,
       "update manifest refused: its signature does not verify"},
      // Unsigned, nothing else is believed, not even the version it names.
      {"bad signature and older", [](auto& m, auto& f) { f.signature_valid = false, m.version = version("0.0.1"); },
       UpdateRefusal::bad_signature, "signature"},
      // A signed manifest of another build or channel, served in place of this one's.
      {"other platform", [](auto& m, auto&) { m.platform = "windows-arm64"; }, UpdateRefusal::other_platform,
       "update 0.2.0 refused: it is for windows-arm64, and this is windows-x64"},
      {"other channel", [](auto& m, auto&) { m.channel = "beta"; }, UpdateRefusal::other_channel,
       "update 0.2.0 refused: it is of the beta channel, and this follows stable"},
      {"plain http", [](auto& m, auto&) { m.url = "http://www.tesk.app/desktop/update/a.exe"; },
       UpdateRefusal::installer_not_https, "update 0.2.0 refused: the installer's address is not an https URL"},
      {"not a URL", [](auto& m, auto&) { m.url = "tesk-setup.exe"; }, UpdateRefusal::installer_not_https, "https"},
      {"file URL", [](auto& m, auto&) { m.url = "file:///C:/tesk-setup.exe"; }, UpdateRefusal::installer_not_https,
       "https"},
      {"other host", [](auto& m, auto&) { m.url = "https://cdn.example/tesk-setup.exe"; },
       UpdateRefusal::installer_elsewhere, "not on https://www.tesk.app: https://cdn.example/tesk-setup.exe"},
      {"apex host", [](auto& m, auto&) { m.url = "https://tesk.app/tesk-setup.exe"; },
       UpdateRefusal::installer_elsewhere, "not on"},
      {"other port", [](auto& m, auto&) { m.url = "https://www.tesk.app:8443/tesk-setup.exe"; },
       UpdateRefusal::installer_elsewhere, "not on"},
      {"look-alike host", [](auto& m, auto&) { m.url = "https://www.tesk.app.example/tesk-setup.exe"; },
       UpdateRefusal::installer_elsewhere, "not on"},
      {"http where allowed, https service", [](auto& m, auto& f) {
         // allow_http lets the address past the https check, but the service's origin is still
         // https. The same host under another scheme is another origin, so the refusal changes
         // from installer_not_https to installer_elsewhere.
         m.url = "http://www.tesk.app/a.exe", f.allow_http = true; }, UpdateRefusal::installer_elsewhere, "not on"},
      {"same version", [](auto& m, auto&) { m.version = version("0.1.0"); }, UpdateRefusal::not_newer,
       "update 0.1.0 refused: not newer than the running 0.1.0"},
      {"same version written shorter", [](auto& m, auto&) { m.version = version("0.1"); }, UpdateRefusal::not_newer,
       "not newer"},
      {"older version", [](auto&, auto& f) { f.running_version = version("0.10.0"); }, UpdateRefusal::not_newer,
       "not newer than the running 0.10.0"},
      {"expired", [](auto&, auto& f) { f.now = sys_days{2027y / 3 / 1}; }, UpdateRefusal::expired,
       "the manifest expired at 2027-03-01T00:00:00Z"},
      {"running below the minimum", [](auto& m, auto&) { m.minimum_version = version("0.1.1"); },
       UpdateRefusal::too_old_to_take, "it needs at least 0.1.1, and this is 0.1.0"},
      {"bucket at the share", [](auto&, auto& f) { f.bucket = 30; }, UpdateRefusal::outside_rollout,
       "offered to 30% of installations so far, and this one is in bucket 30"},
      {"no rollout yet", [](auto& m, auto& f) { m.rollout = 0, f.bucket = 0; }, UpdateRefusal::outside_rollout,
       "offered to 0%"},
  };
  // The end of each range is shut: a manifest expires at the very second named, and a bucket must
  // be below the share, so 30 is refused at 30% and even bucket 0 at 0%. A version equal to the
  // running one is not newer, also when written shorter, as 0.1 against 0.1.0.
  for (const auto& c : cases) {
    UpdateManifest m = manifest;
    UpdateFacts f = facts;
    c.change(m, f);
    const auto decision = decide_update(m, f);
    EXPECT_EQ(decision.refusal, c.refusal) << c.name << ": " << decision.reason;
    EXPECT_NE(decision.reason.find(c.said), std::string::npos) << c.name << ": " << decision.reason;
  }
}

// The counterpart of the refusals: each row stands just inside a limit, so a comparison made too
// strict fails here. At 100% the highest bucket, 99, is still below the share, and one second
// before expiry is still in time.
TEST_F(UpdateDecisionTest, TakesWhatIsAllowedAtTheEdges) {
  const struct {
    const char* name;
    std::function<void(UpdateManifest&, UpdateFacts&)> change;
  } cases[] = {
      {"running exactly the minimum", [](auto& m, auto&) { m.minimum_version = version("0.1.0"); }},
      {"a second before expiry", [](auto& m, auto& f) { f.now = m.expires - seconds{1}; }},
      {"everyone", [](auto& m, auto& f) { m.rollout = 100, f.bucket = 99; }},
      {"default port written out", [](auto& m, auto&) { m.url = "https://WWW.tesk.app:443/a.exe"; }},
      {"http in a test build", [](auto& m, auto& f) {
         // The address and the service agree in scheme, host and port, which is what the origin
         // check needs; allow_http alone would not be enough, as the http case among the refusals
         // shows.
         m.url = "http://127.0.0.1:47811/a.exe", f.service_origin = "http://127.0.0.1:47811", f.allow_http = true; }},
      {"https in a test build", [](auto& m, auto& f) {
         // allow_http permits http and does not demand it.
         m.url = "https://127.0.0.1:47812/a.exe", f.service_origin = "https://127.0.0.1:47812", f.allow_http = true; }},
  };
  // The row with WWW and :443 passes because addresses are compared as parsed origins, where the
  // host is in lower case and the default port is dropped, not as text.
  for (const auto& c : cases) {
    UpdateManifest m = manifest;
    UpdateFacts f = facts;
    c.change(m, f);
    const auto decision = decide_update(m, f);
    EXPECT_TRUE(decision.take()) << c.name << ": " << decision.reason;
  }
}

class RolloutBucket : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name is part of the folder's, so the tests of this fixture don't touch each
    // other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("tesk-bucket-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left; an old bucket file would be read in place of a
    // new draw.
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Nothing here creates the config folder, so storing the first bucket must also create the
  // folders above it.
  std::filesystem::path file() const { return dir_ / "config" / std::string(ROLLOUT_BUCKET_FILE); }
  std::filesystem::path dir_;
};

TEST_F(RolloutBucket, IsDrawnOnceAndKept) {
  int draws = 0;
  // Counts its calls and returns 42 through the comma operator, so the test can tell a draw from a
  // read.
  const auto draw = [&] { return ++draws, 42; };
  EXPECT_EQ(rollout_bucket(file(), draw).value(), 42);
  // The stored form is the number and one line end. The 16 is more than any valid file needs.
  EXPECT_EQ(read_small_file(file(), 16).value(), "42\n");
  // A draw here would give 7, so 42 proves that the value came from the file.
  EXPECT_EQ(rollout_bucket(file(), [] { return 7; }).value(), 42);
  EXPECT_EQ(draws, 1);
  // The temporary file beside the real one must be gone once the write is complete.
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".new"));
}

TEST_F(RolloutBucket, ReplacesADamagedFile) {
  // Each text misses the exact stored form: no line end, out of range, a sign, a leading zero, a
  // stray character or an extra line. The draw gives 0, a number that none of them holds, so a
  // lenient reading such as 4 from 4x would show.
  for (const char* damaged : {"", "42", "100\n", "-1\n", "07\n", "4x\n", " 4\n", "42\n\n", "\xff\xfe"}) {
    ASSERT_TRUE(write_file_atomically(file(), damaged));
    EXPECT_EQ(rollout_bucket(file(), [] { return 0; }).value(), 0) << damaged;
    // The new number must also reach the disk, or the next start would find the damaged file and
    // draw again.
    EXPECT_EQ(read_small_file(file(), 16).value(), "0\n") << damaged;
  }
}

// Each new bucket is kept on disk, so a few draws: enough to see them in range and not fixed.
TEST_F(RolloutBucket, DrawsAtRandomFromZeroTo99) {
  std::set<int> seen;
  for (int i = 0; i < 20; ++i) {
    // Without this every round after the first would read the kept bucket, and the set would hold
    // one number.
    std::filesystem::remove(file());
    const int bucket = rollout_bucket(file()).value();
    ASSERT_GE(bucket, 0);
    ASSERT_LE(bucket, 99);
    seen.insert(bucket);
  }
  // Twenty even draws from 100 numbers give five or fewer different ones with a chance far below
  // one in a billion, so a failure here points to the draw and not to bad luck.
  EXPECT_GT(seen.size(), 5u);
}

TEST_F(RolloutBucket, IsAnErrorWhenItCannotBeKept) {
  // The configuration folder's place is taken by a file.
  ASSERT_TRUE(write_file_atomically(dir_ / "config", "not a folder"));
  // The folder can't be made where a file stands. The drawn 5 is not handed out, because a bucket
  // that isn't kept would differ at the next start and move the installation in and out of a
  // rollout.
  const auto bucket = rollout_bucket(file(), [] { return 5; });
  ASSERT_FALSE(bucket);
  EXPECT_NE(bucket.error().message.find("cannot keep the rollout bucket"), std::string::npos) << bucket.error().message;
}

TEST(UpdateKey, ReadsTheHexOfXAndY) {
  std::string hex;
  // Two digits in each of 64 rounds give 128, for 64 bytes. Even bytes are 09 and odd ones Af, so
  // the two halves of a byte can't be swapped unseen, and both cases of the letters must be read.
  for (int i = 0; i < 64; ++i) hex += i % 2 ? "Af" : "09";
  const auto key = parse_update_public_key(hex);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ((*key)[0], 0x09);
  EXPECT_EQ((*key)[1], 0xAF);
  EXPECT_EQ((*key)[63], 0xAF);
  EXPECT_NE(parse_update_public_key("").error().find("has 0 hexadecimal digits"), std::string::npos);
  // 04 is the usual prefix of an uncompressed point. The reader wants the two coordinates alone,
  // so 2 + 128 digits are refused by their count.
  EXPECT_NE(parse_update_public_key("04" + hex).error().find("has 130"), std::string::npos);
  // Digit 77 is the second half of byte 38. The length stays 128, so only the check of each digit
  // can refuse this key.
  hex[77] = 'g';
  EXPECT_NE(parse_update_public_key(hex).error().find("not hexadecimal"), std::string::npos);
}

}  // namespace
}  // namespace tesk::platform
