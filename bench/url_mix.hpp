#pragma once

// The URLs the shell meets, by kind, and a fixed mix of them in rough proportion to how
// often each kind comes by: navigations within the service and its relative links first,
// then links out, then the rarer kinds. Shared by url_bench and the before/after comparison
// (bench/url-compare.sh), so both measure the same inputs.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace tesk::bench {

inline constexpr std::string_view kServiceOrigin = "https://www.tesk.app";

struct UrlCategory {
  std::string_view name;
  std::vector<std::string_view> inputs;
  bool relative_to_service;  // parsed against kServiceOrigin
  std::size_t weight;        // share of the mix, in URLs per 100
};

inline const std::vector<UrlCategory>& url_categories() {
  static const std::vector<UrlCategory> categories = {
      {"service_pages",
       {
           "https://www.tesk.app/auth",
           "https://www.tesk.app/",
           "https://www.tesk.app/stocks/AAPL?range=1y&interval=1d#financials",
           "https://www.tesk.app/stocks/MSFT/earnings?quarter=2026Q3",
           "https://www.tesk.app/screener?sector=technology&pe_max=25&sort=-market_cap&page=2",
           "https://www.tesk.app/watchlist?tab=2#top",
           "https://www.tesk.app/portfolio/p-48213/holdings?view=compact",
           "https://www.tesk.app/news?symbol=NVDA&since=2026-12-01T00:00:00Z",
           "https://www.tesk.app/settings/account#security",
           "https://www.tesk.app/login?next=%2Fwatchlist",
           "https://www.tesk.app/compare?symbols=AAPL,MSFT,GOOGL&metric=revenue_growth",
           "https://www.tesk.app/alerts/new?symbol=TSLA&above=250.00#form",
       },
       false,
       38},
      {"relative_to_service",
       {
           "/stocks/AAPL?range=5y",
           "/watchlist?tab=2",
           "?page=3",
           "#dividends",
           "../screener/saved",
           "stocks/AMZN/filings",
           "./settings/notifications#email",
           "//cdn.tesk.app/assets/app.4f2c9e.js",
           "/api/v2/quotes?symbols=AAPL,MSFT&fields=price,change",
           "/static/img/logo.svg",
       },
       true,
       26},
      {"external_https",
       {
           "https://www.sec.gov/cgi-bin/browse-edgar?action=getcompany&CIK=0000320193&type=10-K",
           "https://en.wikipedia.org/wiki/Price%E2%80%93earnings_ratio",
           "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s",
           "https://github.com/tesk/desktop/releases/tag/v1.4.0",
           "https://investor.apple.com/investor-relations/default.aspx",
           "https://accounts.example.com/o/oauth2/"
           "auth?client_id=abc&redirect_uri=https%3A%2F%2Fwww.tesk.app%2Fcb&scope=openid",
           "https://cdn.example.net/assets/img/chart-1200x630.png?v=20261201",
           "https://status.tesk.app/",
           "http://example.com/path/to/page.html",
           "https://Docs.Example.COM/Guide/Getting-Started#install",
       },
       false,
       20},
      {"mailto_tel",
       {
           "mailto:support@tesk.app",
           "mailto:ir@example.com?subject=Annual%20report&body=Hello",
           "tel:+1-555-0100",
           "tel:+44%2020%207946%200958",
       },
       false,
       6},
      {"idn_hosts",
       {
           "https://b\xC3\xBC"
           "rse-m\xC3\xBCnchen.example/kurse?isin=DE0007164600",
           "https://m\xC3\xBCnchen.example/karte",
           "https://\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88/",
           "https://\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.example/",
       },
       false,
       3},
      {"ipv4_hosts",
       {
           "https://192.168.1.10:8443/admin",
           "http://127.0.0.1:47801/auth?debug=1",
           "http://10.0.0.2/status",
           "https://0x7f.1/",
       },
       false,
       4},
      {"ipv6_hosts",
       {
           "https://[2001:db8::1]/status",
           "http://[::1]:8080/auth",
           "https://[2001:db8:85a3::8a2e:370:7334]:8443/api/v1/health",
           "http://[::ffff:192.0.2.128]/",
       },
       false,
       3},
  };
  return categories;
}

// The ASCII https URLs of the service-page and external-link kinds with a domain host: the
// most common thing the shell parses.
inline const UrlCategory& plain_https() {
  static const UrlCategory category = [] {
    UrlCategory plain{"plain_https", {}, false, 0};
    for (const UrlCategory& c : url_categories()) {
      if (c.name != "service_pages" && c.name != "external_https") continue;
      for (std::string_view input : c.inputs) {
        bool ascii = true;
        for (char ch : input) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
        if (ascii && input.starts_with("https://")) plain.inputs.push_back(input);
      }
    }
    return plain;
  }();
  return category;
}

struct MixEntry {
  std::string_view input;
  bool relative_to_service;
};

// 100 URLs per round of the weights, the kinds interleaved rather than in blocks, each kind
// cycling through its inputs.
inline const std::vector<MixEntry>& url_mix() {
  static const std::vector<MixEntry> mix = [] {
    std::vector<MixEntry> out;
    const auto& categories = url_categories();
    std::vector<std::size_t> taken(categories.size(), 0);
    for (std::size_t round = 0; round < 10; ++round) {
      for (std::size_t slot = 0; slot < 100; ++slot) {
        for (std::size_t k = 0; k < categories.size(); ++k) {
          const UrlCategory& c = categories[k];
          // Spread each kind's share evenly over the 100 slots.
          if ((slot * c.weight) / 100 != ((slot + 1) * c.weight) / 100) {
            out.push_back({c.inputs[taken[k] % c.inputs.size()], c.relative_to_service});
            ++taken[k];
          }
        }
      }
    }
    return out;
  }();
  return mix;
}

}  // namespace tesk::bench
