/*
 * Numbers the probes and keeps at most one out, so a late answer or deadline for an earlier probe
 * matches nothing.
 */
#include "core/page_probe.hpp"

namespace tesk::platform {

std::optional<unsigned> PageProbe::send() {
  if (out_) return std::nullopt;
  overdue_ = false;
  out_ = ++next_;
  return out_;
}

bool PageProbe::answered(unsigned probe) {
  if (out_ != probe) return false;
  out_.reset();
  return overdue_;
}

bool PageProbe::overdue(unsigned probe) {
  if (out_ != probe) return false;
  overdue_ = true;
  return true;
}

}  // namespace tesk::platform
