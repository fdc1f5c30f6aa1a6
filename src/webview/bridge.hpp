// The page's requests: the web view's script message handler "pelvor". Each message is a JSON
// text {op, id, ...}, named by the page; the message's reply is {"later": true}, or the refusal
// of a request that cannot be read. The answer, a JSON text {"ok": value} or {"error": text},
// comes as a call of the page's `__pelvorAnswer(id, text)`.
#pragma once

#include <cstdint>
#include <vector>

#include "util/command.hpp"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace pelvor::shell {
class App;
}

namespace pelvor::webview {

// The answer text the page receives for a result. An answer that is already JSON text (the
// photos of a large library) becomes the reply in its own bytes, without a copy.
std::vector<std::uint8_t> reply_text(CommandResult result);

// `app`, `view` and `window` must outlive the handler. Large answers are handed to the page's
// process beside the answer call when it can take them (page_extension.cpp), and the call then
// carries only their number. With `automation`
// (only ever under WebDriver):
// - the page may ask for an event to be sent from a thread of its own ({op: "automation_emit",
//   event, payload}), which is how the end-to-end tests see events cross threads;
// - the open and save dialogs are not shown: they answer from a queue that the test fills with
//   {op: "automation_dialog_answers", answers: [null | path | [paths]...]}, null once it is
//   empty; {op: "automation_dialogs_shown"} lists the dialogs asked for, {kind, options};
// - {op: "automation_hold_jobs"} stops a job's thread after each of its progress events until
//   {op: "automation_release_jobs"}, so that a test can end the page's process while a job runs.
void serve_page_requests(WebKitUserContentManager* content, WebKitWebView* view, shell::App& app,
                         GtkWindow* window, bool automation);

}  // namespace pelvor::webview
