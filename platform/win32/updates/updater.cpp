#include "updates/updater.hpp"

#include <windows.h>
#include <shlobj.h>

#include <condition_variable>
#include <mutex>

#include "core/diagnostic_line.hpp"
#include "core/update_bucket.hpp"
#include "updates/download.hpp"
#include "unicode.hpp"

namespace tesk::platform::win32 {
namespace {

// How long quitting waits for the check's thread to notice: it never waits for the network.
constexpr DWORD QUIT_WAIT_MS = 200;

std::filesystem::path known_folder(const KNOWNFOLDERID& id) {
  PWSTR found = nullptr;
  std::filesystem::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &found)) && found != nullptr) folder = found;
  if (found != nullptr) CoTaskMemFree(found);
  return folder;
}

}  // namespace

struct Updater::State {
  UpdateSettings settings;
  UpdatePlaces places;
  DottedVersion running_version;
  std::function<void()> ready;

  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::optional<ReadyInstaller> waiting;  // under mutex

  // Sleeps for `delay` unless told to stop; true when it is time to stop.
  bool sleep(std::chrono::seconds delay) {
    std::unique_lock lock(mutex);
    return wake.wait_for(lock, delay, [this] { return stop.load(); });
  }

  void run() noexcept {
    try {
      if (sleep(settings.first_check)) return;
      for (;;) {
        CheckOutcome outcome = check_for_update(settings, places, running_version, stop);
        if (stop.load()) return;  // quitting: nothing more is said or kept
        if (auto* installer = std::get_if<ReadyInstaller>(&outcome)) {
          write_line("[tesk] update: Tesk " + installer->version + " is ready at " +
                     narrow(installer->path.wstring()));
          {
            const std::lock_guard lock(mutex);
            waiting = *installer;
          }
          if (ready) ready();
          return;
        }
        write_line("[tesk] " + std::get<NoUpdate>(outcome).line);
        if (sleep(settings.period)) return;
      }
    } catch (...) {
      write_line("[tesk] update check: stopped by an unexpected failure");
    }
  }
};

std::filesystem::path updates_folder(const std::string& identifier) {
  const std::filesystem::path local = known_folder(FOLDERID_LocalAppData);
  return local.empty() ? local : local / widen(identifier) / L"updates";
}

namespace {

// Left beside the installer when quitting starts it: the next start says what became of it.
constexpr std::wstring_view STARTED_MARK = L"started-";

// What the installer started at the last quit did, told by the version now running: the same
// as the installer's, it installed; another, it failed or was cancelled.
void report_last_update(const std::filesystem::path& folder, std::string_view running) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::wstring name = it->path().filename().wstring();
    if (!name.starts_with(STARTED_MARK)) continue;
    const std::string version = narrow(std::wstring_view(name).substr(STARTED_MARK.size()));
    if (version == running)
      write_line("[tesk] update: the installer of Tesk " + version + " started at the last quit installed it");
    else
      write_line("[tesk] update: the installer of Tesk " + version + " started at the last quit did not install it; "
                 "this is still " + std::string(running));
  }
}

}  // namespace

std::unique_ptr<Updater> Updater::start(const UpdateSettings& settings, const Identity& identity,
                                        std::function<void()> ready) {
  const std::filesystem::path folder = updates_folder(identity.identifier);
  // The installer this program was installed with, or one never kept: the next run starts afresh.
  if (!folder.empty()) {
    report_last_update(folder, identity.version);
    clear_updates_folder(folder);
  }
  if (!settings.check) return nullptr;
  if (settings.public_key.empty()) {
    write_line("[tesk] update check off: this build has no update key");
    return nullptr;
  }
  auto running = parse_dotted_version(identity.version);
  const std::filesystem::path config = known_folder(FOLDERID_RoamingAppData);
  if (!running || folder.empty() || config.empty()) {
    write_line("[tesk] update check off: no version or no application-data folder");
    return nullptr;
  }
  auto state = std::make_shared<State>();
  state->settings = settings;
  state->places = UpdatePlaces{folder, config / widen(identity.identifier) / widen(ROLLOUT_BUCKET_FILE),
                               L"Software\\Policies\\" + widen(identity.identifier)};
  state->running_version = *running;
  state->ready = std::move(ready);

  // The thread holds its own reference: quitting does not wait for it to end.
  auto* held = new std::shared_ptr<State>(state);
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* param) -> DWORD {
        std::unique_ptr<std::shared_ptr<State>> own(static_cast<std::shared_ptr<State>*>(param));
        (*own)->run();
        return 0;
      },
      held, 0, nullptr);
  if (thread == nullptr) {
    delete held;
    write_line("[tesk] update check off: cannot start its thread: " + system_message(GetLastError()));
    return nullptr;
  }
  return std::unique_ptr<Updater>(new Updater(std::move(state), thread));
}

Updater::~Updater() {
  quit_check();
  if (thread_ != nullptr) CloseHandle(thread_);
}

std::optional<ReadyInstaller> Updater::waiting() const {
  const std::lock_guard lock(state_->mutex);
  return state_->waiting;
}

void Updater::quit_check() noexcept {
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->stop.exchange(true)) return;  // told once, waited for once
  }
  state_->wake.notify_all();
  if (thread_ != nullptr) WaitForSingleObject(thread_, QUIT_WAIT_MS);
}

void Updater::quit() noexcept {
  quit_check();
  const auto installer = waiting();
  if (!installer) return;
  try {
    // A policy set since the installer was fetched holds at quit too.
    if (update_check_turned_off(state_->places.policy_key)) {
      write_line("[tesk] update: turned off by the UpdateCheck policy; the installer of Tesk " + installer->version +
                 " is not run");
      return;
    }
    // Read again through the handle held since it was checked: what runs is what was checked.
    if (auto same = installer->held ? installer->held->still_the_checked_one() : Status(fail("it is not held"));
        !same) {
      write_line("[tesk] update: the installer of Tesk " + installer->version + " is not run: " + same.error().message);
      return;
    }
    // Silent, in update mode: it waits for this process to end, upgrades in place, starts nothing.
    std::wstring command = L"\"" + installer->path.wstring() + L"\" /S /Update";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring folder = installer->path.parent_path().wstring();
    if (!CreateProcessW(installer->path.c_str(), command.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, folder.c_str(), &startup, &process)) {
      write_line("[tesk] update: cannot start the installer of Tesk " + installer->version + ": " +
                 system_message(GetLastError()));
      return;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    write_line("[tesk] update: started the installer of Tesk " + installer->version);
    // For the next start's line; a mark that cannot be written only loses that line.
    const std::filesystem::path mark = installer->path.parent_path() / (std::wstring(STARTED_MARK) + widen(installer->version));
    const HANDLE written = CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (written != INVALID_HANDLE_VALUE) CloseHandle(written);
  } catch (...) {
  }
}

}  // namespace tesk::platform::win32
