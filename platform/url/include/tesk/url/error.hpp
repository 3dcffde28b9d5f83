#pragma once

namespace tesk::url {

// The URL Standard has one failure outcome; its validation errors are not surfaced.
enum class ParseError { invalid_url };

}  // namespace tesk::url
