# The Windows shell's update check: where the manifest is, the key it must be signed with,
# and when the check runs. Linux has no updater (apt updates the shell), so only the Windows
# backend reads these.

set(TESK_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Hex of the 64-byte P-256 point X||Y update manifests are checked against (empty: no update check)")
set(TESK_UPDATE_MANIFEST_PATH "/desktop/update/windows-x64.json" CACHE STRING
    "Path of the update manifest on the service's origin; its signature is at the same path plus .sig")
option(TESK_UPDATE_CHECK "Check for updates at all (OFF for builds that must never check)" ON)
set(TESK_UPDATE_FIRST_CHECK_SECONDS "60" CACHE STRING "Seconds after start before the first update check")
option(TESK_UPDATE_ALLOW_HTTP "Allow a plain http manifest and installer (test builds only)" OFF)

# tesk_update_settings(TARGET [PUBLIC_KEY hex] [MANIFEST_PATH path] [CHECK ON|OFF]
#                      [FIRST_CHECK_SECONDS n] [ALLOW_HTTP ON|OFF])
# Gives TARGET's sources the settings as definitions: TESK_UPDATE_PUBLIC_KEY and
# TESK_UPDATE_MANIFEST_PATH (string literals), TESK_UPDATE_CHECK and TESK_UPDATE_ALLOW_HTTP
# (0 or 1), TESK_UPDATE_FIRST_CHECK_SECONDS (a number). What is not given comes from the cache;
# a test build passes its own. A malformed value stops the configuration.
function(tesk_update_settings target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PUBLIC_KEY;MANIFEST_PATH;CHECK;FIRST_CHECK_SECONDS;ALLOW_HTTP" "")
  foreach(name PUBLIC_KEY MANIFEST_PATH CHECK FIRST_CHECK_SECONDS ALLOW_HTTP)
    if(NOT DEFINED arg_${name})
      set(arg_${name} "${TESK_UPDATE_${name}}")
    endif()
  endforeach()
  if(NOT arg_PUBLIC_KEY STREQUAL "" AND NOT arg_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "TESK_UPDATE_PUBLIC_KEY is not hexadecimal: print it with packaging/release/update_manifest.py public-key")
  endif()
  string(LENGTH "${arg_PUBLIC_KEY}" key_length)
  if(NOT key_length EQUAL 0 AND NOT key_length EQUAL 128)
    message(FATAL_ERROR "TESK_UPDATE_PUBLIC_KEY has ${key_length} hexadecimal digits; the P-256 point X||Y has 128")
  endif()
  # A path on the origin, and nothing that would need escaping in a string literal or a URL.
  if(NOT arg_MANIFEST_PATH MATCHES "^/[A-Za-z0-9._~/-]*$")
    message(FATAL_ERROR "TESK_UPDATE_MANIFEST_PATH \"${arg_MANIFEST_PATH}\" is not a path like /desktop/update/windows-x64.json")
  endif()
  if(NOT arg_FIRST_CHECK_SECONDS MATCHES "^[0-9]+$" OR arg_FIRST_CHECK_SECONDS GREATER 86400)
    message(FATAL_ERROR "TESK_UPDATE_FIRST_CHECK_SECONDS \"${arg_FIRST_CHECK_SECONDS}\" is not a number of seconds up to a day")
  endif()
  set(check 0)
  if(arg_CHECK)
    set(check 1)
  endif()
  set(allow_http 0)
  if(arg_ALLOW_HTTP)
    set(allow_http 1)
  endif()
  target_compile_definitions(${target} PRIVATE
    TESK_UPDATE_PUBLIC_KEY="${arg_PUBLIC_KEY}" TESK_UPDATE_MANIFEST_PATH="${arg_MANIFEST_PATH}"
    TESK_UPDATE_CHECK=${check} TESK_UPDATE_FIRST_CHECK_SECONDS=${arg_FIRST_CHECK_SECONDS}
    TESK_UPDATE_ALLOW_HTTP=${allow_http})
endfunction()

if(TESK_UPDATE_ALLOW_HTTP)
  message(WARNING "TESK_UPDATE_ALLOW_HTTP is ON: updates may come over plain http. Test builds only.")
endif()
