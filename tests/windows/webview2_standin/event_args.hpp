/*
 * Each object is built with the facts of one event, passed to the handlers, and then asked by the
 * engine side for their answers through accessors such as cancelled() and action(). An answer that
 * no handler gives keeps its starting value, which lets the engine go its usual way. The
 * navigation events carry an id by which a handler can match them. The download types are linked
 * and reference-counted, so the operation and its deferral can outlive the event.
 */
#pragma once

// The arguments the stand-in passes to the shell's event handlers: plain data the engine
// fills in, with the shell's answers (Cancel, Handled, Response) recorded as it gives them.

#include <functional>
#include <string>

#include "com.hpp"

namespace wv2 {

// ICoreWebView2Deferral: the event's outcome waits until Complete, which "should only be run
// once for each deferral taken".
class Deferral final : public Com<ICoreWebView2DeferralStub> {
 public:
  // Lets the engine side notice a deferral completed while the handler was still running. An
  // action set after Complete is not run, so this has to be checked before when_completed is
  // relied on.
  bool completed() const { return completed_; }
  // What the engine does once the handler completes the deferral.
  void when_completed(std::function<void()> then) { then_ = std::move(then); }
  // Succeeds once; a repeated call returns ERROR_INVALID_STATE and does not run the action again.
  HRESULT STDMETHODCALLTYPE Complete() override;

 private:
  bool completed_ = false;
  // Empty until when_completed sets it, and again once Complete has taken it. Setting it twice
  // keeps only the later action.
  std::function<void()> then_;
};

// Describes a navigation before it happens, and is the one navigation event here that a handler
// can refuse.
class NavigationStartingArgs final : public Com<ICoreWebView2NavigationStartingEventArgs3Stub> {
 public:
  NavigationStartingArgs(std::wstring uri, bool user, bool redirected, UINT64 id, COREWEBVIEW2_NAVIGATION_KIND kind)
      : uri_(std::move(uri)), user_(user), redirected_(redirected), id_(id), kind_(kind) {}
  // Tells the engine side whether to go on. The last put_Cancel counts, so a later handler can
  // undo an earlier one's cancel.
  bool cancelled() const { return cancel_; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give_value(user_, value); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return give_value(redirected_, value); }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give_value(cancel_, value); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override;
  // The value to compare with the ids of ContentLoading and NavigationCompleted when events of
  // several navigations mix.
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
  // ICoreWebView2NavigationStartingEventArgs3: a new document, a reload, or a move through history.
  HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* kind) override {
    return give_value(kind_, kind);
  }

 private:
  std::wstring uri_;
  bool user_, redirected_;
  UINT64 id_;
  COREWEBVIEW2_NAVIGATION_KIND kind_;
  // False from the start, so a navigation goes ahead when no handler answers.
  bool cancel_ = false;
};

// Holds the raw outcome only; success is worked out from the two status fields on each call and is
// not stored.
class NavigationCompletedArgs final : public Com<ICoreWebView2NavigationCompletedEventArgs2Stub> {
 public:
  NavigationCompletedArgs(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status)
      : id_(id), status_(status), http_status_(http_status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* value) override;

 private:
  UINT64 id_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;  // UNKNOWN with an HTTP status means success
  // Zero or less counts as no HTTP answer, which get_IsSuccess reports as a failure.
  int http_status_;
};

class ContentLoadingArgs final : public Com<ICoreWebView2ContentLoadingEventArgsStub> {
 public:
  // The caller says whether this is an error page; it is not derived from a status here, so it has
  // to agree with the NavigationCompleted that shares the id.
  ContentLoadingArgs(UINT64 id, bool error_page) : id_(id), error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

 private:
  UINT64 id_;
  bool error_page_;
};

