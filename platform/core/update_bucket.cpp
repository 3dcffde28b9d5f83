#include "core/update_bucket.hpp"

#include <optional>
#include <random>
#include <string>

#include "core/atomic_file.hpp"

namespace tesk::platform {
namespace {

// The file holds the number in decimal and a newline, as written below; anything else,
// including a number out of range, is treated as damage.
std::optional<int> read_bucket(const std::string& text) {
  if (text.empty() || text.size() > 3 || text.back() != '\n') return std::nullopt;
  const std::string number = text.substr(0, text.size() - 1);
  if (number.empty() || (number.size() > 1 && number[0] == '0')) return std::nullopt;
  int value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

int draw_uniform() {
  std::random_device source;
  return std::uniform_int_distribution<int>(0, 99)(source);
}

}  // namespace

Result<int> rollout_bucket(const std::filesystem::path& file, const std::function<int()>& draw) {
  if (auto text = read_small_file(file, 8))
    if (auto kept = read_bucket(*text)) return *kept;
  const int bucket = draw ? draw() : draw_uniform();
  if (bucket < 0 || bucket > 99) return fail("rollout bucket " + std::to_string(bucket) + " is not from 0 to 99");
  if (auto written = write_file_atomically(file, std::to_string(bucket) + "\n"); !written)
    return fail("cannot keep the rollout bucket: " + written.error().message);
  return bucket;
}

}  // namespace tesk::platform
