#include "web_messages.hpp"

#include "core/page_bridge.hpp"
#include "tesk/platform/json.hpp"

namespace tesk::platform::win32 {
namespace {

// The page's entry point and the activation reports. A call travels as
// {tesk: "call", id, call: "<JSON of {command, args}>"} and its answer comes back as
// {tesk: "reply", id, reply: {ok, value | error}}; a report as {tesk: "activation", report}.
// The functions the script needs are taken before the page's own scripts run.
constexpr std::string_view DOCUMENT_SCRIPT = R"JS((function () {
  if (window !== window.top || !window.chrome || !window.chrome.webview) return;
  var webview = window.chrome.webview;
  var toShell = webview.postMessage.bind(webview);
  var limit = MAX_CALL_LENGTH;
  var pending = new Map();
  var next = 0;
  webview.addEventListener('message', function (event) {
    var data = event.data;
    if (!data || data.tesk !== 'reply' || typeof data.id !== 'string') return;
    var settle = pending.get(data.id);
    if (!settle) return;
    pending.delete(data.id);
    var reply = data.reply || {ok: false, error: 'unreadable reply'};
    if (reply.ok) settle.resolve(reply.value); else settle.reject(reply.error);
  });
  Object.defineProperty(window, '__TESK_BRIDGE__', {value: Object.freeze({
    invoke: function (command, args) {
      return new Promise(function (resolve, reject) {
        var call;
        try {
          call = JSON.stringify({command: command, args: args === undefined ? null : args});
        } catch (e) {
          reject('the arguments of ' + command + ' cannot be sent: ' + e.message);
          return;
        }
        if (call.length > limit) {
          reject('malformed page call: the call is too large');
          return;
        }
        var id = String(++next);
        pending.set(id, {resolve: resolve, reject: reject});
        toShell({tesk: 'call', id: id, call: call});
      });
    }
  })});
  ACTIVATION_SCRIPT
})();)JS";

void replace(std::string& text, std::string_view placeholder, std::string_view with) {
  text.replace(text.find(placeholder), placeholder.size(), with);
}

const std::string* string_member(const JsonValue& value, std::string_view name) {
  const JsonValue* member = value.find(name);
  return member != nullptr && member->is(JsonValue::Kind::string) ? &member->string : nullptr;
}

}  // namespace

WebMessages::WebMessages(const ViewContext& context, TopActivations& activations)
    : context_(context), activations_(activations) {
  if (context.app != nullptr) host_.emplace(*context.app);
}

std::string WebMessages::document_script() {
  std::string script(DOCUMENT_SCRIPT);
  replace(script, "MAX_CALL_LENGTH", std::to_string(PAGE_CALL_MAX_LENGTH));
  replace(script, "ACTIVATION_SCRIPT",
          activation_script("function (text) { toShell({tesk: 'activation', report: text}); }"));
  return script;
}

std::optional<std::string> WebMessages::received(std::string_view source, std::string_view json) {
  // Larger than any call the script sends: not the script's, dropped unread.
  if (json.size() > PAGE_MESSAGE_MAX_BYTES) return std::nullopt;
  auto message = parse_json(json);
  if (!message || !message->is(JsonValue::Kind::object)) return std::nullopt;
  const std::string* kind = string_member(*message, "tesk");
  if (kind == nullptr) return std::nullopt;  // the page's own use of web messages

  if (*kind == "activation") {
    const std::string* report = string_member(*message, "report");
    ActivationReport activation = parse_activation_report(report != nullptr ? *report : "");
    // Each trusted click or key press in the top document is an input; the submission a
    // click or key leads to is not another one.
    if (activation.kind != ActivationReport::Kind::form) activations_.input();
    activations_.reported(std::move(activation));
    return std::nullopt;
  }
  const std::string* id = string_member(*message, "id");
  if (*kind != "call" || id == nullptr || !host_) return std::nullopt;
  const std::string* call = string_member(*message, "call");
  // The document's URL is the engine's, whatever the page's script says about itself.
  const std::string page_message = to_json(JsonValue::record(
      {{"page", JsonValue::of(std::string(source))}, {"call", JsonValue::of(call != nullptr ? *call : "")}}));
  static const PlatformFacts platform{};
  const PageSender sender{committed_url_, context_.builder->definition.label};
  const std::string answer =
      answer_page_message(page_message, sender, PageBridgeContext{*context_.config, platform, *host_});
  return "{\"tesk\":\"reply\",\"id\":" + to_json(JsonValue::of(*id)) + ",\"reply\":" + answer + "}";
}

}  // namespace tesk::platform::win32
