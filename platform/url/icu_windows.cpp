#include <windows.h>

#include <string>

#include "icu_idna.hpp"

// Windows 10 1903 and later ship ICU as icu.dll, exporting the C API under its plain names.
// Where it is missing (older Windows, Wine), an application-local ICU (icuucNN.dll beside the
// program, as ICU's own Windows builds name it, with version-suffixed exports) is used instead.
// Only the program's folder and System32 are searched, never the working directory.

namespace {

using OpenFn = UIDNA* (*)(std::uint32_t, UErrorCode*);
using CloseFn = void (*)(UIDNA*);
using ToAsciiFn = std::int32_t (*)(const UIDNA*, const UChar*, std::int32_t, UChar*, std::int32_t, UIDNAInfo*,
                                   UErrorCode*);
using VersionFn = void (*)(std::uint8_t*);

struct IcuApi {
  OpenFn open = nullptr;
  CloseFn close = nullptr;
  ToAsciiFn to_ascii = nullptr;
  int major = 0;
};

constexpr DWORD kSearch = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

template <class Fn>
Fn symbol(HMODULE module, const std::string& name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name.c_str())));
}

bool bind(HMODULE module, const std::string& suffix, IcuApi& api) {
  api.open = symbol<OpenFn>(module, "uidna_openUTS46" + suffix);
  api.close = symbol<CloseFn>(module, "uidna_close" + suffix);
  api.to_ascii = symbol<ToAsciiFn>(module, "uidna_nameToASCII" + suffix);
  auto version = symbol<VersionFn>(module, "u_getVersion" + suffix);
  if (api.open == nullptr || api.close == nullptr || api.to_ascii == nullptr || version == nullptr) return false;
  std::uint8_t info[4] = {};
  version(info);
  api.major = info[0];
  return true;
}

IcuApi load() {
  IcuApi api;
  if (HMODULE system = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    if (bind(system, "", api)) return api;
    FreeLibrary(system);
  }
  for (int major = 90; major >= 60; --major) {
    const std::wstring name = L"icuuc" + std::to_wstring(major) + L".dll";
    HMODULE local = LoadLibraryExW(name.c_str(), nullptr, kSearch);
    if (local == nullptr) continue;
    if (bind(local, "_" + std::to_string(major), api)) return api;
    FreeLibrary(local);
  }
  return IcuApi{};
}

const IcuApi& icu() {
  static const IcuApi api = load();  // kept loaded for the life of the process
  return api;
}

}  // namespace

UIDNA* uidna_openUTS46(std::uint32_t options, UErrorCode* status) {
  if (icu().open == nullptr) {
    *status = U_MISSING_RESOURCE_ERROR;
    return nullptr;
  }
  return icu().open(options, status);
}

void uidna_close(UIDNA* idna) {
  if (icu().close != nullptr) icu().close(idna);
}

std::int32_t uidna_nameToASCII(const UIDNA* idna, const UChar* name, std::int32_t length, UChar* dest,
                               std::int32_t capacity, UIDNAInfo* info, UErrorCode* status) {
  if (icu().to_ascii == nullptr) {
    *status = U_MISSING_RESOURCE_ERROR;
    return 0;
  }
  return icu().to_ascii(idna, name, length, dest, capacity, info, status);
}

namespace tesk::url::detail {

int icu_major_version() { return icu().major; }

}  // namespace tesk::url::detail
