/*
 * Performs a blocking HTTP GET through WinHTTP and passes the body to the caller's sink in pieces.
 * One session, opened once, serves every request, while each get opens its own connection and
 * request handles and closes them on return. Limits apply in stages: a time-out on each network
 * wait, the announced length before the body, then the stop flag, the deadline and the running
 * total as pieces arrive. The first failure, the sink's own included, ends the transfer.
 */
#include "updates/http_fetch.hpp"

#include <algorithm>
#include <vector>

#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

// This is the most one read returns, and so the largest piece a sink receives.
constexpr DWORD PIECE = 64 * 1024;

std::unexpected<Error> winhttp_failure(const std::string& what) {
  const DWORD code = GetLastError();
  // Wine reports the socket's own time-out (WSAETIMEDOUT) where Windows says ERROR_WINHTTP_TIMEOUT.
  if (code == ERROR_WINHTTP_TIMEOUT || code == 10060) return fail(what + ": timed out");
  return fail(what + ": " + system_message(code) + " (" + std::to_string(code) + ")");
}

int timeout_ms(std::chrono::milliseconds wait) {
  // WinHTTP takes a time-out of 0 as no limit, so the lowest value is 1 ms. The highest, a day, is
  // 86,400,000 ms and fits an int.
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 1, 24 * 3600 * 1000));
}

}  // namespace

Result<HttpClient> HttpClient::open(const std::atomic<bool>& stop) {
  // The system's proxy settings, automatic configuration included (Windows 8.1 and later);
  // where that access type is unknown, the settings netsh winhttp keeps.
  HINTERNET session = WinHttpOpen(L"Tesk-Updater/1", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr)
    session = WinHttpOpen(L"Tesk-Updater/1", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) return winhttp_failure("cannot open WinHTTP");
  // The client keeps the address of the flag, not a copy, so the flag has to outlive it.
  return HttpClient(Handle(session), stop);
}

Status HttpClient::get(const std::string& url, const FetchLimits& limits, const BodySink& sink) const {
  const std::wstring wide = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for a pointer into wide rather than a copy. The parts
  // are not null-terminated, so they are read with their lengths, and wide must stay alive until
  // then.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) return winhttp_failure("cannot read the address " + url);
  if (parts.nScheme != INTERNET_SCHEME_HTTPS && parts.nScheme != INTERNET_SCHEME_HTTP)
    return fail("not an http address: " + url);
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The query is reported apart from the path: "/a?b=1" splits into "/a" and "?b=1", and the
  // request needs both.
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  const int wait = timeout_ms(limits.wait);
  // Nothing is sent yet: this only names the server, and an unreachable one shows up when the
  // request is sent.
  Handle connection(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return winhttp_failure("cannot connect to " + url);
  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  Handle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, secure | WINHTTP_FLAG_REFRESH));
  if (!request) return winhttp_failure("cannot request " + url);
  // Every wait bounded, the response's headers too (their own option, 90 s unless set).
  DWORD headers_wait = static_cast<DWORD>(wait);
  if (!WinHttpSetTimeouts(request.get(), wait, wait, wait, wait) ||
      !WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_wait, sizeof headers_wait))
    return winhttp_failure("cannot set time-outs");
  // Without redirects a 301 or 302 arrives as the status itself and is refused by the check for
  // 200 below.
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);

  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr))
    return winhttp_failure("no answer from " + url);

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return winhttp_failure("no status from " + url);
  if (status != 200) return fail(url + " answered " + std::to_string(status));

  // A length announced over the limit is refused before any of the body is read.
  wchar_t length_text[32] = {};
  DWORD length_size = sizeof length_text;
  // An answer without a Content-Length makes the query fail and passes on; the running total below
  // still holds it to the limit.
  if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                          &length_size, WINHTTP_NO_HEADER_INDEX) &&
      std::wcstoull(length_text, nullptr, 10) > limits.max_bytes)
    return fail(url + " is larger than " + std::to_string(limits.max_bytes) + " bytes");

  // The time for the whole body starts once the headers are in. It is checked between reads, so a
  // read already waiting ends by its own time-out.
  const auto deadline = std::chrono::steady_clock::now() + limits.whole;
  std::vector<std::uint8_t> piece(PIECE);
  std::uint64_t total = 0;
  for (;;) {
    if (stop_->load()) return fail("stopped: the program is quitting");
    if (std::chrono::steady_clock::now() > deadline) return fail(url + " took too long");
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), piece.data(), PIECE, &read)) return winhttp_failure("reading " + url);
    // A successful read of zero bytes marks the end of the body. The total is not compared with
    // the announced length here, so callers that know the size check it themselves.
    if (read == 0) return {};
    total += read;
    // Counting comes before the sink, which never gets more than max_bytes: with a limit of
    // 100,000 and two full pieces, the first 65,536 bytes are delivered and the second piece is
    // refused at 131,072.
    if (total > limits.max_bytes) return fail(url + " is larger than " + std::to_string(limits.max_bytes) + " bytes");
    if (auto taken = sink(std::span(piece.data(), read)); !taken) return taken;
  }
}

}  // namespace tesk::platform::win32
