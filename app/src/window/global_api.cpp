// The global script API that every page of the application receives at document start: the core
// object, then the dialog, file-system, log and opener plugins, each of which adds itself to the
// object under its name. Every member calls through the same way as the front end's own bridge (an
// event on the top document, taken by the window's bridge in its own script world), so the host's page
// and permission checks apply to it alike.
#include "window/app_context.hpp"

namespace calivorn_self_teaching_lib::window {
namespace {

// The core object: command calls with channels, events, the application's queries and the window.
constexpr std::string_view core_script = R"JS((function () {
  'use strict';
  if (window.__QUORVEL_API__) return;
  var text = function (e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    try { var j = JSON.stringify(e); if (j !== undefined) return j; } catch (x) {}
    return String(e);
  };
  var channels = new Map();
  var nextChannel = 1073741824;  // 2^30: apart from the ids that the page's own bridge hands out
  function Channel() { this.id = nextChannel++; this.onmessage = function () {}; }
  Channel.prototype.toJSON = function () { return '__CHANNEL__:' + this.id; };
  // Calls reach the window's bridge through the document (see bridge.ts); numbered apart from the
  // page's own calls, whose answers come by the same event.
  var calls = new Map(), nextCall = 1073741824;
  // A reply opens with its call's id: the page's own replies are passed by unread.
  document.addEventListener('quorvel:reply', function (e) {
    var head = typeof e.detail === 'string' ? /^\{"id":(\d+),/.exec(e.detail) : null;
    if (!head || !calls.has(Number(head[1]))) return;
    var answer;
    try { answer = JSON.parse(e.detail); } catch (x) { return; }
    var call = answer && calls.get(answer.id);
    if (!call) return;
    calls.delete(answer.id);
    if ('error' in answer) call.reject(String(answer.error)); else call.resolve(answer.value);
  });
  function post(cmd, args) {
    var id = nextCall++;
    var detail = JSON.stringify({ id: id, cmd: cmd, args: args });
    return new Promise(function (resolve, reject) {
      calls.set(id, { resolve: resolve, reject: reject });
      if (document.dispatchEvent(new CustomEvent('quorvel:call', { detail: detail, cancelable: true }))) {
        calls.delete(id);
        reject('native host unavailable: cannot call ' + cmd);
      }
    });
  }
  function invoke(cmd, args) {
    args = args || {};
    var used = Object.keys(args).map(function (k) { return args[k]; })
      .filter(function (v) { return v instanceof Channel; });
    used.forEach(function (c) { channels.set(c.id, c); });
    var release = function () { used.forEach(function (c) { channels.delete(c.id); }); };
    var sent;
    try {
      sent = post(cmd, args);  // channels go as their text
    } catch (e) {
      release();
      return Promise.reject(text(e));
    }
    return sent.then(function (v) { release(); return v === undefined ? null : v; },
                     function (e) { release(); throw text(e); });
  }
  var listeners = new Map(), nextListener = 1;
  function subscribe(event, handler) {
    var set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    var id = nextListener++;
    var entry = function (payload) { handler({ event: event, id: id, payload: payload }); };
    set.add(entry);
    return function () { set.delete(entry); };
  }
  var call = function (cmd) { return function () { return invoke(cmd); }; };
  var current = {
    label: 'main',
    startDragging: call('plugin:window|start_dragging'),
    minimize: call('plugin:window|minimize'),
    toggleMaximize: call('plugin:window|toggle_maximize'),
    close: call('plugin:window|close'),
    destroy: call('plugin:window|destroy'),
    setAlwaysOnTop: function (value) { return invoke('plugin:window|set_always_on_top', { value: value }); },
    isMaximized: call('plugin:window|is_maximized'),
    isAlwaysOnTop: call('plugin:window|is_always_on_top')
  };
  var api = {
    core: {
      invoke: invoke,
      Channel: Channel,
      convertFileSrc: function (path, protocol) {
        return (protocol || 'asset') + '://localhost/' + encodeURIComponent(path);
      }
    },
    event: {
      listen: function (event, handler) { return Promise.resolve(subscribe(event, handler)); },
      once: function (event, handler) {
        var off = subscribe(event, function (e) { off(); handler(e); });
        return Promise.resolve(off);
      },
      emit: function (event, payload) {
        return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
      }
    },
    app: {
      getName: call('plugin:app|name'),
      getVersion: call('plugin:app|version'),
      getIdentifier: call('plugin:app|identifier'),
      getFrameworkVersion: call('plugin:app|framework_version')
    },
    window: { getCurrentWindow: function () { return current; } }
  };
  // What the host calls with events and channel messages (not enumerable: no member of the API).
  Object.defineProperty(api, '__host', { value: {
    event: function (name, payload) {
      var set = listeners.get(name);
      if (!set) return;
      Array.from(set).forEach(function (fn) {
        try { fn(payload); } catch (e) { console.error('[api] listener of "' + name + '" failed:', e); }
      });
    },
    channel: function (id, message) {
      var c = channels.get(id);
      if (!c) return;
      try { c.onmessage(message); } catch (e) { console.error('[api] channel ' + id + ' handler failed:', e); }
    }
  } });
  Object.defineProperty(window, '__QUORVEL_API__', { value: api, enumerable: true });
})();)JS";

