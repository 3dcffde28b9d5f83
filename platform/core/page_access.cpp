#include "tesk/platform/page_access.hpp"

#include <algorithm>
#include <string>

namespace tesk::platform {
namespace {

// URL patterns in scopes use '*' for any run of characters and nothing else.
bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  std::string escaped;
  for (char c : pattern) {
    if (c == '?' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  auto glob = Glob::compile(escaped);
  return glob && glob->matches(url);
}

bool grant_matches(const CommandGrant& grant, const PageCaller& caller) {
  // No grant names a remote origin, so a remote caller never matches.
  if (!grant.local_only || !caller.local_content) return false;
  return std::ranges::any_of(grant.windows,
                             [&](const Glob& g) { return g.matches(caller.window_label); });
}

}  // namespace

Status check_page_command(const PageAccessPolicy& policy, std::string_view command_key,
                          const PageCaller& caller) {
  const auto grants = policy.grants.find(std::string(command_key));
  if (grants != policy.grants.end() &&
      std::ranges::any_of(grants->second, [&](const CommandGrant& g) { return grant_matches(g, caller); }))
    return {};
  return fail("Command " + std::string(command_key) + " not allowed by ACL");
}

bool url_in_scope(const UrlScope& scope, std::string_view url) {
  const auto hit = [&](const std::string& p) { return url_pattern_matches(p, url); };
  return std::ranges::any_of(scope.allow, hit) && std::ranges::none_of(scope.deny, hit);
}

}  // namespace tesk::platform
