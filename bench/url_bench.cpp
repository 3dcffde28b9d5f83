// URL parsing throughput on the kinds of URL the shell meets (bench/url_mix.hpp). Each
// benchmark parses its whole group per iteration; items are URLs, and time_per_url is the
// inverse rate. "mix" is the fixed 1000-URL mix of all kinds.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "tesk/url/url.hpp"
#include "url_mix.hpp"

namespace {

using tesk::bench::MixEntry;
using tesk::url::Url;

// Parsed once, on the first call; the dereference relies on kServiceOrigin being a valid absolute
// URL.
const Url& service_base() {
  static const Url base = *Url::parse(tesk::bench::kServiceOrigin);
  return base;
}

void report_rate(benchmark::State& state, std::size_t urls) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls));
  // The rate flag multiplies by the iteration count and divides by the elapsed time, and kInvert
  // flips that to seconds per URL: 10 URLs over 1000 iterations in 2 ms give 200 ns.
  state.counters["time_per_url"] =
      benchmark::Counter(static_cast<double>(urls),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void parse_category(benchmark::State& state, const tesk::bench::UrlCategory* category) {
  // Resolved before the timed loop, so parsing the base is not counted.
  const Url* base = category->relative_to_service ? &service_base() : nullptr;
  for (auto _ : state) {
    for (std::string_view input : category->inputs) {
      auto url = Url::parse(input, base);
      benchmark::DoNotOptimize(url);
    }
  }
  report_rate(state, category->inputs.size());
}

void BM_Mix(benchmark::State& state) {
  const std::vector<MixEntry>& mix = tesk::bench::url_mix();
  for (auto _ : state) {
    for (const MixEntry& entry : mix) {
      auto url = Url::parse(entry.input, entry.relative_to_service ? &service_base() : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  report_rate(state, mix.size());
}

void BM_FormUrlencodedRoundTrip(benchmark::State& state) {
  // Holds plus signs and percent escapes, so decoding and encoding both have work to do.
  const std::string_view query = "q=star+wars&type=movie&page=3&ref=%2Fhome%3Fx%3D1";
  for (auto _ : state) {
    auto pairs = tesk::url::parse_form_urlencoded(query);
    auto text = tesk::url::serialize_form_urlencoded(pairs);
    benchmark::DoNotOptimize(text);
  }
  // One item is a whole round trip of the four pairs, not a URL.
  state.SetItemsProcessed(state.iterations());
}

// The initializer registers the benchmarks before main runs. The category pointers must stay valid
// until the benchmarks run, which holds because they point into function-local statics.
const bool registered = [] {
  benchmark::RegisterBenchmark("BM_plain_https", parse_category, &tesk::bench::plain_https());
  for (const tesk::bench::UrlCategory& category : tesk::bench::url_categories()) {
    benchmark::RegisterBenchmark(("BM_" + std::string(category.name)).c_str(), parse_category,
                                 &category);
  }
  benchmark::RegisterBenchmark("BM_mix", BM_Mix);
  benchmark::RegisterBenchmark("BM_FormUrlencodedRoundTrip", BM_FormUrlencodedRoundTrip);
  return true;
}();

}  // namespace
