/*
 * Takes a manifest through a fixed chain of checks and returns at the first that fails, with a
 * refusal code and a sentence naming the values involved. The signature comes first, then whom the
 * manifest is for, where the installer lies, the versions and expiry, and last the rollout share.
 * Passing them all yields the default decision, which means take it.
 */
#include "core/update_decision.hpp"

#include "tesk/url/url.hpp"

namespace tesk::platform {
namespace {

// Quotes the manifest's version, so it serves only the checks after the signature; the signature
// refusal uses fixed text.
UpdateDecision refuse(UpdateRefusal refusal, const UpdateManifest& manifest, const std::string& why) {
  return {refusal, "update " + manifest.version.text() + " refused: " + why};
}

}  // namespace

UpdateDecision decide_update(const UpdateManifest& manifest, const UpdateFacts& facts) {
  // Nothing else in an unsigned manifest is worth reading: anyone could have written it.
  if (!facts.signature_valid)
    return {UpdateRefusal::bad_signature, "update manifest refused: its signature does not verify"};

  if (manifest.platform != facts.platform)
    return refuse(UpdateRefusal::other_platform, manifest,
                  "it is for " + manifest.platform + ", and this is " + std::string(facts.platform));
  if (manifest.channel != facts.channel)
    return refuse(UpdateRefusal::other_channel, manifest,
                  "it is of the " + manifest.channel + " channel, and this follows " + std::string(facts.channel));

  const auto installer = url::Url::parse(manifest.url);
  const auto service = url::Url::parse(facts.service_origin);
  // An address that does not parse counts as not secure, so `installer` holds a value past this
  // check.
  const bool secure = installer && (installer->scheme() == "https" || (facts.allow_http && installer->scheme() == "http"));
  if (!secure)
    return refuse(UpdateRefusal::installer_not_https, manifest,
                  "the installer's address is not an https URL: " + manifest.url);
  if (!service || installer->origin() != service->origin())
    return refuse(UpdateRefusal::installer_elsewhere, manifest,
                  "the installer's address is not on " + std::string(facts.service_origin) + ": " + manifest.url);

  // Equal versions are refused too, and "0.2" equals "0.2.0".
  if (manifest.version <= facts.running_version)
    return refuse(UpdateRefusal::not_newer, manifest, "not newer than the running " + facts.running_version.text());
  // A manifest expiring at this very second is already expired.
  if (manifest.expires <= facts.now)
    return refuse(UpdateRefusal::expired, manifest, "the manifest expired at " + format_utc_time(manifest.expires));
  // Running 1.0 with a minimum of 1.2 is refused here even when 1.5 is offered.
  if (facts.running_version < manifest.minimum_version)
    return refuse(UpdateRefusal::too_old_to_take, manifest,
                  "it needs at least " + manifest.minimum_version.text() + ", and this is " +
                      facts.running_version.text());
  // Bucket b is in a share of r percent when b < r: 0 reaches nobody, 100 everybody.
  if (facts.bucket >= manifest.rollout)
    return refuse(UpdateRefusal::outside_rollout, manifest,
                  "offered to " + std::to_string(manifest.rollout) + "% of installations so far, and this one is in bucket " +
                      std::to_string(facts.bucket));
  return {};
}

}  // namespace tesk::platform
