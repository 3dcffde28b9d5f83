/*
 * Decides from the request alone whether a download is saved or cancelled.
 */
#include "navigation/downloads.hpp"

#include "navigation/page_classification.hpp"

namespace tesk {

platform::DownloadResponse handle_download(const platform::DownloadRequest& request) {
  // A request that carries no page is cancelled before the page's URL is read.
  const bool saved = request.top_document_gesture && !request.from_frame && request.page &&
                     is_in_app_url(*request.page) && is_in_app_url(request.source);
  return saved ? platform::DownloadResponse::save : platform::DownloadResponse::cancel;
}

}  // namespace tesk
