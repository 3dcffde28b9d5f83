// Runs the shell's document script, as the stand-in was given it, in a bare document of the
// given origin with a recording chrome.webview, then the test's statements; prints what the
// script posted and the statements' result as JSON once the page's queued tasks have run.
//   node run_document_script.js SCRIPT_FILE ORIGIN top|frame STATEMENTS
// The statements may call deliver(value) for a message from the shell, and log(text).
'use strict';
const fs = require('fs');
const vm = require('vm');

const [scriptFile, origin, where, statements] = process.argv.slice(2);
const posted = [];
const listeners = [];
const logged = [];
const page = {
  location: {origin: origin, href: origin + '/alerts'},
  EventTarget, Event, setTimeout, queueMicrotask,
  addEventListener() {},
  chrome: {webview: {
    postMessage: (value) => posted.push(JSON.parse(JSON.stringify(value))),
    addEventListener: (type, listener) => { if (type === 'message') listeners.push(listener); },
  }},
  deliver: (value) => listeners.forEach((listener) => listener({data: value})),
  log: (text) => logged.push(String(text)),
};
page.window = page;
page.top = where === 'top' ? page : {};
vm.createContext(page);
vm.runInContext(fs.readFileSync(scriptFile, 'utf8'), page);
Promise.resolve(vm.runInContext(`(async () => { ${statements} })()`, page)).then((result) => {
  setTimeout(() => console.log(JSON.stringify({posted, logged, result: result === undefined ? null : result})), 0);
});
