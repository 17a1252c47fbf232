/*
 * Checks and decodes one command's JSON argument text in a single streaming pass. A Boost.JSON
 * basic_parser drives ArgsHandler, whose callbacks track nesting depth, pick the table entry named
 * by each top-level key, and write each value through that entry's untyped pointer into the
 * caller's variable. Each callback works out the wanted shape from the entry's kind and the
 * current level. On the first mismatch it records a reason and stops following that value.
 * ArgTable::decode then walks the table and turns presence and reasons into at most one rejection
 * text.
 */
#include "app/json_args.h"

#include <boost/json/basic_parser_impl.hpp>
#include <limits>

#include "app/json_streaming.h"
#include "app/json_write.h"
#include "app/utf8_text.h"

namespace ombrilane {

namespace {

namespace json = boost::json;
using json::error_code;
using json::string_view;

// Found values are quoted in rejection texts; a huge string or number is cut short.
constexpr std::size_t kFoundPreviewBytes = 64;
constexpr std::size_t kMaxNesting = 64;

// What one position of an argument's value must hold.
enum class Want { text, optional_text, boolean, u8, u32, u64, i32, array, object };

// Names the wanted shape in rejection texts; the closing return is reached only for a value
// outside the enum.
const char* wanted_text(Want want) {
    switch (want) {
        case Want::text: return "a string";
        case Want::optional_text: return "a string or null";
        case Want::boolean: return "a boolean";
        case Want::u8: return "an integer from 0 to 255";
        case Want::u32: return "an integer from 0 to 4294967295";
        case Want::u64: return "an integer from 0 to 18446744073709551615";
        case Want::i32: return "an integer from -2147483648 to 2147483647";
        case Want::array: return "an array";
        case Want::object: return "an object";
    }
    return "";
}

// Wording used at level 0 for the list kinds, naming the element type too; nullptr sends the
// caller to the element wording, as for every scalar kind.
const char* wanted_whole(ArgKind kind) {
    switch (kind) {
        case ArgKind::u8_list: return "an array of integers from 0 to 255";
        case ArgKind::u64_list: return "an array of integers from 0 to 18446744073709551615";
        case ArgKind::boolean_list: return "an array of booleans";
        case ArgKind::i32_list: return "an array of integers from -2147483648 to 2147483647";
        case ArgKind::text_lists: return "an array of arrays of strings";
        case ArgKind::text_object: return "an object whose values are strings";
        default: return nullptr;
    }
}

// The shape wanted at `level` inside the value of an argument (0 = the value itself).
Want wanted_at(ArgKind kind, int level) {
    switch (kind) {
        case ArgKind::text: return Want::text;
        case ArgKind::optional_text: return Want::optional_text;
        case ArgKind::boolean: return Want::boolean;
        case ArgKind::u8: return Want::u8;
        case ArgKind::u32: return Want::u32;
        case ArgKind::u64: return Want::u64;
        case ArgKind::u8_list: return level == 0 ? Want::array : Want::u8;
        case ArgKind::u64_list: return level == 0 ? Want::array : Want::u64;
        case ArgKind::boolean_list: return level == 0 ? Want::array : Want::boolean;
        case ArgKind::i32_list: return level == 0 ? Want::array : Want::i32;
        // Levels 0 and 1 are the outer and inner arrays, and level 2 is each string.
        case ArgKind::text_lists: return level < 2 ? Want::array : Want::text;
        case ArgKind::text_object: return level == 0 ? Want::object : Want::text;
    }
    return Want::text;
}

// Cuts at 64 bytes, then steps back over UTF-8 continuation bytes (10xxxxxx) so no character is
// split: if bytes 63 and 64 form one character, 63 bytes are kept before "...".
std::string preview(std::string_view text) {
    if (text.size() <= kFoundPreviewBytes) return std::string(text);
    std::size_t cut = kFoundPreviewBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

// Boost reports an integer too big for 64 bits as a double; only text without '.', 'e' or 'E'
// counts as such an integer, so `1e3` is still floating point.
bool is_integer_literal(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

// Kept per table entry: present is set when its key is met, and reason keeps the first mismatch
// found in its latest occurrence.
struct ArgState {
    bool present = false;
    std::string reason;  // empty while the value fits
};

// Streaming callbacks for one decode. depth_ counts the containers open around the current token,
// so keys at depth 1 select a table entry, and level = depth_ - 1 is the position inside that
// entry's value, 0 being the value itself. current_ is the entry's index, or -1 while the value
// belongs to no entry or has failed. Every callback returns true, so a mismatch never stops the
// parse.
class ArgsHandler : public UnboundedJsonHandler {
public:
    ArgsHandler(const std::vector<ArgTable::Arg>& args, std::vector<ArgState>& states, std::string_view text)
        : args_(args), states_(states), text_(text) {}

    bool on_object_begin(error_code&) {
        // Only a top-level object has keys that select entries; any other top value leaves every
        // key absent.
        if (depth_ == 0) top_is_object_ = true;
        else if (active()) {
            const int level = depth_ - 1;
            if (wanted_at(arg().kind, level) != Want::object) fail_type(level, "object");
        }
        ++depth_;
        return true;
    }

    bool on_object_end(std::size_t, error_code&) {
        --depth_;
        return true;
    }

    bool on_array_begin(error_code&) {
        if (active()) {
            const int level = depth_ - 1;
            // For a text_lists value, each inner array (level 1) starts a new list, and its
            // strings are later appended to it through back().
            if (wanted_at(arg().kind, level) != Want::array) fail_type(level, "array");
            else if (arg().kind == ArgKind::text_lists && level == 1)
                static_cast<std::vector<std::vector<std::string>>*>(arg().out)->emplace_back();
        }
        ++depth_;
        return true;
    }

    bool on_array_end(std::size_t, error_code&) {
        --depth_;
        return true;
    }

    bool on_key_part(string_view part, std::size_t, error_code&) {
        // Key text may arrive in pieces; only keys that matter, those of the top object and of a
        // text_object value, are gathered.
        if (wants_key()) key_.append(part.data(), part.size());
        return true;
    }

    bool on_key(string_view part, std::size_t, error_code&) {
        if (!wants_key()) return true;
        key_.append(part.data(), part.size());
        // A key at depth 1 picks the entry; a key at depth 2 names the map slot that the next
        // string fills.
        if (depth_ == 1) select(key_);
        else map_key_ = std::move(key_);
        key_.clear();
        return true;
    }

    bool on_string_part(string_view part, std::size_t total, error_code&) {
        // total counts the string's bytes so far, this part included, so equality marks the first
        // piece, which alone sets up the destination.
        if (total == part.size()) start_string();
        string_part(part);
        return true;
    }

    bool on_string(string_view part, std::size_t total, error_code&) {
        if (total == part.size()) start_string();
        string_part(part);
        finish_string();
        return true;
    }

    bool on_number_part(string_view part, error_code&) {
        // Digits are kept only to quote a rejected number; 65 bytes are enough for preview() to
        // cut the text and mark it.
        if (active() && number_text_.size() < kFoundPreviewBytes + 1) number_text_.append(part.data(), part.size());
        return true;
    }

    bool on_int64(std::int64_t value, string_view last, error_code&) {
        // The hot path: one element of a byte list (picture and mask bytes).
        if (byte_list_ && depth_ == 2 && static_cast<std::uint64_t>(value) <= 0xFF) {
            if (byte_list_->size() == byte_list_->capacity()) grow_byte_list(last.data());
            byte_list_->push_back(static_cast<std::uint8_t>(value));
            return true;
        }
        // Values the fast path declines, such as -1 or 300 in a byte list, land here; a negative
        // is passed as its two's-complement bits with negative set, e.g. -5 as 2^64 - 5.
        if (active()) {
            if (value >= 0) integer(static_cast<std::uint64_t>(value), false, last);
            else integer(static_cast<std::uint64_t>(value), true, last);
        }
        return true;
    }

    bool on_uint64(std::uint64_t value, string_view last, error_code&) {
        if (active()) integer(value, false, last);
        return true;
    }

    bool on_double(double, string_view last, error_code&) {
        if (active()) {
            // Example: `2.5` for a u8 gives "invalid type: floating point `2.5`, expected an
            // integer from 0 to 255", while 18446744073709551616 for a u64 gives "invalid value:
            // integer `18446744073709551616`, ...".
            const std::string text = number_text(last);
            const int level = depth_ - 1;
            const Want want = wanted_at(arg().kind, level);
            const bool wants_integer = want == Want::u8 || want == Want::u32 || want == Want::u64 || want == Want::i32;
            // Boost hands integers beyond 64 bits over as doubles: out of range, not a fraction.
            if (!is_integer_literal(text)) fail_type(level, "floating point `" + text + "`");
            else if (wants_integer) fail_value(level, "integer `" + text + "`");
            else fail_type(level, "integer `" + text + "`");
        }
        return true;
    }

    bool on_bool(bool value, error_code&) {
        if (!active()) return true;
        const int level = depth_ - 1;
        // Only boolean and boolean_list want a boolean, so a fitting value is either the whole
        // value or one list element.
        if (wanted_at(arg().kind, level) != Want::boolean) {
            fail_type(level, value ? "boolean `true`" : "boolean `false`");
        } else if (arg().kind == ArgKind::boolean) {
            *static_cast<bool*>(arg().out) = value;
        } else {
            static_cast<std::vector<bool>*>(arg().out)->push_back(value);
        }
        return true;
    }

    bool on_null(error_code&) {
        if (!active()) return true;
        const int level = depth_ - 1;
        if (wanted_at(arg().kind, level) == Want::optional_text) static_cast<std::optional<std::string>*>(arg().out)->reset();
        else fail_type(level, "null");
        return true;
    }

    bool top_is_object() const { return top_is_object_; }

private:
    bool active() const { return current_ >= 0 && depth_ >= 1; }
    const ArgTable::Arg& arg() const { return args_[static_cast<std::size_t>(current_)]; }
    bool wants_key() const {
        return (depth_ == 1 && top_is_object_) ||
               (depth_ == 2 && current_ >= 0 && arg().kind == ArgKind::text_object);
    }

    // An unknown key leaves current_ at -1, so its value is skipped. A known key resets its state
    // and clears its destination, so a repeated key starts over. A u8_list also arms the fast
    // path.
    void select(const std::string& key) {
        current_ = -1;
        byte_list_ = nullptr;
        for (std::size_t i = 0; i < args_.size(); ++i) {
            if (args_[i].key != key) continue;
            current_ = static_cast<int>(i);
            states_[i] = ArgState{true, {}};
            reset_destination(args_[i]);
            if (args_[i].kind == ArgKind::u8_list) byte_list_ = static_cast<std::vector<std::uint8_t>*>(args_[i].out);
            return;
        }
    }

    // Scalar kinds are left alone: a value that fits overwrites them, and one that does not makes
    // decode fail.
    static void reset_destination(const ArgTable::Arg& a) {
        switch (a.kind) {
            case ArgKind::text: static_cast<std::string*>(a.out)->clear(); break;
            case ArgKind::optional_text: static_cast<std::optional<std::string>*>(a.out)->reset(); break;
            case ArgKind::u8_list: static_cast<std::vector<std::uint8_t>*>(a.out)->clear(); break;
            case ArgKind::u64_list: static_cast<std::vector<std::uint64_t>*>(a.out)->clear(); break;
            case ArgKind::boolean_list: static_cast<std::vector<bool>*>(a.out)->clear(); break;
            case ArgKind::i32_list: static_cast<std::vector<std::int32_t>*>(a.out)->clear(); break;
            case ArgKind::text_lists: static_cast<std::vector<std::vector<std::string>>*>(a.out)->clear(); break;
            case ArgKind::text_object: static_cast<std::map<std::string, std::string>*>(a.out)->clear(); break;
            default: break;
        }
    }

    // The reason names the wanted shape of the whole value at level 0, of the element below.
    std::string wanted(int level) const {
        // Example: a text_lists value of 5 reads "expected an array of arrays of strings", an
        // inner 5 reads "expected an array of strings", and 5 in place of a string reads "expected
        // a string".
        if (level == 0)
            if (const char* whole = wanted_whole(arg().kind)) return whole;
        if (arg().kind == ArgKind::text_lists && level == 1) return "an array of strings";
        return wanted_text(wanted_at(arg().kind, level));
    }

    // A long byte list (a mask is one byte per source pixel) grows once to the most the
    // rest of the text can hold, every element taking at least two bytes ("0,"), instead
    // of doubling: no copies, and pages that stay unused are never touched.
    void grow_byte_list(const char* at) {
        const std::size_t size = byte_list_->size();
        // Below 2^20 elements push_back's own growth is kept, and nothing is reserved when `at` is
        // outside the text. Example: 2^20 bytes held and 3,000,000 bytes of text left reserve room
        // for 2^20 + 1,500,001.
        if (size < (std::size_t{1} << 20)) return;
        if (at < text_.data() || at > text_.data() + text_.size()) return;
        const auto left = static_cast<std::size_t>(text_.data() + text_.size() - at);
        byte_list_->reserve(size + left / 2 + 1);
    }

    // Records the first mismatch of the entry's current occurrence. Later tokens of that value
    // reach no destination, while nesting is still tracked so the next top-level key selects as
    // usual.
    void fail(std::string reason) {
        states_[static_cast<std::size_t>(current_)].reason = std::move(reason);
        current_ = -1;  // the rest of this value is skipped
        byte_list_ = nullptr;
    }
    void fail_type(int level, const std::string& found) { fail("invalid type: " + found + ", expected " + wanted(level)); }
    void fail_value(int level, const std::string& found) {
        fail("invalid value: " + found + ", expected " + wanted(level));
    }

    std::string number_text(string_view last) {
        std::string text = std::move(number_text_);
        number_text_.clear();
        text.append(last.data(), last.size());
        return preview(text);
    }

    void integer(std::uint64_t bits, bool negative, string_view last) {
        const int level = depth_ - 1;
        const Want want = wanted_at(arg().kind, level);
        std::uint64_t limit = 0;
        switch (want) {
            case Want::u8: limit = 0xFF; break;
            case Want::u32: limit = 0xFFFFFFFF; break;
            case Want::u64: limit = std::numeric_limits<std::uint64_t>::max(); break;
            // i32 takes both signs: -2147483648 fits, while -2147483649 and 2147483648 are
            // rejected as values out of range.
            case Want::i32: {
                const auto value = static_cast<std::int64_t>(bits);
                if ((negative && value >= std::numeric_limits<std::int32_t>::min()) ||
                    (!negative && bits <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))) {
                    number_text_.clear();
                    static_cast<std::vector<std::int32_t>*>(arg().out)->push_back(static_cast<std::int32_t>(value));
                } else {
                    fail_value(level, "integer `" + number_text(last) + "`");
                }
                return;
            }
            default:
                // Reached for any non-integer position; e.g. 7 for a text entry gives "invalid
                // type: integer `7`, expected a string".
                fail_type(level, "integer `" + number_text(last) + "`");
                return;
        }
        // Example: 256 for a u8 exceeds 255, and -1 is negative; each gives "invalid value" rather
        // than a type error.
        if (negative || bits > limit) {
            fail_value(level, "integer `" + number_text(last) + "`");
            return;
        }
        number_text_.clear();
        switch (arg().kind) {
            case ArgKind::u8: *static_cast<std::uint8_t*>(arg().out) = static_cast<std::uint8_t>(bits); break;
            case ArgKind::u32: *static_cast<std::uint32_t*>(arg().out) = static_cast<std::uint32_t>(bits); break;
            case ArgKind::u64: *static_cast<std::uint64_t*>(arg().out) = bits; break;
            case ArgKind::u8_list:
                static_cast<std::vector<std::uint8_t>*>(arg().out)->push_back(static_cast<std::uint8_t>(bits));
                break;
            case ArgKind::u64_list: static_cast<std::vector<std::uint64_t>*>(arg().out)->push_back(bits); break;
            default: break;
        }
    }

    void start_string() {
        string_target_ = nullptr;
        string_preview_.clear();
        if (!active()) return;
        const int level = depth_ - 1;
        const Want want = wanted_at(arg().kind, level);
        // A string where another shape is wanted is not stored; its text is gathered for the
        // rejection instead.
        if (want != Want::text && want != Want::optional_text) {
            unfit_string_ = true;
            return;
        }
        unfit_string_ = false;
        switch (arg().kind) {
            case ArgKind::text: string_target_ = static_cast<std::string*>(arg().out); break;
            case ArgKind::optional_text: string_target_ = &static_cast<std::optional<std::string>*>(arg().out)->emplace(); break;
            case ArgKind::text_lists:
                // back() is the inner list that on_array_begin opened at level 1, which always
                // encloses a level-2 string.
                string_target_ = &static_cast<std::vector<std::vector<std::string>>*>(arg().out)->back().emplace_back();
                break;
            case ArgKind::text_object:
                // operator[] makes the slot when it is new, and clearing it makes a repeated map
                // key keep its last value.
                string_target_ = &(*static_cast<std::map<std::string, std::string>*>(arg().out))[map_key_];
                string_target_->clear();
                break;
            default: break;
        }
    }

    void string_part(string_view part) {
        // Unfit text is gathered only up to just over 64 bytes, enough for preview() to cut it and
        // add "...".
        if (string_target_) string_target_->append(part.data(), part.size());
        else if (active() && unfit_string_ && string_preview_.size() <= kFoundPreviewBytes)
            string_preview_.append(part.data(), part.size());
    }

    void finish_string() {
        if (active() && unfit_string_) {
            std::string found = "string ";
            // Example: "abc" for a u8 gives `invalid type: string "abc", expected an integer from
            // 0 to 255`.
            append_json_string(found, preview(string_preview_));
            fail_type(depth_ - 1, found);
        }
        string_target_ = nullptr;
        unfit_string_ = false;
    }

    const std::vector<ArgTable::Arg>& args_;
    std::vector<ArgState>& states_;
    std::string_view text_;
    int depth_ = 0;
    bool top_is_object_ = false;
    int current_ = -1;
    // The destination while the current argument is a list of bytes that still fits.
    std::vector<std::uint8_t>* byte_list_ = nullptr;
    std::string key_;
    std::string map_key_;
    std::string number_text_;
    std::string* string_target_ = nullptr;
    bool unfit_string_ = false;
    std::string string_preview_;
};

// The generic syntax message is widened to name invalid UTF-8 as well; other Boost messages are
// quoted as they are.
std::string describe_parse_error(const error_code& ec) {
    const std::string message = ec.message();
    if (message == "syntax error") return "not valid JSON (syntax error or invalid UTF-8)";
    return "not valid JSON (" + message + ")";
}

}  // namespace

Result<void> ArgTable::decode(std::string_view args_json) const {
    // A shell that got no arguments at all may pass empty text: every key is then absent.
    if (args_json.find_first_not_of(" \t\r\n") == std::string_view::npos) args_json = "null";
    std::vector<ArgState> states(args_.size());
    json::parse_options options;
    options.max_depth = kMaxNesting;
    json::basic_parser<ArgsHandler> parser(options, args_, states, args_json);
    error_code ec;
    // On failure, `used` is where the parser stopped, reported as the byte offset; a second value
    // after the first is rejected as extra data.
    const std::size_t used = parse_whole_text(parser, args_json, ec);
    if (ec) {
        return failure("invalid args for command `" + std::string(command_) + "`: " + describe_parse_error(ec) +
                       " at byte " + std::to_string(used));
    }
    for (std::size_t i = 0; i < args_.size(); ++i) {
        const Arg& a = args_[i];
        std::string reason;
        if (!states[i].present) {
            if (a.kind == ArgKind::optional_text) {
                static_cast<std::optional<std::string>*>(a.out)->reset();
                continue;
            }
            // Example: "invalid args `path` for command `open`: command open missing required key
            // path".
            reason = "command " + std::string(command_) + " missing required key " + std::string(a.key);
        } else if (!states[i].reason.empty()) {
            reason = states[i].reason;
        } else {
            continue;
        }
        return failure("invalid args `" + std::string(a.key) + "` for command `" + std::string(command_) +
                       "`: " + reason);
    }
    return {};
}

}  // namespace ombrilane
