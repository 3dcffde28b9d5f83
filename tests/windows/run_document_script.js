// Runs the shell's document script, as the stand-in was given it, in a bare document of the
// given origin with a recording chrome.webview, then the test's statements; prints what the
// script posted and the statements' result as JSON once the page's queued tasks have run.
//   node run_document_script.js SCRIPT_FILE ORIGIN top|frame STATEMENTS
// The statements may call deliver(value) for a message from the shell, fire(type, fields) for
// the user's input, and log(text).
'use strict';
const fs = require('fs');
const vm = require('vm');

const [scriptFile, origin, where, statements] = process.argv.slice(2);
const posted = [];
const listeners = [];
const logged = [];
const windowListeners = {};
const page = {
  location: {origin: origin, href: origin + '/alerts'},
  EventTarget, Event, setTimeout, queueMicrotask,
  addEventListener(type, listener) { (windowListeners[type] = windowListeners[type] || []).push(listener); },
  chrome: {webview: {
    postMessage: (value) => posted.push(JSON.parse(JSON.stringify(value))),
    addEventListener: (type, listener) => { if (type === 'message') listeners.push(listener); },
  }},
  deliver: (value) => listeners.forEach((listener) => listener({data: value})),
  log: (text) => logged.push(String(text)),
  // The user's input as the browser dispatches it to the window: a trusted event.
  fire: (type, fields) => (windowListeners[type] || []).forEach((listener) =>
    listener(Object.assign({type: type, isTrusted: true, target: null, composedPath: () => []}, fields))),
  document: {activeElement: null, querySelector: () => null},
};
page.window = page;
page.top = where === 'top' ? page : {};
vm.createContext(page);
vm.runInContext(fs.readFileSync(scriptFile, 'utf8'), page);
Promise.resolve(vm.runInContext(`(async () => { ${statements} })()`, page)).then((result) => {
  setTimeout(() => console.log(JSON.stringify({posted, logged, result: result === undefined ? null : result})), 0);
});
