#include "core/hand_off_source.hpp"

namespace tesk::platform {
namespace {

// Every hook runs on the thread of the window's event loop.
thread_local HandOffSource current_source = HandOffSource::shell;

}  // namespace

HandOffScope::HandOffScope(HandOffSource source) : previous_(current_source) { current_source = source; }

HandOffScope::~HandOffScope() { current_source = previous_; }

HandOffSource HandOffScope::current() { return current_source; }

}  // namespace tesk::platform
