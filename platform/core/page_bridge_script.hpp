#pragma once

#include <string>
#include <string_view>

namespace tesk::platform {

// The page's side of the bridge, one text for every engine: it defines
// window.__TESK_BRIDGE__.invoke(command, args), which refuses arguments that cannot be sent
// and calls longer than PAGE_CALL_MAX_LENGTH, and keeps each call's promise until its reply.
// The transport is passed in as two JavaScript function expressions:
//   `send`   function (id, call): carries the call's JSON text to the shell under its id;
//   `listen` function (settle): calls settle(id, reply) for each reply, where reply is the
//            answer's object {ok, value | error}, or null when it could not be read.
std::string page_bridge_script(std::string_view send, std::string_view listen);

}  // namespace tesk::platform