class SourceChangedArgs final : public Com<ICoreWebView2SourceChangedEventArgsStub> {
 public:
  // False describes a change of address within the same document, such as a move to a fragment.
  explicit SourceChangedArgs(bool new_document) : new_document_(new_document) {}
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override {
    return give_value(new_document_ ? TRUE : FALSE, value);
  }

 private:
  bool new_document_;
};

// A frame as ICoreWebView2FrameInfo describes it: its document's address and, through
// ICoreWebView2FrameInfo2::get_FrameKind, whether it is the top document or an iframe.
class FrameInfo final : public Com<ICoreWebView2FrameInfo2Stub> {
 public:
  // Takes its own copy of the address, so a later navigation of the frame does not change what a
  // handler reads.
  FrameInfo(std::wstring source, COREWEBVIEW2_FRAME_KIND kind) : source_(std::move(source)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return give_string(source_, uri); }
  HRESULT STDMETHODCALLTYPE get_FrameKind(COREWEBVIEW2_FRAME_KIND* kind) override { return give_value(kind_, kind); }

 private:
  std::wstring source_;
  COREWEBVIEW2_FRAME_KIND kind_;
};

// ICoreWebView2NewWindowRequestedEventArgs3::get_OriginalSourceFrameInfo: "the frame info of
// the frame where the new window request originated", a snapshot taken when it was made.
class NewWindowRequestedArgs final : public Com<ICoreWebView2NewWindowRequestedEventArgs3Stub> {
 public:
  NewWindowRequestedArgs(std::wstring uri, bool user, ComPtr<FrameInfo> source)
      : uri_(std::move(uri)), user_(user), source_(std::move(source)) {}
  // When true, the handler has dealt with the request itself and the engine side need not open a
  // window.
  bool handled() const { return handled_; }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override;
  // Typed as the base interface, while FrameKind belongs to ICoreWebView2FrameInfo2, so a handler
  // that wants the kind has to query for that one.
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** info) override {
    return give_object(source_, info);
  }

 private:
  std::wstring uri_;
  bool user_;
  // Shared by reference count, so a handler can keep the frame's description after these arguments
  // are gone.
  ComPtr<FrameInfo> source_;
  bool handled_ = false;
};

// Carries only the kind of failure, and has no answer for a handler to give.
class ProcessFailedArgs final : public Com<ICoreWebView2ProcessFailedEventArgsStub> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// ResultFilePath is the engine's choice from the start: the file's name from the URI, in the
// user's download folder (here "Downloads" beside the log). A download ends completed or interrupted, and
// StateChanged tells.
class DownloadOperation final : public Com<ICoreWebView2DownloadOperationStub> {
 public:
  // Works out the path at once, so ResultFilePath can be read in DownloadStarting, before the file
  // exists.
  explicit DownloadOperation(std::wstring uri);
  // Moves the download to its final state and raises StateChanged. The reason is stored as given,
  // so the caller passes one that fits the state, such as NONE with COMPLETED.
  void end(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override { return give_string(path_, path); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override { return give_value(state_, state); }
  HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) override {
    return give_value(reason_, reason);
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    // Logged so that a test can see the subscription, which has to come before end for the handler
    // to hear of it.
    log_line("DownloadOperation.add_StateChanged");
    return state_changed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    return state_changed_.remove(token);
  }

 private:
  std::wstring uri_;
  // Set in the constructor and not changed later, so the file that end creates is the one handlers
  // were told about.
  std::wstring path_;
  // Stays IN_PROGRESS until end is called; there are no progress steps in between.
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  EventList<ICoreWebView2StateChangedEventHandler> state_changed_;
};

// The first event of a download. It owns the operation, which lives on after the event, and holds
// the handler's decision about it.
class DownloadStartingArgs final : public Com<ICoreWebView2DownloadStartingEventArgsStub> {
 public:
  // The operation is made together with the arguments, so operation() and get_DownloadOperation
  // have one from the start.
  explicit DownloadStartingArgs(std::wstring uri) : operation_(make_com(new DownloadOperation(std::move(uri)))) {}
  // To be read after the deferral completes when one was taken, since the handler may answer as
  // late as that.
  bool cancelled() const { return cancel_; }
  bool handled() const { return handled_; }
  // Returns a counted reference, so the engine side can end the download after these arguments are
  // released.
  ComPtr<DownloadOperation> operation() const { return operation_; }
  // The deferral the handler took, if it took one.
  ComPtr<Deferral> deferral() const { return deferral_; }
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;

