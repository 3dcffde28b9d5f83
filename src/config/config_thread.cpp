/*
 * Builds the configuration on a temporary thread, because the calling thread's stack may be too
 * small for it. A Job on the caller's stack carries the assets in and the result out, so the
 * caller must join before it reads the result or returns. Failures to start the thread and
 * failures of the build itself come back as different kinds.
 */
#include "config/config_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>

#include "config/shell_config.hpp"

namespace tesk {
namespace {

struct Job {
  AssetTable assets;
  std::optional<platform::Result<ShellConfig>> result;
};

// Exceptions become error results here, since one leaving a noexcept function would end the
// program.
void* run_job(void* arg) noexcept {
  auto* job = static_cast<Job*>(arg);
  try {
    job->result.emplace(build_shell_config(std::move(job->assets)));
  } catch (const std::exception& e) {
    job->result.emplace(platform::fail(e.what()));
  } catch (...) {
    job->result.emplace(platform::fail("unknown error"));
  }
  return nullptr;
}

struct ThreadAttr {
  pthread_attr_t attr;
  // Declared after attr, which it initializes; only a successful init is paired with a destroy.
  int init_error = pthread_attr_init(&attr);
  ~ThreadAttr() {
    if (init_error == 0) pthread_attr_destroy(&attr);
  }
};

}  // namespace

std::expected<ShellConfig, ConfigThreadError> build_shell_config_on_thread(AssetTable assets) {
  Job job{std::move(assets), std::nullopt};
  ThreadAttr attr;
  int err = attr.init_error;
  if (err == 0) err = pthread_attr_setstacksize(&attr.attr, CONFIG_THREAD_STACK_SIZE);
  pthread_t thread{};
  if (err == 0) err = pthread_create(&thread, &attr.attr, run_job, &job);
  // No thread runs on this path, so there is nothing to join.
  if (err != 0)
    return std::unexpected(ConfigThreadError{ConfigThreadFailure::thread_not_started, std::strerror(err)});
  pthread_setname_np(thread, "shell-config");
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result)
    return std::unexpected(ConfigThreadError{
        ConfigThreadFailure::config_failed,
        job.result ? job.result->error().message : std::string("no result")});
  return std::move(**job.result);
}

}  // namespace tesk
