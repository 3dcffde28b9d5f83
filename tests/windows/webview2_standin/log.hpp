#pragma once

// The stand-in's record of what the shell asked of it: one line per call, appended to the
// file TESK_WV2_LOG names, written at once so a test can read it while the program runs.

#include <windows.h>

#include <string>
#include <string_view>

namespace wv2 {

void log_line(std::string_view line) noexcept;
// What every generated stub answers: the method is recorded as one the shell called but
// the stand-in does not implement.
HRESULT unimplemented(const char* method) noexcept;

std::string narrow(LPCWSTR text);
std::wstring widen(std::string_view text);
// A copy the caller frees with CoTaskMemFree, as the SDK's LPWSTR getters hand out.
HRESULT give_string(const std::wstring& text, LPWSTR* out) noexcept;
// An environment variable, empty when unset.
std::wstring environment(const wchar_t* name);
// TESK_WV2_FAIL="STEP[ HRESULT]" (environment, controller, script): that step completes with
// the HRESULT (E_FAIL when none is given); S_OK for every other step.
HRESULT scripted_failure(std::wstring_view step);

}  // namespace wv2
