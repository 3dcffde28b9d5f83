#pragma once

// The web view: it records what the shell asks of it and plays navigations out as the test
// scripts them, raising the events the real engine raises, in the documented order.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "com.hpp"
#include "context_menu.hpp"
#include "event_args.hpp"
#include "notifications.hpp"
#include "permissions.hpp"
#include "settings.hpp"

namespace wv2 {

class WebView final : public Com<ICoreWebView2_24Stub> {
 public:
  explicit WebView(ICoreWebView2Environment* environment);

  // The test's script.
  void start_navigation(const std::wstring& uri, bool user_initiated);
  void fail(const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status) { failures_[uri] = status; }
  void succeed(const std::wstring& uri) {
    failures_.erase(uri);
    statuses_.erase(uri);
  }
  // The server answers `uri` with this HTTP status and its own document.
  void respond(const std::wstring& uri, int status) { statuses_[uri] = status; }
  void redirect(const std::wstring& from, const std::wstring& to) { redirects_[from] = to; }
  // The server takes the connection for `uri` and sends nothing until release(uri).
  void hold(const std::wstring& uri) { held_uris_.insert(uri); }
  void release(const std::wstring& uri);
  // Loads of URI are downloads from now on; the download starts before the navigation ends.
  void serve_file(const std::wstring& uri, bool download_first) { files_[uri] = download_first; }
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  // The page's process stops answering: reports every `every_ms` (none if 0), scripts held,
  // until answer().
  // A reload or navigation meanwhile ends it when `navigation_recovers`, and does nothing when not.
  void hang(unsigned every_ms, bool navigation_recovers);
  void answer();
  void end_hang() { hang_.on = false; hang_.held.clear(); }
  void request_new_window(const std::wstring& uri, bool user_initiated, const std::wstring& frame = {});
  void start_download(const std::wstring& uri);
  // The last download the engine saved ends; false if there is none.
  bool end_download(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);
  // The top document posts a message; a late one is delivered only after the engine's next
  // event for a user's gesture.
  void post_from_top(const std::wstring& json, bool late = false);
  // false if there is no such frame.
  bool post_from_frame(const std::wstring& frame, const std::wstring& json);
  void navigate_frame(const std::wstring& uri, bool user_initiated);
  enum class Drop { navigation, new_window, page };
  void drop(const std::wstring& uri, Drop as);
  bool external_drop_allowed() const { return external_drop_; }
  void allow_external_drop(bool allow) { external_drop_ = allow; }
  void show_full_screen(bool full);
  void create_frame(const std::wstring& name, const std::wstring& uri);
  // The top document, or the named frame, runs new Notification(title, {body, tag}); false if
  // there is no such frame.
  bool notify(const std::wstring& frame, const std::wstring& title, const std::wstring& body,
              const std::wstring& tag);
  // The page calls close() on its notification `id`; false if the document has none such.
  bool close_notification(UINT64 id);
  // What Notification.permission reads in the top document or the named frame.
  bool notification_permission(const std::wstring& frame);
  // A request from the top document, or from the named frame; false if there is no such frame.
  bool request_permission(COREWEBVIEW2_PERMISSION_KIND kind, const std::wstring& uri, const std::wstring& frame);
  void show_context_menu(const Hit& hit);
  // A key pressed while the web view has the focus; `modifiers` are held down meanwhile.
  void press_key(UINT virtual_key, const std::vector<UINT>& modifiers, bool repeat);
  void set_controller(ICoreWebView2Controller* controller) { controller_ = controller; }
  EventList<ICoreWebView2AcceleratorKeyPressedEventHandler>& accelerator_keys() { return accelerator_keys_; }
  // The user picks an item of the menu showing, as the log shows it; false if there is none.
  bool select_context_item(const std::string& shown);
  // A mouse side button pressed over the page (offset -1 back, 1 forward): the engine's own
  // move and the command the window gets, in the order given; false if there is no controller.
  bool press_side_button(int offset, bool engine_first);
  // The page's own history.pushState to `uri`: false without a document to push from.
  bool push_state(const std::wstring& uri);
  // The controller's IsVisible changed: the page's visibility follows.
  void show_page(bool visible);

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return give_string(source_, uri); }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* full) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE GoBack() override;
  HRESULT STDMETHODCALLTYPE GoForward() override;
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) override;
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) override;
  HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* level) override;
  HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;

