#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tesk/platform/application.hpp"

namespace tesk {

// The local page that stands in for a page of the service that failed to load.
enum class FailurePage {
  none,        // keep what the window shows
  offline,     // the service could not be reached
  not_answering,  // the service took the connection and did not answer in time
  not_secure,  // the service's secure connection failed its certificate checks
};

struct FailurePageChoice {
  FailurePage page = FailurePage::none;
  bool timed_recheck = false;  // check again by itself, 2 s doubling to a minute
  bool operator==(const FailurePageChoice&) const = default;
};

// A failed top-level load of an in-app page: which page to show, and whether to keep trying.
// A certificate that fails now fails the same way in 2 s, so only an outage is rechecked.
FailurePageChoice choose_failure_page(platform::LoadError error, bool service_page);

// Where the offline page is served for a service that did not answer in time: it says so.
url::Url not_answering_page_url();

// The "[tesk] " line for a page of the service that did not answer within `waited`.
std::string not_answering_line(std::string_view page, std::chrono::milliseconds waited);

// Where the not-secure page is served, saying which case it is. Host and reason travel as
// query values the page reads as text, never as markup.
url::Url not_secure_page_url(platform::CertificateProblem problem, std::string_view host,
                             std::string_view engine_reason);

// The query value that names each case to the page.
std::string_view problem_name(platform::CertificateProblem problem);

// The "[tesk] " line's text for a certificate failure of the service.
std::string certificate_failure_line(std::string_view host, platform::CertificateProblem problem,
                                     std::string_view engine_reason);

}  // namespace tesk
