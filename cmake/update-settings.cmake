# The Windows shell's update check: where the manifest is, the key it must be signed with,
# and when the check runs. Linux has no updater (apt updates the shell), so only the Windows
# backend reads these (platform/win32/CMakeLists.txt hands them to its sources).

set(TESK_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Hex of the 64-byte P-256 point X||Y update manifests are checked against (empty: no update check)")
set(TESK_UPDATE_MANIFEST_PATH "/desktop/update/windows-x64.json" CACHE STRING
    "Path of the update manifest on the service's origin; its signature is at the same path plus .sig")
option(TESK_UPDATE_CHECK "Check for updates at all (OFF for builds that must never check)" ON)
set(TESK_UPDATE_FIRST_CHECK_SECONDS "60" CACHE STRING "Seconds after start before the first update check")

# tesk_check_update_settings(PUBLIC_KEY MANIFEST_PATH FIRST_CHECK_SECONDS)
# Stops the configuration at a malformed value, saying which and why: a key of the wrong length
# would only show at run time, as an update check that refuses everything.
function(tesk_check_update_settings key path first_seconds)
  if(NOT key STREQUAL "" AND NOT key MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "TESK_UPDATE_PUBLIC_KEY is not hexadecimal: print it with packaging/release/update_manifest.py public-key")
  endif()
  string(LENGTH "${key}" key_length)
  if(NOT key_length EQUAL 0 AND NOT key_length EQUAL 128)
    message(FATAL_ERROR "TESK_UPDATE_PUBLIC_KEY has ${key_length} hexadecimal digits; the P-256 point X||Y has 128")
  endif()
  # A path on the origin, and nothing that would need escaping in a string literal or a URL.
  if(NOT path MATCHES "^/[A-Za-z0-9._~/-]*$")
    message(FATAL_ERROR "TESK_UPDATE_MANIFEST_PATH \"${path}\" is not a path like /desktop/update/windows-x64.json")
  endif()
  if(NOT first_seconds MATCHES "^[0-9]+$" OR first_seconds GREATER 86400)
    message(FATAL_ERROR "TESK_UPDATE_FIRST_CHECK_SECONDS \"${first_seconds}\" is not a number of seconds up to a day")
  endif()
endfunction()

tesk_check_update_settings("${TESK_UPDATE_PUBLIC_KEY}" "${TESK_UPDATE_MANIFEST_PATH}" "${TESK_UPDATE_FIRST_CHECK_SECONDS}")

# No setting lets the product fetch updates over plain http: a test program passes its own
# (tesk_update_settings_library in platform/win32/CMakeLists.txt). A tree configured before
# keeps the old option in its cache, where nothing reads it any more.
unset(TESK_UPDATE_ALLOW_HTTP CACHE)