#define WV2_EVENT(name, list)                                                                                     \
  HRESULT STDMETHODCALLTYPE add_##name(ICoreWebView2##name##EventHandler* handler, EventRegistrationToken* token) \
      override {                                                                                                  \
    log_line("add_" #name);                                                                                       \
    return list.add(handler, token);                                                                              \
  }                                                                                                               \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override { return list.remove(token); }
  WV2_EVENT(NavigationStarting, navigation_starting_)
  WV2_EVENT(ContentLoading, content_loading_)
  WV2_EVENT(NavigationCompleted, navigation_completed_)
  WV2_EVENT(NewWindowRequested, new_window_requested_)
  WV2_EVENT(ProcessFailed, process_failed_)
  WV2_EVENT(WebResourceRequested, web_resource_requested_)
  WV2_EVENT(DownloadStarting, download_starting_)
  WV2_EVENT(PermissionRequested, permission_requested_)
  WV2_EVENT(WebMessageReceived, web_message_received_)
  WV2_EVENT(LaunchingExternalUriScheme, launching_external_uri_scheme_)
  WV2_EVENT(ContainsFullScreenElementChanged, full_screen_changed_)
  WV2_EVENT(FrameCreated, frame_created_)
  WV2_EVENT(ContextMenuRequested, context_menu_requested_)
  WV2_EVENT(ServerCertificateErrorDetected, server_certificate_error_detected_)
  WV2_EVENT(NotificationReceived, notification_received_)
  WV2_EVENT(SourceChanged, source_changed_)
  WV2_EVENT(HistoryChanged, history_changed_)
#undef WV2_EVENT

 private:
  // What a navigation does to the history: a new entry, the same one again, or the entry
  // `entry` of the history.
  struct Move {
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    std::size_t entry = 0;
  };
  HRESULT refuse_closed(const char* method);
  void start(const std::wstring& uri, bool user_initiated, Move move);
  void run_navigation(std::wstring uri, bool user_initiated, bool redirected, UINT64 id, Move move);
  // Starts a move `offset` entries from the current one; false if there is no entry there.
  bool move_through_history(int offset, bool user_initiated, bool at_once);
  // A document (a page, or a failed load's blank page) now shows in the move's entry.
  void enter(const std::wstring& uri, Move move);
  // The document showing moves to its own entry `entry`: no navigation, no new document.
  void move_within_document(std::size_t entry);
  // SourceChanged, then HistoryChanged, as the history changed.
  void history_changed(bool new_document);
  // The shell's answer for a URL under a WebResourceRequested filter; 0 when it gave none.
  int ask_for_resource(const std::wstring& uri);
  void commit(const std::wstring& uri, UINT64 id, int http_status, Move move);
  void fail_navigation(const std::wstring& uri, UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status, Move move);
  void complete(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status);
  void report_certificate_error(const std::wstring& uri, UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status);
  // Whether the engine goes on to launch the program of the URI's scheme.
  bool launch_external(const std::wstring& uri, bool user_initiated);
  void deliver(const std::wstring& json);
  // The messages posted late reach the shell after what the event's handlers set off.
  void deliver_late();
  void finish_download(DownloadStartingArgs& args, const std::wstring& uri);
  void report_unresponsive(unsigned hang);
  // A navigation asked of a hung page: false when it never starts.
  bool navigation_gets_through(const char* method);
  // Runs the completions AddScriptToExecuteOnDocumentCreated has queued, as the test chose.
  void complete_scripts();

  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<Settings> settings_;
  ComPtr<Profile> profile_;
  std::wstring source_ = L"about:blank";
  bool closed_ = false;  // its browser process has exited
  struct Hang {
    bool on = false;
    unsigned every_ms = 0;
    bool navigation_recovers = true;
    unsigned count = 0;  // which hang: a report left over from an earlier one stops
    std::vector<ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>> held;  // scripts the page has not run
  } hang_;
  bool full_screen_ = false;  // an element of the page is shown full screen
  UINT64 next_navigation_ = 1;
  // An entry of the history, and the document that showed it: entries of one document are a
  // single-page app's own (pushState, fragments), and moves between them load nothing.
  struct Entry {
    std::wstring uri;
    UINT64 document = 0;
  };
  std::vector<Entry> history_;  // the entries, oldest first; empty before the first load
  UINT64 document_ = 0;         // the document showing: 0 before the first
  UINT64 documents_made_ = 0;
  std::size_t at_ = 0;                    // the entry showing
  std::optional<std::size_t> going_to_;   // the entry a move through history on its way leads to
  bool page_visible_ = true;
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL memory_level_ = COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;
  std::vector<std::wstring> document_scripts_;
  // The shell's activation script in the top document: the reports it has posted, delivered
  // or not, since the document was created.
  UINT64 activation_reports_ = 0;
  std::vector<std::wstring> late_messages_;
  std::size_t scripts_ready_ = 0;  // whose completion handler has run: these run in new documents
  std::vector<std::function<void()>> script_completions_;  // queued, not yet run
  ComPtr<DownloadOperation> download_;  // the last one saved
  std::vector<std::wstring> resource_filters_;
  std::map<std::wstring, COREWEBVIEW2_WEB_ERROR_STATUS> failures_;
  std::map<std::wstring, int> statuses_;
  std::map<std::wstring, std::wstring> redirects_;
  std::set<std::wstring> held_uris_;
  // A navigation whose server has not answered: it commits once released.
  struct Unanswered {
    std::wstring uri;
    UINT64 id;
    Move move;
  };
  std::optional<Unanswered> unanswered_;
  // A navigation still waiting for its server ends as cancelled.
  void cancel_unanswered();
  std::map<std::wstring, bool> files_;  // downloads, and whether DownloadStarting comes first
  bool external_drop_ = true;  // ICoreWebView2Controller4::AllowExternalDrop defaults to TRUE
  EventList<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  EventList<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  EventList<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  EventList<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  EventList<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  EventList<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
  EventList<ICoreWebView2DownloadStartingEventHandler> download_starting_;
  EventList<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
  EventList<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
  EventList<ICoreWebView2LaunchingExternalUriSchemeEventHandler> launching_external_uri_scheme_;
  EventList<ICoreWebView2ContainsFullScreenElementChangedEventHandler> full_screen_changed_;
  EventList<ICoreWebView2FrameCreatedEventHandler> frame_created_;
  EventList<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_requested_;
  EventList<ICoreWebView2ServerCertificateErrorDetectedEventHandler> server_certificate_error_detected_;
  EventList<ICoreWebView2NotificationReceivedEventHandler> notification_received_;
  EventList<ICoreWebView2SourceChangedEventHandler> source_changed_;
  EventList<ICoreWebView2HistoryChangedEventHandler> history_changed_;
  ComPtr<MenuItems> shown_menu_;  // the context menu on screen, if any
  ICoreWebView2Controller* controller_ = nullptr;  // the controller owns the web view
  EventList<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_keys_;
  std::map<std::wstring, ComPtr<Frame>> frames_;
  // Answers kept in the profile, by origin and kind.
  std::map<std::pair<std::wstring, int>, COREWEBVIEW2_PERMISSION_STATE> saved_permissions_;
  // What the top document was last told for notifications; a new document starts at DEFAULT.
  COREWEBVIEW2_PERMISSION_STATE notification_state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  UINT64 next_notification_ = 1;
  std::map<UINT64, ComPtr<Notification>> notifications_;  // the top document's, showing or not
};

}  // namespace wv2
