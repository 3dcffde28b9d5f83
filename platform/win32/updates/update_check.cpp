/*
 * Runs one update check as a chain of steps, each ending the check with a NoUpdate line when it
 * fails. The policy and the key come first, so a check that is off or has no usable key opens no
 * connection. The manifest and its detached signature are then fetched into memory, verified and
 * parsed, and decide_update weighs the result. Only a taken update reaches the download, whose
 * file is held open before it is handed back as ReadyInstaller.
 */
#include "updates/update_check.hpp"

#include <windows.h>

#include "core/update_bucket.hpp"
#include "core/update_decision.hpp"
#include "core/update_key.hpp"
#include "tesk/url/url.hpp"
#include "updates/cng.hpp"
#include "updates/download.hpp"
#include "updates/http_fetch.hpp"
#include "updates/signer.hpp"

namespace tesk::platform::win32 {
namespace {

constexpr std::uint64_t MAX_MANIFEST_BYTES = 64 * 1024;
constexpr std::uint64_t MAX_SIGNATURE_BYTES = 1024;

Result<std::string> fetch_text(const HttpClient& http, const std::string& url, std::uint64_t limit,
                               std::chrono::seconds wait) {
  std::string body;
  // The pieces are appended as they arrive, and a failed fetch drops whatever came before it. With
  // the default wait of 30 s the limits passed are 30 s and 60 s.
  auto fetched = http.get(url, FetchLimits{limit, wait, wait * 2}, [&](std::span<const std::uint8_t> piece) -> Status {
    body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return {};
  });
  if (!fetched) return std::unexpected(fetched.error());
  return body;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

NoUpdate no_update(std::string why) { return NoUpdate{"update check: " + std::move(why)}; }

}  // namespace

// The first hive that holds a DWORD decides: a machine value of 1 returns false at once, and a
// user's 0 is not looked at. A missing value or one of another type fails the read and moves on to
// the next hive; with neither, the check stays on.
bool update_check_turned_off(const std::wstring& policy_key) {
  // The machine's policy, where an administrator set one, over the user's own.
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    DWORD value = 1;
    DWORD size = sizeof value;
    if (RegGetValueW(hive, policy_key.c_str(), L"UpdateCheck", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
        ERROR_SUCCESS)
      return value == 0;
  }
  return false;
}

CheckOutcome check_for_update(const UpdateSettings& settings, const UpdatePlaces& places,
                              const DottedVersion& running_version, const std::atomic<bool>& stop) {
  if (update_check_turned_off(places.policy_key)) return no_update("turned off by the UpdateCheck policy");
  auto key = parse_update_public_key(settings.public_key);
  if (!key) return no_update("the update key of this build is unusable: " + key.error());
  auto http = HttpClient::open(stop);
  if (!http) return no_update(http.error().message);

  // Joined as they are, so the slash between origin and path must come from the settings.
  const std::string manifest_url = std::string(settings.service_origin) + std::string(settings.manifest_path);
  auto manifest_bytes = fetch_text(*http, manifest_url, MAX_MANIFEST_BYTES, settings.wait);
  if (!manifest_bytes) return no_update(manifest_bytes.error().message);
  auto signature = fetch_text(*http, manifest_url + ".sig", MAX_SIGNATURE_BYTES, settings.wait);
  if (!signature) return no_update(signature.error().message);
  // Verified over the exact bytes fetched. An error ends the check here, while a plain false goes
  // on as a fact for the decision.
  auto valid = verify_p256_signature(*key, bytes_of(*manifest_bytes), bytes_of(*signature));
  if (!valid) return no_update(valid.error().message);

  // The parser is written for hostile input; an unsigned manifest is still read no further.
  auto manifest = parse_update_manifest(*manifest_bytes);
  if (!manifest) {
    // A bad signature is named before a parse error, as it explains more.
    if (!*valid) return no_update("the manifest's signature is not valid");
    return no_update("the manifest is malformed: " + manifest.error());
  }
  auto bucket = rollout_bucket(places.bucket_file);
  if (!bucket) return no_update("cannot keep the rollout bucket: " + bucket.error().message);
  const UpdateFacts facts{
      .signature_valid = *valid,
      .running_version = running_version,
      .now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()),
      .bucket = *bucket,
      .service_origin = settings.service_origin,
      .platform = settings.platform,
      .channel = settings.channel,
      .allow_http = settings.allow_http,
  };
  const UpdateDecision decision = decide_update(*manifest, facts);
  if (!decision.take()) return NoUpdate{decision.reason};

  // The address as the decision read it (WHATWG), so WinHTTP cannot read another host out of
  // the same text; without its fragment, which is never sent.
  const auto address = url::Url::parse(manifest->url);
  if (!address) return no_update("the installer's address is unreadable: " + manifest->url);
  const std::string version = manifest->version.text();
  const ExpectedInstaller expected{std::string(address->href_without_fragment()), manifest->size, manifest->sha256,
                                   places.updates_folder / (L"tesk-setup-" + std::wstring(version.begin(), version.end()) + L".exe")};
  // The signer check is passed in as a callback for download_installer to use.
  auto downloaded = download_installer(*http, expected, settings.wait, same_signer_as_running_program);
  if (!downloaded) return NoUpdate{"update " + version + " not downloaded: " + downloaded.error().message};
  auto held = HeldInstaller::hold(expected.final_path, manifest->size, manifest->sha256);
  if (!held) {
    // An installer that cannot be held is deleted, so none is left waiting unheld.
    DeleteFileW(expected.final_path.c_str());
    return NoUpdate{"update " + version + " not kept: " + held.error().message};
  }
  return ReadyInstaller{version, expected.final_path, std::move(*held)};
}

}  // namespace tesk::platform::win32
