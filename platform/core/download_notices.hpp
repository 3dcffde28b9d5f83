#pragma once

// What the desktop tells the user about a download, the same words on every backend.

#include <string>

namespace tesk::platform {

struct DownloadNotice {
  std::string title;
  std::string body;
};

inline constexpr const char* DOWNLOAD_OPEN_LABEL = "Open";
inline constexpr const char* DOWNLOAD_SHOW_LABEL = "Show in folder";

// A file saved as `name` in `folder`.
inline DownloadNotice saved_notice(const std::string& name, const std::string& folder) {
  return {"Saved " + name, folder};
}

// A download that could not be saved, and why; its name may be unknown.
inline DownloadNotice not_saved_notice(const std::string& name, const std::string& reason) {
  return {name.empty() ? "Could not save a download" : "Could not save " + name, reason};
}

}  // namespace tesk::platform
