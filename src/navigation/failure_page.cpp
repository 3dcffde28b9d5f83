/*
 * Maps load errors and certificate problems to the local page that stands in, to the address that
 * carries the details to that page, and to the text of the diagnostic line. choose_failure_page
 * makes the choice, and the URL and line builders then serve the page it named. The engine's
 * reason goes through one_line on its way into both the address and the diagnostic. Nothing here
 * keeps state between calls.
 */
#include "navigation/failure_page.hpp"

#include <array>

#include "tesk/platform/diagnostics.hpp"
#include "tesk/platform/local_content.hpp"
#include "tesk/url/form_urlencoded.hpp"

namespace tesk {
namespace {

using platform::CertificateProblem;
using platform::LoadError;

// The engine's words, on one line and of a readable length: a reason is a hint, not a report.
std::string one_line(std::string_view text) {
  constexpr std::size_t LONGEST = 300;
  std::string line;
  bool cut = false;
  for (char c : text) {
    // The cut is noted only when a further byte is waiting, so a text that fills exactly 300 bytes
    // does not lose its last character.
    if (line.size() >= LONGEST) {
      cut = true;
      break;
    }
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    // A run of control characters becomes one space and a leading run vanishes: "a\r\n\tb" gives
    // "a b".
    if (control && (line.empty() || line.back() == ' ')) continue;
    line += control ? ' ' : c;
  }
  // A cut must not leave half a UTF-8 sequence behind: the last one goes whole.
  if (cut) {
    // If the 300 bytes end in E2 82, end steps from 300 to 299, finds the lead byte E2 and the
    // line shrinks to 298; an ASCII last byte leaves all 300.
    std::size_t end = line.size();
    while (end > 0 && (static_cast<unsigned char>(line[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 0 && (static_cast<unsigned char>(line[end - 1]) & 0x80) != 0) line.resize(end - 1);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string_view describe(CertificateProblem problem) {
  // There is no default label, which lets a compiler warn here when a new problem is not handled.
  switch (problem) {
    case CertificateProblem::expired:
      return "its certificate has expired";
    case CertificateProblem::not_yet_valid:
      return "its certificate is not valid yet";
    case CertificateProblem::unknown_issuer:
      return "its certificate was issued by an unknown authority";
    case CertificateProblem::name_mismatch:
      return "its certificate names another host";
    case CertificateProblem::handshake:
      return "the secure connection could not be set up";
    case CertificateProblem::other:
      break;
  }
  return "its certificate was refused";
}

}  // namespace

FailurePageChoice choose_failure_page(LoadError error, bool service_page) {
  // The default choice is no page and no recheck; cancelled, policy and other errors end in the
  // same one.
  if (!service_page) return {};
  switch (error) {
    case LoadError::network:
      return {FailurePage::offline, true};
    case LoadError::not_answering:
      return {FailurePage::not_answering, true};
    case LoadError::certificate:
      return {FailurePage::not_secure, false};
    case LoadError::cancelled:
    case LoadError::policy:
    case LoadError::other:
      break;
  }
  return {};
}

std::string_view problem_name(CertificateProblem problem) {
  switch (problem) {
    case CertificateProblem::expired:
      return "expired";
    case CertificateProblem::not_yet_valid:
      return "not-yet-valid";
    case CertificateProblem::unknown_issuer:
      return "unknown-issuer";
    case CertificateProblem::name_mismatch:
      return "name-mismatch";
    case CertificateProblem::handshake:  // the page's "anything else", with the engine's reason
    case CertificateProblem::other:
      break;
  }
  return "other";
}

url::Url not_answering_page_url() {
  auto page = url::Url::parse(std::string(platform::LOCAL_CONTENT_ORIGIN) + "/?reason=not-answering");
  // If the address does not parse, the result is the index, the same page offline_page_url gives.
  return page ? std::move(*page) : platform::local_content_index();
}

std::string not_answering_line(std::string_view page, std::chrono::milliseconds waited) {
  // Adding half a second before the truncating cast rounds to the nearest second: 1499 ms gives 1
  // s, 1500 ms gives 2 s.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited + std::chrono::milliseconds(500));
  return platform::url_in_line(page) + " did not answer in " + std::to_string(seconds.count()) +
         " s; showing the offline page and trying again";
}

url::Url not_secure_page_url(CertificateProblem problem, std::string_view host, std::string_view engine_reason) {
  const std::array<url::NameValue, 3> query = {{
      {"problem", std::string(problem_name(problem))},
      {"host", std::string(host)},
      {"reason", one_line(engine_reason)},
  }};
  // Form encoding keeps a reason such as "a&b=c" inside its own value, as a%26b%3Dc, instead of
  // starting another pair.
  auto page = url::Url::parse(std::string(platform::LOCAL_CONTENT_ORIGIN) + "/not-secure.html?" +
                              url::serialize_form_urlencoded(query));
  return page ? std::move(*page) : platform::local_content_index();
}

std::string certificate_failure_line(std::string_view host, CertificateProblem problem, std::string_view engine_reason) {
  std::string line = "the secure connection to " + std::string(host) + " failed: " + std::string(describe(problem));
  // A reason made only of spaces and control characters shrinks to nothing here, so no empty
  // brackets appear.
  if (const std::string reason = one_line(engine_reason); !reason.empty()) line += " (" + reason + ")";
  return line + "; showing the not-secure page";
}

}  // namespace tesk
