/*
 * Models one notification event and the state that decides which reports the host may make. The
 * event args carry the page's origin and a reference to the notification; marking the args handled
 * also marks the notification. From then on ReportShown succeeds, and once it has, ReportClicked
 * and ReportClosed do too. A report made out of that order is logged and refused with
 * ERROR_INVALID_STATE.
 */
#pragma once

// A page's non-persistent notifications (new Notification(...)) as the engine hands them to
// the host: ICoreWebView2_24::add_NotificationReceived with an ICoreWebView2Notification,
// whose Report* calls stand for what the page's object then hears.

#include <string>

#include "com.hpp"

namespace wv2 {

class Notification final : public Com<ICoreWebView2NotificationStub> {
 public:
  Notification(UINT64 id, std::wstring title, std::wstring body, std::wstring tag)
      : id_(id), title_(std::move(title)), body_(std::move(body)), tag_(std::move(tag)) {}
  UINT64 id() const { return id_; }
  // Reached through put_Handled on the event args; nothing clears the flag again.
  void handle() { handled_ = true; }
  // The page's close(): CloseRequested, for which the host need not call ReportClosed.
  void close_from_page();

  HRESULT STDMETHODCALLTYPE get_Title(LPWSTR* value) override { return give_string(title_, value); }
  HRESULT STDMETHODCALLTYPE get_Body(LPWSTR* value) override { return give_string(body_, value); }
  HRESULT STDMETHODCALLTYPE get_Tag(LPWSTR* value) override { return give_string(tag_, value); }
  HRESULT STDMETHODCALLTYPE add_CloseRequested(ICoreWebView2NotificationCloseRequestedEventHandler* handler,
                                               EventRegistrationToken* token) override {
    return close_requested_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_CloseRequested(EventRegistrationToken token) override {
    return close_requested_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE ReportShown() override;
  HRESULT STDMETHODCALLTYPE ReportClicked() override;
  HRESULT STDMETHODCALLTYPE ReportClosed() override;

 private:
  // Logs the call with the notification's id whether or not it is allowed, adding "invalid-state"
  // to a refused one, so a test sees wrong attempts as well.
  HRESULT report(const char* what, bool allowed);

  UINT64 id_;
  std::wstring title_, body_, tag_;
  bool handled_ = false;
  // Set by a ReportShown that succeeded, so one refused for want of Handled does not open the way
  // for the other two.
  bool shown_ = false;
  EventList<ICoreWebView2NotificationCloseRequestedEventHandler> close_requested_;
};

class NotificationReceivedArgs final : public Com<ICoreWebView2NotificationReceivedEventArgsStub> {
 public:
  NotificationReceivedArgs(std::wstring origin, ComPtr<Notification> notification)
      : origin_(std::move(origin)), notification_(std::move(notification)) {}
  bool handled() const { return handled_; }

  HRESULT STDMETHODCALLTYPE get_SenderOrigin(LPWSTR* value) override { return give_string(origin_, value); }
  HRESULT STDMETHODCALLTYPE get_Notification(ICoreWebView2Notification** value) override {
    return give_object(notification_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return give_value(handled_ ? TRUE : FALSE, value); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;

 private:
  std::wstring origin_;
  ComPtr<Notification> notification_;
  // The event's own flag, which get_Handled reads. Setting FALSE succeeds while it is still false
  // and is refused once it is true.
  bool handled_ = false;
};

}  // namespace wv2
