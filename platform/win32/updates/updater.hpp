#pragma once

// The update schedule of the running program: the first check a while after start, then one
// every period, on a thread of its own that never blocks the window and never delays quitting.
// Once an installer is verified and waiting, checks stop; the installer runs when the program
// quits.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tesk/platform/config.hpp"
#include "updates/update_check.hpp"
#include "updates/update_settings.hpp"

namespace tesk::platform::win32 {

class Updater {
 public:
  // Clears what an earlier run left in the updates folder, then starts the schedule; nothing
  // when the build turns checks off. `ready` runs on the updater's thread once an installer
  // waits (the caller hands it to its own thread).
  static std::unique_ptr<Updater> start(const UpdateSettings& settings, const Identity& identity,
                                        std::function<void()> ready);
  ~Updater();

  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // The installer waiting to run, if any.
  std::optional<ReadyInstaller> waiting() const;

  // The program is quitting: a check under way is abandoned (a partial download is removed by
  // the system as the process ends), and a waiting installer is started detached, silently, in
  // update mode. Returns at once.
  void quit() noexcept;

 private:
  struct State;
  void quit_check() noexcept;
  explicit Updater(std::shared_ptr<State> state, void* thread) : state_(std::move(state)), thread_(thread) {}

  std::shared_ptr<State> state_;
  void* thread_ = nullptr;
};

// The folder where installers wait: %LOCALAPPDATA%\<identifier>\updates.
std::filesystem::path updates_folder(const std::string& identifier);

}  // namespace tesk::platform::win32
