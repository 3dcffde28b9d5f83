// URL parsing throughput on the kinds of URL the shell meets. Each benchmark parses its
// whole group per iteration; items are URLs, and time_per_url is the inverse rate.

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "tesk/url/url.hpp"

namespace {

using tesk::url::Url;
using Inputs = std::vector<std::string_view>;

const Inputs kServicePages = {
    "https://www.tesk.app/watchlist?tab=2#top",
    "https://www.tesk.app/",
    "https://www.tesk.app/title/tt0111161?ref=home&utm_source=desktop#cast",
    "https://www.tesk.app/search?q=star+wars&type=movie&page=3",
    "https://www.tesk.app/settings/account#security",
    "https://tesk.app/login?next=%2Fwatchlist",
    "https://www.tesk.app/list/ls012345/edit?sort=added&dir=desc",
    "https://www.tesk.app/user/u123456/ratings?view=compact#r-42",
};

const Inputs kExternalLinks = {
    "https://en.wikipedia.org/wiki/The_Shawshank_Redemption",
    "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s",
    "https://github.com/tesk/desktop/issues/123#issuecomment-456",
    "http://example.com/path/to/page.html",
    "https://cdn.example.net/assets/img/poster-300x450.jpg?v=20240101",
    "https://accounts.example.com/o/oauth2/"
    "auth?client_id=abc&redirect_uri=https%3A%2F%2Fwww.tesk.app%2Fcb",
    "https://192.168.1.10:8443/admin",
    "https://[2001:db8::1]/status",
};

const Inputs kMailtoTel = {
    "mailto:support@tesk.app",
    "mailto:a@b.example?subject=Hello%20there&body=Hi",
    "tel:+1-555-0100",
    "tel:+44%2020%207946%200958",
};

const Inputs kIdnHosts = {
    "https://b\xC3\xBC"
    "cher.example/",
    "https://m\xC3\xBCnchen.example/karte?zoom=3",
    "https://\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88/",
    "https://\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.example/",
};

const Inputs kRelativeReferences = {
    "/watchlist?tab=2",
    "../title/tt0111161",
    "?page=2",
    "#top",
    "//cdn.tesk.app/app.js",
    "images/poster.jpg",
    "./settings/account#security",
    "https://other.example/abs",
};

void parse_group(benchmark::State& state, const Inputs& inputs, const Url* base) {
  for (auto _ : state) {
    for (std::string_view input : inputs) {
      auto url = Url::parse(input, base);
      benchmark::DoNotOptimize(url);
    }
  }
  const auto count = static_cast<double>(inputs.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
  state.counters["time_per_url"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const Url& service_base() {
  static const Url base = *Url::parse("https://www.tesk.app");
  return base;
}

void BM_ServicePages(benchmark::State& state) { parse_group(state, kServicePages, nullptr); }
void BM_ExternalLinks(benchmark::State& state) { parse_group(state, kExternalLinks, nullptr); }
void BM_MailtoTel(benchmark::State& state) { parse_group(state, kMailtoTel, nullptr); }
void BM_IdnHosts(benchmark::State& state) { parse_group(state, kIdnHosts, nullptr); }
void BM_RelativeToService(benchmark::State& state) {
  parse_group(state, kRelativeReferences, &service_base());
}

// Everything above in one list, in proportion to the group sizes.
void BM_Mix(benchmark::State& state) {
  static const Inputs mix = [] {
    Inputs all;
    for (const Inputs* group : {&kServicePages, &kExternalLinks, &kMailtoTel, &kIdnHosts}) {
      all.insert(all.end(), group->begin(), group->end());
    }
    return all;
  }();
  parse_group(state, mix, nullptr);
}

void BM_FormUrlencodedRoundTrip(benchmark::State& state) {
  const std::string_view query = "q=star+wars&type=movie&page=3&ref=%2Fhome%3Fx%3D1";
  for (auto _ : state) {
    auto pairs = tesk::url::parse_form_urlencoded(query);
    auto text = tesk::url::serialize_form_urlencoded(pairs);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ServicePages);
BENCHMARK(BM_ExternalLinks);
BENCHMARK(BM_MailtoTel);
BENCHMARK(BM_IdnHosts);
BENCHMARK(BM_RelativeToService);
BENCHMARK(BM_Mix);
BENCHMARK(BM_FormUrlencodedRoundTrip);

}  // namespace
