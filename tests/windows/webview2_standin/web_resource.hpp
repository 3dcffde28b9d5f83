/*
 * Models one intercepted document request in memory. WebView::ask_for_resource builds the
 * arguments around a URI and raises the event; the handler may read the request and put a
 * response. Once the handlers return, status() decides the navigation: a nonzero value such as 404
 * is committed as the HTTP status, while 0 makes it fail.
 */
#pragma once

// The request the engine shows the shell's WebResourceRequested handler, and the response
// the shell makes with the environment's CreateWebResourceResponse.

#include <string>

#include "com.hpp"

namespace wv2 {

class WebResourceRequest final : public Com<ICoreWebView2WebResourceRequestStub> {
 public:
  explicit WebResourceRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return give_string(L"GET", method); }

 private:
  std::wstring uri_;
};

class WebResourceResponse final : public Com<ICoreWebView2WebResourceResponseStub> {
 public:
  // The status is stored unchecked; a response built with 0 is indistinguishable from no response
  // once WebView reads it.
  WebResourceResponse(IStream* content, int status, std::wstring reason)
      : content_(ComPtr<IStream>::retain(content)), status_(status), reason_(std::move(reason)) {}
  int status() const { return status_; }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override { return give_value(status_, status); }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return give_string(reason_, reason); }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
};

class WebResourceRequestedArgs final : public Com<ICoreWebView2WebResourceRequestedEventArgsStub> {
 public:
  // Takes the URI as navigated, fragment included; the normalized form serves only to match the
  // filters.
  explicit WebResourceRequestedArgs(std::wstring uri) : request_(make_com(new WebResourceRequest(std::move(uri)))) {}
  // The status the shell answered with, 0 when it left the request to the network.
  int status() const;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;

 private:
  ComPtr<WebResourceRequest> request_;
  // Held by interface, not as WebResourceResponse, because put_Response accepts whatever
  // implementation the handler passes.
  ComPtr<ICoreWebView2WebResourceResponse> response_;
};

}  // namespace wv2
