/*
 * Queues decisions and settles them from the front, once the reports received reach the page's
 * count or the decision has failed. A new count, an expiry and an arriving report each end in
 * settle(), so whichever completes the condition releases the decision.
 */
#include "core/report_barrier.hpp"

#include <algorithm>
#include <string>

#include "core/diagnostic_line.hpp"
#include "tesk/platform/diagnostics.hpp"

namespace tesk::platform {

std::uint64_t ReportBarrier::hold(Decide decide) {
  const std::uint64_t ticket = next_ticket_++;
  held_.push_back(Held{ticket, std::move(decide), std::nullopt, false});
  return ticket;
}

ReportBarrier::Held* ReportBarrier::find(std::uint64_t ticket) {
  const auto it = std::ranges::find(held_, ticket, &Held::ticket);
  return it == held_.end() ? nullptr : &*it;
}

void ReportBarrier::counted(std::uint64_t ticket, std::optional<std::uint64_t> page_count) {
  Held* held = find(ticket);
  if (held == nullptr) return;  // already decided (it expired)
  if (page_count)
    held->needed = *page_count;
  else
    held->failed = true;
  settle();
}

void ReportBarrier::expired(std::uint64_t ticket) {
  Held* held = find(ticket);
  if (held == nullptr) return;
  held->failed = true;
  settle();
}

void ReportBarrier::received() {
  ++received_;
  settle();
}

void ReportBarrier::settle() {
  // A decision may hold another, or a report may arrive meanwhile: one loop settles them all.
  if (settling_) return;
  settling_ = true;
  // Clears the flag on every way out, even when a decision throws; left set, it would stop all
  // later settling.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{settling_};
  while (!held_.empty()) {
    Held& front = held_.front();
    // With a count of 3 and 2 reports in, the decision waits for one more; a count of 0 passes at
    // once.
    const bool in = !front.failed && front.needed && received_ >= *front.needed;
    if (!in && !front.failed) break;  // an earlier decision still waits: later ones wait behind it
    // Taken off the queue before it is called, because the decision may itself change the queue
    // through hold().
    Decide decide = std::move(front.decide);
    held_.pop_front();
    if (decide) decide(in);
  }
}

void report_unconfirmed(std::string_view uri) {
  write_line("[tesk] did not open " + url_in_line(uri) + ": the page did not confirm the user's input in time");
}

}  // namespace tesk::platform
