#pragma once

#include <array>
#include <string_view>

#include "tesk/url/url.hpp"

namespace tesk {

// Path prefixes of the web application's own pages, in the order they are tried.
inline constexpr std::array<std::string_view, 21> InAppPathPrefixes = {
    "/auth",      "/forgot-password", "/reset-password", "/terms",        "/privacy",
    "/cookies",   "/disclaimer",      "/account",        "/admin",        "/alerts",
    "/article",   "/assistant",       "/company",        "/dashboard",    "/fundamentals",
    "/news",      "/notifications",   "/onboarding",     "/tools",        "/upgrade",
    "/watchlist",
};

// The URL belongs to the web service or to the shell itself.
bool is_trusted_url(const url::Url& url);

// An http or https URL on the web service's own hosts, whatever its path.
bool is_service_url(const url::Url& url);

// The URL is one of the application's own pages, which stay in the main window.
bool is_in_app_url(const url::Url& url);

}  // namespace tesk
