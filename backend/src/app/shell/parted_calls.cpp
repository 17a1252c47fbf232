/*
 * Gathers the parts of one call by the page's call number. The first part must have index 0 and
 * fixes the command and count, and each later part must come next in line. The last part hands
 * back all the texts in order and forgets the call. Any mismatch drops the call and answers an
 * error.
 */
#include "app/shell/parted_calls.h"

namespace ombrilane {

Result<std::optional<std::vector<OwnedText>>> PartedCalls::add(std::string_view command, const PartNumbers& numbers,
                                                                OwnedText text) {
    if (numbers.count < 2 || numbers.index >= numbers.count) {
        calls_.erase(numbers.call);
        return failure("Invalid message: part " + std::to_string(numbers.index) + " of " +
                       std::to_string(numbers.count));
    }
    auto found = calls_.find(numbers.call);
    if (found == calls_.end()) {
        if (numbers.index != 0) return failure("Invalid message: part " + std::to_string(numbers.index) + " came first");
        found = calls_.emplace(numbers.call, Call{std::string(command), numbers.count, {}}).first;
    }
    Call& call = found->second;
    // With count 3 and two parts kept, only index 2 with the same command passes; a repeated index
    // 1 ends the call.
    if (call.command != command || call.count != numbers.count || call.parts.size() != numbers.index) {
        calls_.erase(found);
        return failure("Invalid message: part " + std::to_string(numbers.index) + " does not follow the parts before");
    }
    call.parts.push_back(std::move(text));
    if (call.parts.size() < call.count) return std::optional<std::vector<OwnedText>>();
    std::vector<OwnedText> parts = std::move(call.parts);
    calls_.erase(found);
    return std::optional<std::vector<OwnedText>>(std::move(parts));
}

}  // namespace ombrilane
