#pragma once
// Decoding of one command's JSON arguments against its argument table: each key is looked
// up by exact name and checked against its declared type, and the first key (in the
// table's order) that is absent or does not fit gives the rejection text
//   invalid args `{key}` for command `{command}`: {reason}
// Arrays stream straight into typed vectors: no node is made per element.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ombrilane {

enum class ArgKind {
    text,
    optional_text,  // a string; null or an absent key mean nothing
    boolean,
    u8,
    u32,
    u64,
    u8_list,
    u64_list,
    boolean_list,
    i32_list,
    text_lists,   // array of arrays of strings
    text_object,  // object whose every value is a string
};

// The keys of one command, in decoding order, each bound to where its value goes.
// Keys and the command name must outlive the table (they are string literals).
class ArgTable {
public:
    explicit ArgTable(std::string_view command) : command_(command) {}

    ArgTable& text(std::string_view key, std::string& out) { return add(key, ArgKind::text, &out); }
    ArgTable& optional_text(std::string_view key, std::optional<std::string>& out) {
        return add(key, ArgKind::optional_text, &out);
    }
    ArgTable& boolean(std::string_view key, bool& out) { return add(key, ArgKind::boolean, &out); }
    ArgTable& u8(std::string_view key, std::uint8_t& out) { return add(key, ArgKind::u8, &out); }
    ArgTable& u32(std::string_view key, std::uint32_t& out) { return add(key, ArgKind::u32, &out); }
    ArgTable& u64(std::string_view key, std::uint64_t& out) { return add(key, ArgKind::u64, &out); }
    ArgTable& u8_list(std::string_view key, std::vector<std::uint8_t>& out) { return add(key, ArgKind::u8_list, &out); }
    ArgTable& u64_list(std::string_view key, std::vector<std::uint64_t>& out) {
        return add(key, ArgKind::u64_list, &out);
    }
    ArgTable& boolean_list(std::string_view key, std::vector<bool>& out) {
        return add(key, ArgKind::boolean_list, &out);
    }
    ArgTable& i32_list(std::string_view key, std::vector<std::int32_t>& out) {
        return add(key, ArgKind::i32_list, &out);
    }
    ArgTable& text_lists(std::string_view key, std::vector<std::vector<std::string>>& out) {
        return add(key, ArgKind::text_lists, &out);
    }
    ArgTable& text_object(std::string_view key, std::map<std::string, std::string>& out) {
        return add(key, ArgKind::text_object, &out);
    }

    // Decodes `args_json` (normally an object; any other value means every key is
    // absent, and so does empty text) into the bound destinations. Keys outside the table are ignored; when a key
    // occurs twice the last occurrence counts. Text that is not JSON (bad syntax, invalid
    // UTF-8, nesting deeper than 64) is rejected as a whole.
    Result<void> decode(std::string_view args_json) const;

    struct Arg {
        std::string_view key;
        ArgKind kind;
        void* out;
    };

private:
    ArgTable& add(std::string_view key, ArgKind kind, void* out) {
        args_.push_back({key, kind, out});
        return *this;
    }

    std::string_view command_;
    std::vector<Arg> args_;
};

}  // namespace ombrilane
