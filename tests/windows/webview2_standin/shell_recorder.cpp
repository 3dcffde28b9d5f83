// What tesk.exe hands to the Windows shell for the desktop, which Wine under Xvfb has no
// notification area to show: the stand-in, loaded into the program as WebView2Loader.dll,
// points the program's imports of Shell_NotifyIconW and SHOpenFolderAndSelectItems at
// recorders. Balloons are logged, then passed on to the system; folders to show are only
// logged (no file manager opens under the tests).
//   Balloon title=TITLE text=TEXT icon=tray|other|none   a balloon (NIF_INFO with a text)
//   BalloonWithdrawn                                     NIF_INFO with an empty text
//   ShowInFolder PATH                                    a folder opened with PATH selected
//   ShellExecuteExW FILE                                 a URL or file handed to its program (then
//                                                        passed on to the system)
// The system's reports of network changes (NotifyIpInterfaceChange) come from the recorder
// instead, when the test says (raise_network_change), on a thread of their own as the
// system's do; Wine raises none of its own.

#include <winsock2.h>
#include <windows.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <mutex>

#include <cstring>
#include <string>

#include "log.hpp"
#include "shell_recorder.hpp"

namespace wv2 {
namespace {

using NotifyIcon = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
NotifyIcon system_notify_icon = nullptr;
using ShellExecute = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
ShellExecute system_shell_execute = nullptr;
HICON tray_icon = nullptr;  // the icon the program added

BOOL WINAPI record_notify_icon(DWORD message, PNOTIFYICONDATAW data) {
  if (data != nullptr && (message == NIM_ADD || message == NIM_MODIFY) && (data->uFlags & NIF_ICON) != 0)
    tray_icon = data->hIcon;
  if (data != nullptr && message == NIM_MODIFY && (data->uFlags & NIF_INFO) != 0) {
    if (data->szInfo[0] == L'\0') {
      log_line("BalloonWithdrawn");
    } else {
      const DWORD kind = data->dwInfoFlags & NIIF_ICON_MASK;
      // NIIF_USER shows hBalloonIcon, or the icon's own hIcon when it is null.
      const HICON shown = kind != NIIF_USER ? nullptr : data->hBalloonIcon ? data->hBalloonIcon : tray_icon;
      const char* icon = shown == nullptr ? "none" : shown == tray_icon ? "tray" : "other";
      log_line("Balloon title=" + narrow(data->szInfoTitle) + " text=" + narrow(data->szInfo) + " icon=" + icon);
    }
  }
  return system_notify_icon(message, data);
}

HRESULT WINAPI record_show_in_folder(PCIDLIST_ABSOLUTE folder, UINT count, PCUITEMID_CHILD_ARRAY, DWORD) {
  wchar_t path[MAX_PATH] = {};
  if (folder == nullptr || !SHGetPathFromIDListW(folder, path)) return E_INVALIDARG;
  log_line("ShowInFolder " + narrow(path) + (count != 0 ? " (with children)" : ""));
  return S_OK;
}

// The program's one subscription to network changes.
std::mutex network_lock;
PIPINTERFACE_CHANGE_CALLBACK network_callback = nullptr;
void* network_context = nullptr;
HANDLE const NETWORK_HANDLE = reinterpret_cast<HANDLE>(0x7e57);

DWORD WINAPI record_notify_ip_interface_change(ADDRESS_FAMILY, PIPINTERFACE_CHANGE_CALLBACK callback, PVOID context,
                                               BOOLEAN, HANDLE* handle) {
  if (callback == nullptr || handle == nullptr) return ERROR_INVALID_PARAMETER;
  {
    std::lock_guard lock(network_lock);
    network_callback = callback;
    network_context = context;
  }
  *handle = NETWORK_HANDLE;
  return NO_ERROR;
}

DWORD WINAPI record_cancel_mib_change_notify2(HANDLE handle) {
  if (handle != NETWORK_HANDLE) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(network_lock);  // returns once no callback runs, as the system's does
  network_callback = nullptr;
  return NO_ERROR;
}

BOOL WINAPI record_shell_execute(SHELLEXECUTEINFOW* info) {
  log_line("ShellExecuteExW " + (info != nullptr && info->lpFile != nullptr ? narrow(info->lpFile) : std::string()));
  return system_shell_execute(info);
}

// Points the executable's import of `name` from `dll` at `replacement`; returns the original.
void* redirect_import(const char* dll, const char* name, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return nullptr;
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); import->Name != 0;
       ++import) {
    if (_stricmp(reinterpret_cast<const char*>(base + import->Name), dll) != 0 || import->OriginalFirstThunk == 0)
      continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
    auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) != 0) continue;
      DWORD protection = 0;
      VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, PAGE_READWRITE, &protection);
      void* original = reinterpret_cast<void*>(addresses->u1.Function);
      addresses->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, protection, &protection);
      return original;
    }
  }
  return nullptr;
}

}  // namespace

bool raise_network_change() {
  const HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        std::lock_guard lock(network_lock);
        if (network_callback == nullptr) return 1;
        network_callback(network_context, nullptr, MibParameterNotification);
        return 0;
      },
      nullptr, 0, nullptr);
  if (thread == nullptr) return false;
  WaitForSingleObject(thread, INFINITE);
  DWORD raised = 1;
  GetExitCodeThread(thread, &raised);
  CloseHandle(thread);
  return raised == 0;
}

void record_shell_calls() {
  system_notify_icon = reinterpret_cast<NotifyIcon>(
      redirect_import("shell32.dll", "Shell_NotifyIconW", reinterpret_cast<void*>(&record_notify_icon)));
  if (system_notify_icon == nullptr)  // not imported, or already redirected
    system_notify_icon = reinterpret_cast<NotifyIcon>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"shell32.dll"), "Shell_NotifyIconW")));
  redirect_import("shell32.dll", "SHOpenFolderAndSelectItems", reinterpret_cast<void*>(&record_show_in_folder));
  system_shell_execute = reinterpret_cast<ShellExecute>(
      redirect_import("shell32.dll", "ShellExecuteExW", reinterpret_cast<void*>(&record_shell_execute)));
  redirect_import("iphlpapi.dll", "NotifyIpInterfaceChange", reinterpret_cast<void*>(&record_notify_ip_interface_change));
  redirect_import("iphlpapi.dll", "CancelMibChangeNotify2", reinterpret_cast<void*>(&record_cancel_mib_change_notify2));
  if (system_shell_execute == nullptr)
    system_shell_execute = reinterpret_cast<ShellExecute>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"shell32.dll"), "ShellExecuteExW")));
}

}  // namespace wv2

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) wv2::record_shell_calls();
  return TRUE;
}