// Defaults come first in Object.assign, so whatever the caller passes wins: open({ directory: true
// }) sends { multiple: false, directory: true, filters: [] }, and missing or null options send the
// defaults alone. The fresh first object keeps the caller's own options from being changed. A
// string as message's second argument is taken as the title, so message('Saved', 'Done') sends
// title 'Done' and kind 'info'. The test == null catches undefined as well, which turns a missing
// title into an explicit null; JSON would otherwise drop the member.
constexpr std::string_view dialog_script = R"JS((function () {
  var api = window.__QUORVEL_API__;
  if (!api) return;
  var invoke = api.core.invoke;
  api.dialog = {
    open: function (options) {
      return invoke('plugin:dialog|open',
                    { options: Object.assign({ multiple: false, directory: false, filters: [] }, options || {}) });
    },
    save: function (options) {
      return invoke('plugin:dialog|save', { options: Object.assign({ filters: [] }, options || {}) });
    },
    message: function (message, options) {
      var o = typeof options === 'string' ? { title: options } : (options || {});
      return invoke('plugin:dialog|message',
                    { message: message, title: o.title == null ? null : o.title, kind: o.kind || 'info' });
    }
  };
})();)JS";

// The write commands answer the host's refusal; the others meet the empty path scope.
constexpr std::string_view fs_script = R"JS((function () {
  var api = window.__QUORVEL_API__;
  if (!api) return;
  var invoke = api.core.invoke;
  var onPath = function (cmd) {
    return function (path, options) {
      return invoke('plugin:fs|' + cmd, { path: String(path), options: options || null });
    };
  };
  var withData = function (cmd) {
    return function (path, data, options) {
      return invoke('plugin:fs|' + cmd, { path: String(path), data: data instanceof Uint8Array ? Array.from(data) : data,
                                          options: options || null });
    };
  };
  api.fs = {
    exists: onPath('exists'),
    mkdir: onPath('mkdir'),
    readDir: onPath('read_dir'),
    readFile: onPath('read_file'),
    readTextFile: onPath('read_text_file'),
    create: onPath('create'),
    writeFile: withData('write_file'),
    writeTextFile: withData('write_text_file')
  };
})();)JS";

// The five methods are built from one table, and the level goes to the host as its number:
// warn('disk full') sends { level: 4, message: 'disk full' }. forEach gives each method a name of
// its own; a plain loop over a var would leave all five with the last one, error. String() runs in
// the page, so a plain object is sent as '[object Object]' unless the caller turns it to text
// first. The finished object is attached in one step at the end.
constexpr std::string_view log_script = R"JS((function () {
  var api = window.__QUORVEL_API__;
  if (!api) return;
  var invoke = api.core.invoke;
  var levels = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 };
  var log = {};
  Object.keys(levels).forEach(function (name) {
    log[name] = function (message) { return invoke('plugin:log|log', { level: levels[name], message: String(message) }); };
  });
  api.log = log;
})();)JS";

// Arguments pass through String() before the call, so a URL object goes as its href, and a missing
// argument goes as the text 'undefined' instead of being dropped from the JSON. Each method hands
// back invoke's promise, which rejects with plain text, so callers catch a string and not an
// Error. invoke is read once, when the script runs; replacing api.core.invoke later does not
// change what these methods call.
constexpr std::string_view opener_script = R"JS((function () {
  var api = window.__QUORVEL_API__;
  if (!api) return;
  var invoke = api.core.invoke;
  api.opener = {
    openUrl: function (url) { return invoke('plugin:opener|open_url', { url: String(url) }); },
    openPath: function (path) { return invoke('plugin:opener|open_path', { path: String(path) }); },
    revealItemInDir: function (path) { return invoke('plugin:opener|reveal_item_in_dir', { path: String(path) }); }
  };
})();)JS";

}  // namespace

// The scripts have to run in the order of the returned list. The core script defines
// window.__QUORVEL_API__, and the other four look it up as they start and leave without a word
// when it is missing, so a wrong order loses members with no error. The property is neither
// writable nor configurable, yet the object behind it is not frozen, which is what lets the later
// scripts add dialog, fs, log and opener to it.
std::vector<std::string_view> global_api_scripts() {
    // Only the first place matters: the four plugins use nothing but core.invoke and can trade
    // places among themselves. The views point at string literals, which last as long as the
    // program, so a caller may keep them after the vector is gone. If the list runs twice in one
    // window, the core script returns early and keeps its listeners and pending calls, while the
    // plugin scripts build their members again on the same object.
    return {core_script, dialog_script, fs_script, log_script, opener_script};
}

}  // namespace calivorn_self_teaching_lib::window
