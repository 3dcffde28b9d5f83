// Two versions of the URL library on the inputs of bench/url_mix.hpp, in one process.
//
//   url_compare [--rounds N] [--target-ms M]
//     Times each kind of URL with both versions (thread CPU time), alternating which goes
//     first, for N rounds of about M ms per measurement; prints the median time per URL of
//     each version and the median of the per-round speed-ups (before / after).
//   url_compare --only before|after --kind NAME --repeat N
//     Parses one kind N times with one version inside measured_run(), for counting
//     instructions: valgrind --tool=callgrind --toggle-collect='*measured_run*'.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <time.h>

#include "shim.hpp"
#include "url_mix.hpp"

namespace {

using ParseFn = std::size_t (*)(std::string_view, bool);
using tesk::bench::MixEntry;

struct Kind {
  std::string name;
  std::vector<MixEntry> entries;
};

std::vector<Kind> all_kinds() {
  std::vector<Kind> kinds;
  const auto add = [&kinds](const tesk::bench::UrlCategory& c) {
    Kind kind{std::string(c.name), {}};
    for (std::string_view input : c.inputs) kind.entries.push_back({input, c.relative_to_service});
    kinds.push_back(std::move(kind));
  };
  add(tesk::bench::plain_https());
  for (const auto& c : tesk::bench::url_categories()) add(c);
  kinds.push_back({"mix", tesk::bench::url_mix()});
  return kinds;
}

std::size_t parse_all(ParseFn parse, const Kind& kind, std::size_t repeat) {
  std::size_t total = 0;
  for (std::size_t r = 0; r < repeat; ++r) {
    for (const MixEntry& e : kind.entries) total += parse(e.input, e.relative_to_service);
  }
  return total;
}

[[gnu::noinline]] std::size_t measured_run(ParseFn parse, const Kind& kind, std::size_t repeat) {
  return parse_all(parse, kind, repeat);
}

volatile std::size_t g_sink;

// The thread's CPU time rather than the wall clock: on a shared machine the thread is
// often descheduled in the middle of a measurement.
double thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double ns_per_url(ParseFn parse, const Kind& kind, std::size_t repeat) {
  const double start = thread_cpu_ns();
  g_sink = parse_all(parse, kind, repeat);
  const double stop = thread_cpu_ns();
  return (stop - start) / static_cast<double>(repeat * kind.entries.size());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int usage() {
  std::fprintf(stderr,
               "usage: url_compare [--rounds N] [--target-ms M]\n"
               "       url_compare --only before|after --kind NAME --repeat N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rounds = 30;
  double target_ms = 10;
  std::string only;
  std::string kind_name;
  std::size_t repeat = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "--rounds") {
      rounds = std::strtoul(value, nullptr, 10);
    } else if (flag == "--target-ms") {
      target_ms = std::strtod(value, nullptr);
    } else if (flag == "--only") {
      only = value;
    } else if (flag == "--kind") {
      kind_name = value;
    } else if (flag == "--repeat") {
      repeat = std::strtoul(value, nullptr, 10);
    } else {
      return usage();
    }
  }
  if (argc % 2 == 0 || rounds == 0) return usage();

  const std::vector<Kind> kinds = all_kinds();
  // Both versions must agree before their speed means anything.
  for (const Kind& kind : kinds) {
    if (parse_all(url_before::parse, kind, 1) != parse_all(url_after::parse, kind, 1)) {
      std::fprintf(stderr, "url_compare: the two versions disagree on %s\n", kind.name.c_str());
      return 1;
    }
  }

  if (!only.empty()) {
    const ParseFn parse = only == "before" ? url_before::parse
                          : only == "after" ? url_after::parse
                                            : nullptr;
    const auto found = std::find_if(kinds.begin(), kinds.end(),
                                    [&](const Kind& k) { return k.name == kind_name; });
    if (parse == nullptr || found == kinds.end()) return usage();
    g_sink = measured_run(parse, *found, repeat);
    std::printf("%s %s urls=%zu\n", only.c_str(), found->name.c_str(),
                repeat * found->entries.size());
    return 0;
  }

  // Enough repeats for about target_ms per measurement.
  std::vector<std::size_t> repeats;
  for (const Kind& kind : kinds) {
    const double ns = std::min(ns_per_url(url_before::parse, kind, 50),
                               ns_per_url(url_after::parse, kind, 50));
    const double urls = target_ms * 1e6 / std::max(ns, 1.0);
    repeats.push_back(std::max<std::size_t>(
        1, static_cast<std::size_t>(urls / static_cast<double>(kind.entries.size()))));
  }

  std::vector<std::vector<double>> before(kinds.size());
  std::vector<std::vector<double>> after(kinds.size());
  std::vector<std::vector<double>> speedup(kinds.size());
  for (std::size_t round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      double b = 0;
      double a = 0;
      if (round % 2 == 0) {
        b = ns_per_url(url_before::parse, kinds[k], repeats[k]);
        a = ns_per_url(url_after::parse, kinds[k], repeats[k]);
      } else {
        a = ns_per_url(url_after::parse, kinds[k], repeats[k]);
        b = ns_per_url(url_before::parse, kinds[k], repeats[k]);
      }
      before[k].push_back(b);
      after[k].push_back(a);
      speedup[k].push_back(b / a);
    }
  }

  std::printf("%zu rounds, alternating which version goes first; CPU ns per URL (median)\n", rounds);
  std::printf("%-22s %6s %10s %10s %9s %15s\n", "kind", "urls", "before", "after", "speed-up",
              "p10..p90");
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    std::vector<double> s = speedup[k];
    std::sort(s.begin(), s.end());
    const double p10 = s[s.size() / 10];
    const double p90 = s[s.size() - 1 - s.size() / 10];
    std::printf("%-22s %6zu %10.1f %10.1f %8.2fx %7.2f..%-7.2f\n", kinds[k].name.c_str(),
                kinds[k].entries.size(), median(before[k]), median(after[k]), median(speedup[k]),
                p10, p90);
  }
  return 0;
}
