// Page classification throughput: how many parsed URLs per second the navigation hook can
// judge. The URLs are parsed once up front; only the two predicates are timed.

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "navigation/page_classification.hpp"

namespace {

using tesk::url::Url;

std::vector<Url> parse_all(std::initializer_list<std::string_view> texts) {
  std::vector<Url> urls;
  for (auto text : texts)
    if (auto url = Url::parse(text)) urls.push_back(std::move(*url));
  return urls;
}

const std::vector<Url>& mix() {
  static const std::vector<Url> urls = parse_all({
      "https://www.tesk.app/watchlist?tab=2#top",
      "https://www.tesk.app/news/2026/12/15/markets-close-higher",
      "https://tesk.app/auth/callback?code=abc",
      "https://www.tesk.app/pricing",
      "https://www.tesk.app/",
      "https://www.tesk.app/Dashboard/",
      "https://en.wikipedia.org/wiki/Stock",
      "https://accounts.example.com/o/oauth2/auth?client_id=abc",
      "mailto:support@tesk.app",
      "tel:+1-555-0100",
      "about:blank",
      "tesk-local://tesk.localhost/index.html",
  });
  return urls;
}

void BM_IsInAppUrl(benchmark::State& state) {
  const auto& urls = mix();
  for (auto _ : state)
    for (const Url& url : urls) benchmark::DoNotOptimize(tesk::is_in_app_url(url));
  state.SetItemsProcessed(state.iterations() * static_cast<long>(urls.size()));
}
BENCHMARK(BM_IsInAppUrl);

void BM_IsTrustedUrl(benchmark::State& state) {
  const auto& urls = mix();
  for (auto _ : state)
    for (const Url& url : urls) benchmark::DoNotOptimize(tesk::is_trusted_url(url));
  state.SetItemsProcessed(state.iterations() * static_cast<long>(urls.size()));
}
BENCHMARK(BM_IsTrustedUrl);

// What a navigation costs end to end: parse the engine's URL text, then classify it.
void BM_ParseAndClassify(benchmark::State& state) {
  const auto& urls = mix();
  for (auto _ : state)
    for (const Url& url : urls) {
      auto parsed = Url::parse(url.href());
      benchmark::DoNotOptimize(tesk::is_in_app_url(*parsed));
    }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(urls.size()));
}
BENCHMARK(BM_ParseAndClassify);

}  // namespace
