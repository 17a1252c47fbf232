#pragma once
// Text in a buffer that this owns: moved from the thread that made it to the one that
// reads it, never copied. The buffer is freed when the text goes, by the way it was made:
// a buffer of the GLib allocator at once, wherever that is; a buffer of the script engine
// through the function given with it (which hands it back to the main thread).
#include <glib.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrilane {

class OwnedText {
public:
    OwnedText() = default;
    ~OwnedText() { release(); }
    OwnedText(OwnedText&& other) noexcept
        : view_(std::exchange(other.view_, {})), free_(std::exchange(other.free_, nullptr)) {}
    OwnedText& operator=(OwnedText&& other) noexcept {
        if (this != &other) {
            release();
            view_ = std::exchange(other.view_, {});
            free_ = std::exchange(other.free_, nullptr);
        }
        return *this;
    }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;

    // Takes over `bytes` (g_malloc'd, `size` bytes long; may be null when `size` is 0).
    static OwnedText adopt(char* bytes, std::size_t size) {
        return OwnedText(bytes ? std::string_view(bytes, size) : std::string_view(),
                         bytes ? std::move_only_function<void()>([bytes] { g_free(bytes); }) : nullptr);
    }
    // Text in a buffer someone else allocated; `free` is called once, when the text goes.
    static OwnedText with_free(std::string_view text, std::move_only_function<void()> free) {
        return OwnedText(text, std::move(free));
    }

    std::string_view view() const { return view_; }

private:
    OwnedText(std::string_view view, std::move_only_function<void()> free) : view_(view), free_(std::move(free)) {}
    void release() {
        if (free_) std::exchange(free_, nullptr)();
        view_ = {};
    }

    std::string_view view_;
    std::move_only_function<void()> free_;
};

// The parts as one text, in order: the part itself when there is one, else one copy.
inline OwnedText join(std::vector<OwnedText> parts) {
    if (parts.size() == 1) return std::move(parts.front());
    std::size_t size = 0;
    for (const OwnedText& part : parts) size += part.view().size();
    auto* bytes = static_cast<char*>(g_malloc(size ? size : 1));
    std::size_t at = 0;
    for (const OwnedText& part : parts) {
        std::memcpy(bytes + at, part.view().data(), part.view().size());
        at += part.view().size();
    }
    return OwnedText::adopt(bytes, size);
}

}  // namespace ombrilane
