#pragma once
// Long argument texts come from the page in consecutive parts, all posted at once, so
// that the back end takes in one part while the next is on its way: posted whole, a text
// of 40 MB spends over a second in the web view's transport, in parts of a megabyte about
// half a second in all. The parts are gathered here, on the main thread, until the last has
// come; the command then gets the whole text, which it decodes once.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/owned_text.h"
#include "common/result.h"

namespace ombrilane {

// Where one message stands among the parts of its call.
struct PartNumbers {
    std::uint64_t call = 0;   // the page's number for the call, the same on all its parts
    std::uint64_t index = 0;  // 0 to count - 1, in the order posted
    std::uint64_t count = 0;  // at least 2
};

class PartedCalls {
public:
    // Takes one part. Answers the whole text's parts in order once this was the last, and
    // nothing before. A part that does not follow the ones before (another command, count
    // or index than expected) ends its call with an error text; what came of it is dropped.
    Result<std::optional<std::vector<OwnedText>>> add(std::string_view command, const PartNumbers& numbers,
                                                      OwnedText text);

    // Drops every unfinished call: the page that posted them is gone.
    void clear() { calls_.clear(); }

    std::size_t unfinished() const { return calls_.size(); }

private:
    struct Call {
        std::string command;
        std::uint64_t count = 0;
        std::vector<OwnedText> parts;
    };
    std::map<std::uint64_t, Call> calls_;
};

}  // namespace ombrilane
