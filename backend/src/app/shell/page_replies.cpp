/*
 * Holds the page's waiting calls by number on the thread that built the object. keep takes a
 * reference on the reply and its context and hands out the next number; answer finds that number
 * once, turns the answer into a script string or an error message, and drops both references.
 * Every method first checks the thread and does nothing off it.
 */
#include "app/shell/page_replies.h"

namespace ombrilane {

namespace {

void release(WebKitScriptMessageReply* reply, JSCContext* context) {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
}

}  // namespace

PageReplies::~PageReplies() {
    if (!on_own_thread("release")) return;
    // Calls that were never answered still hold a reference each, which is dropped here.
    for (auto& [id, call] : calls_) release(call.reply, call.context);
}

bool PageReplies::on_own_thread(const char* what) const {
    if (std::this_thread::get_id() == owner_) return true;
    // Refused rather than done: the script engine's objects are not thread-safe.
    g_critical("a page reply was asked to %s off the main thread", what);
    return false;
}

PageReplies::Id PageReplies::keep(WebKitScriptMessageReply* reply, JSCContext* context) {
    if (!on_own_thread("be kept")) return 0;
    // Numbers start at 1, so the 0 that a refused keep returns names no call, and answering it
    // does nothing.
    const Id id = next_++;
    calls_.emplace(id, Call{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))});
    return id;
}

void PageReplies::answer(Id id, const DispatchAnswer& answer) {
    if (!on_own_thread("answer")) return;
    auto found = calls_.find(id);
    if (found == calls_.end()) return;
    const Call call = found->second;
    calls_.erase(found);
    if (answer) {
        GBytes* bytes = g_bytes_new(answer->data(), answer->size());
        JSCValue* value = jsc_value_new_string_from_bytes(call.context, bytes);
        webkit_script_message_reply_return_value(call.reply, value);
        g_object_unref(value);
        g_bytes_unref(bytes);
    } else {
        webkit_script_message_reply_return_error_message(call.reply, answer.error().c_str());
    }
    release(call.reply, call.context);
}

}  // namespace ombrilane
