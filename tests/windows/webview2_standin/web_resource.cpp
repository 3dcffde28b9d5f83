/*
 * Carries the handler's answer back to WebView::ask_for_resource, which raises the event and then
 * reads status().
 */
#include "web_resource.hpp"

namespace wv2 {
HRESULT WebResourceResponse::get_Content(IStream** content) { return give_object(content_, content); }

int WebResourceRequestedArgs::status() const {
  int status = 0;
  // With no response set, status stays 0 and run_navigation fails the load with CANNOT_CONNECT.
  if (response_) response_->get_StatusCode(&status);
  return status;
}

HRESULT WebResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
  return give_object(request_, request);
}

HRESULT WebResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
  return give_object(response_, response);
}

HRESULT WebResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
  // A later call replaces the earlier response, so the last one put decides the status.
  response_ = ComPtr<ICoreWebView2WebResourceResponse>::retain(response);
  return S_OK;
}

HRESULT WebResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  return give_value(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, context);
}

}  // namespace wv2
