#pragma once
// Compact JSON text for everything the back end sends to the page: result records, the
// progress payload, paths, pairs and errors. Keys are written in declaration order; byte
// lists are arrays of numbers; nothing is null.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion.h"
#include "export/asm_export.h"
#include "export/binary_export.h"

namespace ombrilane {

// Appends compact JSON to one string. The caller keeps the structure well formed.
class JsonWriter {
public:
    std::string& text() { return text_; }
    std::string take() { return std::move(text_); }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // An object key; the value follows with the next call.
    void key(std::string_view name);

    void string(std::string_view value);
    // A string whose every character a JSON string carries as it is (Base64 text): written
    // between quotation marks without escaping.
    void unescaped_string(std::string_view value);
    void unsigned_integer(std::uint64_t value);
    void boolean(bool value);
    void null();
    // A value that is JSON text already (a number's literal, a command's answer).
    void raw(std::string_view json_value);

    void unsigned_list(std::span<const std::uint8_t> values);
    void unsigned_list(std::span<const std::uint64_t> values);
    void boolean_list(const std::vector<bool>& values);
    void string_list(std::span<const std::string> values);

private:
    void separate();

    std::string text_;
    // One flag per open container: true once it holds an element.
    std::vector<bool> filled_;
    bool after_key_ = false;
};

// Appends `value` as a JSON string: quotation mark and backslash escaped, \b \t \n \f \r
// for those controls, \u00xx (lower case) for the other controls, everything else as its
// UTF-8 bytes. An invalid UTF-8 sequence is written as U+FFFD, so the text stays valid.
void append_json_string(std::string& out, std::string_view value);

std::string json_string(std::string_view value);
// A path or nothing: a JSON string, or null.
std::string json_optional_string(const std::optional<std::string>& value);
// The load_project pair.
std::string json_string_pair(std::string_view first, std::string_view second);
std::string json_null();

std::string to_json(const ProgressEvent& event);
std::string to_json(const ConversionResult& result);
std::string to_json(const BinaryExportResult& result);
std::string to_json(const PlainTextExportResult& result);

}  // namespace ombrilane
