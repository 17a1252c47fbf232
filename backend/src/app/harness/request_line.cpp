/*
 * Parses one harness request line with a streaming JSON parser whose handler tracks the nesting
 * depth and which top-level key it is inside. Values under "cmd" and "dialog" are captured into
 * the Request, values under "args" are re-emitted through a JsonWriter, and values of other keys
 * are ignored. Shape errors are only recorded, never signalled to the parser, so parsing runs to
 * the end. problem() then reports the first error, or fills args_json.
 */
#include "harness/request_line.h"

#include <boost/json/basic_parser_impl.hpp>

#include "app/json_streaming.h"
#include "app/json_write.h"

namespace ombrilane::harness {

namespace {

namespace json = boost::json;
using json::error_code;
using json::string_view;

// Deeper than the dispatcher's own limit, so that it is the dispatcher that rejects
// deeply nested arguments.
constexpr std::size_t kMaxLineNesting = 256;

enum class Field { none, cmd, args, dialog };

// Streams the line: "cmd" and "dialog" are read, "args" is written back as compact JSON
// (numbers keep their literal text), everything else is skipped.
class RequestHandler : public UnboundedJsonHandler {
public:
    explicit RequestHandler(Request& request) : request_(request) {}

    // Depth 0 is before the top value, and depth 1 is inside the top object, where keys set
    // field_. An object under "cmd" or "dialog" is recorded as a problem, but its contents are
    // still walked.
    bool on_object_begin(error_code&) {
        if (depth_ == 0) top_is_object_ = true;
        else if (field_ == Field::args) args_.begin_object();
        else value_at_top();
        ++depth_;
        return true;
    }
    bool on_object_end(std::size_t, error_code&) {
        --depth_;
        if (depth_ > 0 && field_ == Field::args) args_.end_object();
        return true;
    }
    // Only the array that is the direct value of "dialog" starts a fresh answer list, so with a
    // repeated "dialog" key only the last array's answers are kept.
    bool on_array_begin(error_code&) {
        if (depth_ == 0) {
        } else if (field_ == Field::args) {
            args_.begin_array();
        } else if (field_ == Field::dialog && depth_ == 1) {
            request_.dialog_answers.clear();
        } else {
            value_at_top();
        }
        ++depth_;
        return true;
    }
    bool on_array_end(std::size_t, error_code&) {
        --depth_;
        if (depth_ > 0 && field_ == Field::args) args_.end_array();
        return true;
    }

    bool on_key_part(string_view part, std::size_t, error_code&) {
        text_.append(part.data(), part.size());
        return true;
    }
    // Keys may arrive in pieces through on_key_part, so text_ collects them until on_key. A
    // repeated "args" key restarts the writer, and a repeated "cmd" clears has_cmd_ until a new
    // string arrives.
    bool on_key(string_view part, std::size_t, error_code&) {
        text_.append(part.data(), part.size());
        if (depth_ == 1 && top_is_object_) {
            field_ = text_ == "cmd" ? Field::cmd : text_ == "args" ? Field::args : text_ == "dialog" ? Field::dialog : Field::none;
            if (field_ == Field::args) {
                args_ = JsonWriter();
                has_args_ = true;
            }
            if (field_ == Field::cmd) has_cmd_ = false;
        } else if (field_ == Field::args) {
            args_.key(text_);
        }
        text_.clear();
        return true;
    }

    bool on_string_part(string_view part, std::size_t, error_code&) {
        text_.append(part.data(), part.size());
        return true;
    }
    bool on_string(string_view part, std::size_t, error_code&) {
        text_.append(part.data(), part.size());
        if (depth_ == 0) {
        } else if (field_ == Field::args) {
            args_.string(text_);
        } else if (field_ == Field::cmd && depth_ == 1) {
            request_.command = text_;
            has_cmd_ = true;
        } else if (field_ == Field::dialog && depth_ == 2) {
            request_.dialog_answers.emplace_back(text_);
        } else {
            value_at_top();
        }
        text_.clear();
        return true;
    }

    bool on_number_part(string_view part, error_code&) {
        number_.append(part.data(), part.size());
        return true;
    }
    // Numbers are kept as their literal text, pieced together from on_number_part and the last
    // part, so "1e3" or a 20-digit integer reaches args unchanged.
    bool on_int64(std::int64_t, string_view last, error_code&) { return number(last); }
    bool on_uint64(std::uint64_t, string_view last, error_code&) { return number(last); }
    bool on_double(double, string_view last, error_code&) { return number(last); }

    bool on_bool(bool value, error_code&) {
        if (depth_ > 0 && field_ == Field::args) args_.boolean(value);
        else if (depth_ > 0) value_at_top();
        return true;
    }
    bool on_null(error_code&) {
        if (depth_ > 0 && field_ == Field::args) args_.null();
        else if (depth_ == 2 && field_ == Field::dialog) request_.dialog_answers.emplace_back(std::nullopt);
        else if (depth_ > 0) value_at_top();
        return true;
    }

    // The first thing wrong with the request, if any.
    std::string problem() {
        // The checks run in this order: a top value that is not an object, then the first recorded
        // shape problem, then a missing "cmd". A missing "args" becomes the empty object {}.
        if (!top_is_object_) return "a request must be a JSON object";
        if (!problem_.empty()) return problem_;
        if (!has_cmd_) return "a request needs \"cmd\", a string";
        request_.args_json = has_args_ ? args_.take() : "{}";
        return {};
    }

private:
    bool number(string_view last) {
        number_.append(last.data(), last.size());
        if (depth_ > 0 && field_ == Field::args) args_.raw(number_);
        else if (depth_ > 0) value_at_top();
        number_.clear();
        return true;
    }

    // A value inside "cmd" or "dialog" that does not belong there.
    void value_at_top() {
        // Only the first problem is kept. Values under other keys reach neither branch, because
        // field_ is none there.
        if (!problem_.empty()) return;
        if (field_ == Field::cmd) problem_ = "\"cmd\" must be a string";
        else if (field_ == Field::dialog) problem_ = "\"dialog\" must be an array of paths (strings) or nulls";
    }

    Request& request_;
    int depth_ = 0;
    bool top_is_object_ = false;
    Field field_ = Field::none;
    JsonWriter args_;
    bool has_args_ = false;
    bool has_cmd_ = false;
    std::string text_;
    std::string number_;
    std::string problem_;
};

}  // namespace

Result<Request> parse_request_line(std::string_view line) {
    Request request;
    json::parse_options options;
    options.max_depth = kMaxLineNesting;
    json::basic_parser<RequestHandler> parser(options, request);
    error_code ec;
    // On a syntax error, the byte count at which parsing stopped is reported along with the
    // parser's message.
    const std::size_t used = parse_whole_text(parser, line, ec);
    if (ec) return failure("request is not JSON: " + ec.message() + " at byte " + std::to_string(used));
    if (std::string problem = parser.handler().problem(); !problem.empty()) return failure(problem);
    return request;
}

}  // namespace ombrilane::harness
