#pragma once

#include <string>
#include <string_view>

#include "tesk/platform/result.hpp"

namespace tesk::platform {

// A compiled glob over labels: '*' matches any run of characters, '?' exactly one,
// '\' escapes the next character. Compilation rejects a dangling escape.
class Glob {
 public:
  static Result<Glob> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

 private:
  explicit Glob(std::string pattern) : pattern_(std::move(pattern)) {}
  std::string pattern_;
};

}  // namespace tesk::platform
