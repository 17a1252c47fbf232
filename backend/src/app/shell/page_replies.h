#pragma once
// The page's calls that wait for their answer. The reply objects and the script context
// they answer into are referenced, answered and released on the main thread only; the
// command threads name a call by its number and hand the answer to the main loop.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <thread>

#include "app/dispatcher.h"

namespace ombrilane {

class PageReplies {
public:
    using Id = std::uint64_t;

    // On the main thread, which it then keeps to.
    PageReplies() = default;
    ~PageReplies();
    PageReplies(const PageReplies&) = delete;
    PageReplies& operator=(const PageReplies&) = delete;

    // Keeps the call until it is answered; `context` is where the answer's value is made.
    Id keep(WebKitScriptMessageReply* reply, JSCContext* context);

    // Resolves the page's call with the JSON text, or rejects it with the error text, and
    // releases it. A number that is unknown or already answered does nothing.
    void answer(Id id, const DispatchAnswer& answer);

private:
    struct Call {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
    };
    bool on_own_thread(const char* what) const;

    std::thread::id owner_ = std::this_thread::get_id();
    Id next_ = 1;
    std::map<Id, Call> calls_;
};

}  // namespace ombrilane
