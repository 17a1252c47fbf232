/*
 * Supplies the scripts placed at each page start as constant text: a bridge, and an optional
 * freeze of Object.prototype. The bridge installs window.__OMBRILANE__ once, non-writable and
 * non-configurable, and returns early when it is already there. Commands go through invoke, which
 * writes the arguments as JSON text, to invokeText, which posts {cmd, args} to the 'invoke'
 * handler and parses the JSON answer; services post one JSON text to 'shell'. __emit calls the
 * handlers registered by listen, each in its own try, so one that throws does not stop the rest.
 * Rejections reach the page as bare message text.
 */
#include "app/shell/bridge_script.h"

namespace ombrilane {

namespace {

// Commands post {cmd, args} with the arguments as JSON text, so the back end reads them
// with its own decoder, in one pass (a long text in parts {cmd, args, call, part, parts});
// answers come back as JSON text. Services post one JSON text.
// A rejection from the web view is an Error; the page expects the bare text.
constexpr std::string_view kBridgeScript = R"JS((() => {
  'use strict';
  if (window.__OMBRILANE__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const errorText = (error) =>
    error !== null && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
  const post = (name, message) => {
    try {
      return Promise.resolve(handlers[name].postMessage(message)).catch((error) => {
        throw errorText(error);
      });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
  };
  const service = (op, fields) => post('shell', JSON.stringify(Object.assign({ op }, fields)));
  const listeners = new Map();
  // UTF-16 units per part of a long argument text (see parted_calls.h).
  const PART_LENGTH = 1048576;
  let partedCalls = 0;

  const shell = {
    // The arguments already written as JSON text: they cross to the back end once and are
    // decoded once there. A long text goes in consecutive parts, posted at once, which the
    // back end joins; a part never ends between the two halves of a surrogate pair.
    invokeText(cmd, argsText) {
      const name = String(cmd);
      const text = String(argsText);
      const parse = (answer) => JSON.parse(answer);
      if (text.length <= PART_LENGTH) return post('invoke', { cmd: name, args: text }).then(parse);
      const parts = [];
      for (let at = 0; at < text.length;) {
        let end = Math.min(at + PART_LENGTH, text.length);
        const unit = text.charCodeAt(end - 1);
        if (end < text.length && unit >= 0xd800 && unit <= 0xdbff) end -= 1;
        parts.push(text.slice(at, end));
        at = end;
      }
      const call = ++partedCalls;
      const last = parts.length - 1;
      for (let part = 0; part < last; ++part) {
        post('invoke', { cmd: name, args: parts[part], call, part, parts: parts.length }).catch(() => {});
      }
      return post('invoke', { cmd: name, args: parts[last], call, part: last, parts: parts.length }).then(parse);
    },
    invoke(cmd, args) {
      let text;
      try {
        text = JSON.stringify(args ?? {});
      } catch (error) {
        return Promise.reject(errorText(error));
      }
      return shell.invokeText(cmd, text);
    },
    convertFileSrc(path) {
      return 'asset://localhost/' + encodeURIComponent(path);
    },
    listen(eventName, handler) {
      const name = String(eventName);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (event) => handler(event);
      listeners.get(name).add(entry);
      return Promise.resolve(() => {
        const set = listeners.get(name);
        if (set) set.delete(entry);
      });
    },
    dialog: {
      save(options) {
        return service('save_dialog', { options: options || {} }).then((answer) => JSON.parse(answer));
      },
    },
    fs: {
      writeTextFile(path, contents) {
        return service('write_text_file', { path: String(path), contents: String(contents) }).then(() => undefined);
      },
    },
    opener: {
      openUrl(url) {
        return service('open_url', { url: String(url) }).then(() => undefined);
      },
    },
    __emit(eventName, payload) {
      const set = listeners.get(String(eventName));
      if (!set) return;
      for (const handler of Array.from(set)) {
        try {
          handler({ event: eventName, payload });
        } catch (error) {
          console.error(error);
        }
      }
    },
  };
  Object.defineProperty(window, '__OMBRILANE__', { value: shell, writable: false, configurable: false });

  // Links: a click the page left alone, primary button without Meta or Alt, on a link that
  // opens a new window (or with Ctrl or Shift) goes to the system's handler when its
  // address is web, mail or telephone; the page stays where it is.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let address;
    try {
      address = new URL(link.href, document.baseURI);
    } catch (error) {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(address.protocol)) return;
    event.preventDefault();
    shell.opener.openUrl(address.href).catch((error) => console.error(error));
  });
})();
)JS";

// After the bridge: the page's own scripts find their global object, and an
// Object.prototype that none of them can change.
constexpr std::string_view kFreezePrototypesScript = "Object.freeze(Object.prototype);\n";

}  // namespace

// The bridge alone. Text over 1048576 UTF-16 units is cut into parts of at most that length, one
// unit shorter when a cut would fall after a high surrogate. For example, 2,500,000 units give
// parts of 1048576, 1048576 and 402848 under one call number. Errors from the earlier parts are
// dropped, and only the last part's answer is parsed.
std::string_view bridge_script() { return kBridgeScript; }

// The views point at constants with static storage, so they stay valid for as long as the caller
// keeps them.
std::vector<std::string_view> page_start_scripts(const SecuritySettings& security) {
    // The bridge always comes first, carrying the link handler and convertFileSrc; that function
    // encodes the whole path with encodeURIComponent, so each '/' crosses as %2F.
    std::vector<std::string_view> scripts{kBridgeScript};
    // Pushed after the bridge, so the freeze runs once the bridge is installed and before the
    // page's own scripts.
    if (security.freeze_prototype) scripts.push_back(kFreezePrototypesScript);
    return scripts;
}

}  // namespace ombrilane
