#pragma once

#include <expected>
#include <string>

namespace tesk::platform {

// A platform failure, carried as a value. The text is what a person reads in a diagnostic.
struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace tesk::platform