 private:
  ComPtr<DownloadOperation> operation_;
  // Null until GetDeferral is first called, which is how the engine side knows whether it has to
  // wait.
  ComPtr<Deferral> deferral_;
  bool cancel_ = false;
  bool handled_ = false;
};

class WebMessageReceivedArgs final : public Com<ICoreWebView2WebMessageReceivedEventArgsStub> {
 public:
  WebMessageReceivedArgs(std::wstring source, std::wstring json) : source_(std::move(source)), json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return give_string(source_, source); }
  // Works for any posted value. A posted string keeps its quotes here, and
  // TryGetWebMessageAsString gives it without them.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override { return give_string(json_, json); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

 private:
  std::wstring source_;
  std::wstring json_;  // the posted value as JSON
};

// Tells of a link that would open another program; a handler can stop the launch with put_Cancel.
class LaunchingExternalUriSchemeArgs final : public Com<ICoreWebView2LaunchingExternalUriSchemeEventArgsStub> {
 public:
  LaunchingExternalUriSchemeArgs(std::wstring uri, std::wstring origin, bool user)
      : uri_(std::move(uri)), origin_(std::move(origin)), user_(user) {}
  // False unless a handler cancels, so without an answer the launch is not held back.
  bool cancelled() const { return cancel_; }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  // The origin is passed in separately from the address, because the address alone does not tell
  // which page asked for the launch.
  HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* origin) override { return give_string(origin_, origin); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give_value(user_ ? TRUE : FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give_value(cancel_ ? TRUE : FALSE, value); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override;

 private:
  std::wstring uri_, origin_;
  bool user_;
  bool cancel_ = false;
};

// icorewebview2servercertificateerrordetectedeventargs: Action starts at DEFAULT, the engine's
// TLS interstitial; the server's certificate is not modelled.
class ServerCertificateErrorArgs final : public Com<ICoreWebView2ServerCertificateErrorDetectedEventArgsStub> {
 public:
  ServerCertificateErrorArgs(std::wstring uri, COREWEBVIEW2_WEB_ERROR_STATUS status)
      : uri_(std::move(uri)), status_(status) {}
  // Read after the handlers have run. It is the last action stored, or DEFAULT when none answered.
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action() const { return action_; }
  HRESULT STDMETHODCALLTYPE get_ErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    return give_value(status_, value);
  }
  HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* value) override {
    return give_value(action_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION value) override;

 private:
  std::wstring uri_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action_ = COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;
};

// Carries one key event, both as separate fields and in the packed form of a window message.
class AcceleratorKeyArgs final : public Com<ICoreWebView2AcceleratorKeyPressedEventArgsStub> {
 public:
  // The key code and the physical status come separately and are not compared, so the caller has
  // to pass a pair that belongs together.
  AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key, COREWEBVIEW2_PHYSICAL_KEY_STATUS status)
      : kind_(kind), virtual_key_(virtual_key), status_(status) {}
  bool handled() const { return handled_; }
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    return give_value(kind_, kind);
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override { return give_value(virtual_key_, key); }
  // Packed from status_ on each call and not stored, so it agrees with what PhysicalKeyStatus
  // reports.
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override;
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    return give_value(status_, status);
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return give_value(handled_ ? TRUE : FALSE, value); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT virtual_key_;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status_;
  // True once a handler claims the key, which tells the engine side not to act on it as well.
  bool handled_ = false;
};

}  // namespace wv2
