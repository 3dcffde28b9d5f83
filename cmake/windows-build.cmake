# What the Windows cross build needs besides the compiler (see cmake/mingw-w64-x86_64.cmake).

enable_language(RC)

set(TESK_HOST_TOOLS_DIR "${PROJECT_SOURCE_DIR}/build/debug" CACHE PATH
    "A native build tree whose embed_assets and icon_rgba the cross build runs")
set(TESK_WINDOWS_SDK_DIR "${CMAKE_BINARY_DIR}/sdk")

# WebView2 SDK, ICU for the tests, Brotli decoder sources: pinned and hash-checked.
execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/restore-windows-sdk.sh ${TESK_WINDOWS_SDK_DIR}
  RESULT_VARIABLE restore_result)
if(NOT restore_result EQUAL 0)
  message(FATAL_ERROR "Restoring the Windows SDK packages failed")
endif()

foreach(tool embed_assets icon_rgba)
  if(tool STREQUAL "embed_assets")
    set(path ${TESK_HOST_TOOLS_DIR}/src/embed_assets)
  else()
    set(path ${TESK_HOST_TOOLS_DIR}/tools/icon_rgba)
  endif()
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing: build the native tree first (cmake --build --preset debug)")
  endif()
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${path})
endforeach()

# The default window icon, compiled in from icons/32x32.png (as tools/ does natively).
set(TESK_DEFAULT_ICON_CPP ${CMAKE_BINARY_DIR}/generated/default_window_icon.cpp)
add_custom_command(
  OUTPUT ${TESK_DEFAULT_ICON_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND icon_rgba ${PROJECT_SOURCE_DIR}/icons/32x32.png ${TESK_DEFAULT_ICON_CPP}
  DEPENDS ${PROJECT_SOURCE_DIR}/icons/32x32.png
  COMMENT "Generating the default window icon from icons/32x32.png"
  VERBATIM)
add_library(tesk_default_icon STATIC ${TESK_DEFAULT_ICON_CPP})
target_include_directories(tesk_default_icon PUBLIC ${PROJECT_SOURCE_DIR}/src)

# Brotli's decoder, built from its C sources.
set(brotli ${TESK_WINDOWS_SDK_DIR}/brotli/c)
add_library(tesk_brotlidec STATIC
  ${brotli}/common/dictionary.c ${brotli}/common/transform.c
  ${brotli}/dec/bit_reader.c ${brotli}/dec/decode.c ${brotli}/dec/huffman.c ${brotli}/dec/state.c)
target_include_directories(tesk_brotlidec SYSTEM PUBLIC ${brotli}/include)
target_compile_options(tesk_brotlidec PRIVATE -w)
add_library(PkgConfig::BROTLIDEC ALIAS tesk_brotlidec)

# Every program in one folder, beside the DLLs it loads.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
file(GLOB icu_dlls ${TESK_WINDOWS_SDK_DIR}/icu-bin/icuuc*.dll ${TESK_WINDOWS_SDK_DIR}/icu-bin/icudt*.dll)
file(COPY ${icu_dlls} ${TESK_WINDOWS_SDK_DIR}/WebView2Loader.dll DESTINATION ${CMAKE_BINARY_DIR}/bin)

# GoogleTest for MinGW, from Debian's googletest sources.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Only the tests link it; they need it working, not fast.
target_compile_options(gtest PRIVATE -O1)
target_compile_options(gtest_main PRIVATE -O1)
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()

set(TESK_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
