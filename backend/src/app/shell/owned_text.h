#pragma once
// Text in a buffer of the GLib allocator, owned and freed by this: moved from the thread
// that made it to the one that reads it, never copied.
#include <glib.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace ombrilane {

class OwnedText {
public:
    OwnedText() = default;
    // Takes over `bytes` (g_malloc'd, `size` bytes long; may be null when `size` is 0).
    static OwnedText adopt(char* bytes, std::size_t size) {
        OwnedText text;
        text.bytes_.reset(bytes);
        text.size_ = bytes ? size : 0;
        return text;
    }
    std::string_view view() const { return {bytes_ ? bytes_.get() : "", size_}; }

private:
    struct Free {
        void operator()(char* bytes) const { g_free(bytes); }
    };
    std::unique_ptr<char, Free> bytes_;
    std::size_t size_ = 0;
};

}  // namespace ombrilane
