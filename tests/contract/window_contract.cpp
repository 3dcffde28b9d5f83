#include "window_contract.hpp"

#include <memory>

#include "tesk/platform/local_content.hpp"

namespace tesk::contract {
namespace {

using platform::AppHandle;

struct Run {
  AppHandle app;
  std::string unreachable;
  std::function<void(const std::string&)> log;
  std::vector<std::string> seen;
  int failures = 0;

  void note(std::string line) {
    log(line);
    seen.push_back(std::move(line));
  }

  void show(platform::Window& window, const std::string& href, const char* what) {
    auto page = url::Url::parse(href);
    auto shown = window.show_local_page(*page);
    note(std::string(shown ? "shown " : "refused ") + what);
  }

  // Rows run while the first failure is being reported: a local page refused outside the
  // local-content origin and where it serves nothing, then shown in the failed load's place;
  // once that is showing, a reload must load the failed URL again.
  void load_failed(const platform::LoadFailure& failure) {
    auto window = app->get_window("main");
    if (!window) return;
    note("failed " + failure.uri);
    if (++failures == 1) {
      show(*window, "https://outside.test/", "a page outside the local content");
      show(*window, std::string(platform::LOCAL_CONTENT_ORIGIN) + "/missing.html", "a page that is not there");
      show(*window, std::string(platform::LOCAL_CONTENT_ORIGIN) + "/", "the index in the failed load's place");
      app->schedule(std::chrono::milliseconds(0), [this] {
        note("reload");
        if (auto w = app->get_window("main")) (void)w->reload();
      });
      return;
    }
    // The reload reached the failed URL again: the rows are done.
    app->exit(seen == expected_observations(*url::Url::parse(unreachable)) ? 0 : 1);
  }
};

}  // namespace

std::vector<std::string> expected_observations(const url::Url& unreachable) {
  const std::string failed = "failed " + std::string(unreachable.href());
  return {failed, "refused a page outside the local content", "refused a page that is not there",
          "shown the index in the failed load's place", "reload", failed};
}

platform::Status exercise_window_contract(AppHandle app, const url::Url& unreachable,
                                          std::function<void(const std::string&)> log) {
  auto run = std::make_shared<Run>(Run{app, std::string(unreachable.href()), std::move(log), {}, 0});
  platform::WindowBuilder builder;
  builder.definition = app->config().windows.front();
  builder.definition.start_url = unreachable;
  builder.on_load_failed = [run](const platform::LoadFailure& failure) { run->load_failed(failure); };
  if (auto built = app->build_window(std::move(builder)); !built) return std::unexpected(built.error());
  return {};
}

}  // namespace tesk::contract
