/*
 * Checks a pattern's escapes once in compile, then matches whole texts against it byte by byte,
 * with '*' for any run, '?' for one byte and a backslash for a literal.
 */
#include "tesk/platform/glob.hpp"

#include <cstddef>

namespace tesk::platform {

Result<Glob> Glob::compile(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '\\') continue;
    if (i + 1 == pattern.size())
      return fail("invalid glob pattern '" + std::string(pattern) + "': dangling escape at the end");
    ++i;
  }
  return Glob(std::string(pattern));
}

bool Glob::matches(std::string_view text) const {
  // Iterative matcher with one backtrack point per '*': linear in practice, never recursive.
  std::string_view p = pattern_;
  std::size_t pi = 0, ti = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (ti < text.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star_p = pi++;
      star_t = ti;
      continue;
    }
    if (pi < p.size()) {
      char want = p[pi];
      std::size_t width = 1;
      if (want == '\\') {
        // The index is in range because compile refuses a pattern that ends in a lone backslash.
        want = p[pi + 1];
        width = 2;
      }
      // '?' is tested on the raw pattern byte, so an escaped one matches only a real question
      // mark.
      if (p[pi] == '?' || want == text[ti]) {
        pi += width;
        ++ti;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    pi = star_p + 1;
    // The last '*' takes one more byte and matching resumes behind it: "*ab" on "aab" fails at the
    // second 'a', then succeeds from there.
    ti = ++star_t;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace tesk::platform
