/*
 * Builds the page's script by filling a fixed JavaScript template with the call limit and the
 * backend's two transport functions. In the page, each accepted call takes the next id and leaves
 * its promise in a map under it. The listener removes the entry before settling it, so a second
 * reply to the same id is dropped. Size is checked before an id is taken, so a refused call leaves
 * nothing behind.
 */
#include "core/page_bridge_script.hpp"

#include "core/page_bridge.hpp"

namespace tesk::platform {
namespace {

constexpr std::string_view SCRIPT = R"JS((function (send, listen) {
  var limit = MAX_CALL_LENGTH;
  var pending = new Map();
  var next = 0;
  listen(function (id, reply) {
    var settle = pending.get(id);
    if (!settle) return;
    pending.delete(id);
    reply = reply || {ok: false, error: 'unreadable reply'};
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
        send(id, call);
      });
    }
  })});
})(SEND, LISTEN);)JS";

// Replaces the first occurrence only. The placeholder must be present: a failed find gives npos,
// and std::string::replace then throws std::out_of_range.
void replace(std::string& text, std::string_view placeholder, std::string_view with) {
  text.replace(text.find(placeholder), placeholder.size(), with);
}

}  // namespace

std::string page_bridge_script(std::string_view send, std::string_view listen) {
  std::string script(SCRIPT);
  replace(script, "MAX_CALL_LENGTH", std::to_string(PAGE_CALL_MAX_LENGTH));
  // The transport last: its text is the backend's and may hold anything.
  replace(script, "SEND, LISTEN", std::string(send) + ", " + std::string(listen));
  return script;
}

}  // namespace tesk::platform
