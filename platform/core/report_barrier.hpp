#pragma once

// Decisions that need the top document's report of the user's input wait here until it has
// arrived. An engine may deliver the report after its own event for the same input (WebView2:
// "NewWindowRequested event might be fired before the WebMessageReceived event"), so a decision
// waits for a round trip: the page's own count of the reports it sent, read back from the page,
// tells when every earlier report is in. A page that cannot answer, or a report that never
// comes, fails the decision closed. Decisions settle in the order they were held.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

namespace tesk::platform {

class ReportBarrier {
 public:
  // How long a decision waits for its reports.
  static constexpr std::chrono::milliseconds WAIT{1000};
  // Called once: true when every report the page had sent by then has arrived.
  using Decide = std::function<void(bool reports_in)>;

  // Holds a decision. The backend then reads the page's count and passes it to counted(),
  // and calls expired() once WAIT has passed, with the ticket returned here.
  std::uint64_t hold(Decide decide);
  // The page's count of reports sent, or nothing when the page could not say.
  void counted(std::uint64_t ticket, std::optional<std::uint64_t> page_count);
  void expired(std::uint64_t ticket);
  // One report of the current document arrived.
  void received();
  // A new document counts its reports from zero.
  void committed() { received_ = 0; }
  std::size_t held() const { return held_.size(); }

 private:
  struct Held {
    std::uint64_t ticket = 0;
    Decide decide;
    std::optional<std::uint64_t> needed;  // the page's count, once known
    bool failed = false;                  // no count, or too late: decided closed
  };
  Held* find(std::uint64_t ticket);
  void settle();

  std::deque<Held> held_;
  std::uint64_t next_ticket_ = 1;
  std::uint64_t received_ = 0;
  bool settling_ = false;
};

// The one line for a decision that failed closed for want of the page's report.
void report_unconfirmed(std::string_view uri);

}  // namespace tesk::platform
