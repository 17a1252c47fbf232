/*
 * Builds JSON text by appending to one string. append_json_string quotes and escapes a value.
 * JsonWriter tracks, for each open array or object, whether it already holds a member, so each key
 * or value call adds a comma only where one is needed, and a value right after key() gets none.
 * The to_json overloads and small helpers lay out result and progress records with keys in a fixed
 * order, each through a fresh writer.
 */
#include "app/json_write.h"

#include <charconv>

#include "app/utf8_text.h"
#include "common/hex_digit.h"

namespace ombrilane {

// Bytes of 0x80 and above are copied a whole UTF-8 sequence at a time, as utf8_sequence_length
// measures it; where it gives 0, that one byte is replaced by a fixed three-byte sequence and
// scanning moves on by one byte.
void append_json_string(std::string& out, std::string_view value) {
    out.reserve(out.size() + value.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8_sequence_length(value, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(value.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kLowerHexDigits[c >> 4];
                    out += kLowerHexDigits[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

// filled_ holds one flag per open array or object, true once it has a member. Example:
// begin_object, key a, 1, key b, true gives {"a":1,"b":true}. The value after each key skips the
// comma, and key b finds the object filled.
void JsonWriter::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!filled_.empty()) {
        if (filled_.back()) text_ += ',';
        filled_.back() = true;
    }
}

void JsonWriter::begin_object() {
    separate();
    text_ += '{';
    filled_.push_back(false);
}

// Must match an earlier begin_object, since it pops that container's flag; it adds no separator
// itself.
void JsonWriter::end_object() {
    text_ += '}';
    filled_.pop_back();
}

void JsonWriter::begin_array() {
    separate();
    text_ += '[';
    filled_.push_back(false);
}

void JsonWriter::end_array() {
    text_ += ']';
    filled_.pop_back();
}

void JsonWriter::key(std::string_view name) {
    separate();
    append_json_string(text_, name);
    text_ += ':';
    after_key_ = true;
}

void JsonWriter::string(std::string_view value) {
    separate();
    append_json_string(text_, value);
}

// Writes the value between quotes with no escaping, so it must hold no quote, backslash or control
// byte.
void JsonWriter::unescaped_string(std::string_view value) {
    separate();
    text_.reserve(text_.size() + value.size() + 2);
    text_ += '"';
    text_ += value;
    text_ += '"';
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    separate();
    // 24 bytes hold the 20 digits of the largest uint64, with room to spare.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
}

void JsonWriter::boolean(bool value) {
    separate();
    text_ += value ? "true" : "false";
}

void JsonWriter::null() {
    separate();
    text_ += "null";
}

void JsonWriter::raw(std::string_view json_value) {
    separate();
    text_ += json_value;
}

void JsonWriter::unsigned_list(std::span<const std::uint8_t> values) {
    begin_array();
    // Each byte takes at most four characters, three digits and a comma, e.g. "255,".
    text_.reserve(text_.size() + values.size() * 4);
    for (const std::uint8_t value : values) unsigned_integer(value);
    end_array();
}

void JsonWriter::unsigned_list(std::span<const std::uint64_t> values) {
    begin_array();
    for (const std::uint64_t value : values) unsigned_integer(value);
    end_array();
}

// Takes a vector rather than a span because std::vector<bool> stores packed bits, not bool
// objects.
void JsonWriter::boolean_list(const std::vector<bool>& values) {
    begin_array();
    for (const bool value : values) boolean(value);
    end_array();
}

void JsonWriter::string_list(std::span<const std::string> values) {
    begin_array();
    for (const std::string& value : values) string(value);
    end_array();
}

std::string json_string(std::string_view value) {
    std::string out;
    append_json_string(out, value);
    return out;
}

std::string json_optional_string(const std::optional<std::string>& value) {
    // An empty optional becomes null, and a filled one becomes a quoted string.
    return value ? json_string(*value) : json_null();
}

std::string json_string_pair(std::string_view first, std::string_view second) {
    JsonWriter json;
    json.begin_array();
    json.string(first);
    json.string(second);
    json.end_array();
    // Gives a two-element array such as ["a","b"].
    return json.take();
}

std::string json_null() { return "null"; }

std::string to_json(const ProgressEvent& event) {
    JsonWriter json;
    json.begin_object();
    json.key("percent");
    json.unsigned_integer(event.percent);
    json.key("stage");
    json.string(event.stage);
    json.end_object();
    return json.take();
}

std::string to_json(const ConversionResult& result) {
    JsonWriter json;
    // The preview and about seven characters per tile and table.
    json.text().reserve(result.preview_base64.size() + 24 * result.tile_to_unique.size() + 4096);
    json.begin_object();
    json.key("preview_base64");
    // Copied without escaping, so the preview text must need none.
    json.unescaped_string(result.preview_base64);
    json.key("palettes");
    json.begin_array();
    // Each palette becomes an inner array of strings, e.g. [["a","b"],["c"]].
    for (const auto& palette : result.palettes) json.string_list(palette);
    json.end_array();
    json.key("tile_palette_map");
    json.unsigned_list(result.tile_palette_map);
    json.key("empty_tiles");
    json.boolean_list(result.empty_tiles);
    json.key("tile_count");
    json.unsigned_integer(result.tile_count);
    json.key("unique_tile_count");
    json.unsigned_integer(result.unique_tile_count);
    json.key("tile_to_unique");
    json.unsigned_list(result.tile_to_unique);
    json.end_object();
    return json.take();
}

std::string to_json(const BinaryExportResult& result) {
    JsonWriter json;
    json.begin_object();
    json.key("bat");
    // The byte lists go out as arrays of decimal numbers, one per byte.
    json.unsigned_list(result.bat);
    json.key("tiles");
    json.unsigned_list(result.tiles);
    json.key("palettes");
    json.unsigned_list(result.palettes);
    json.key("tile_count");
    json.unsigned_integer(result.tile_count);
    json.key("unique_tile_count");
    json.unsigned_integer(result.unique_tile_count);
    json.key("image_width");
    json.unsigned_integer(result.image_width);
    json.key("image_height");
    json.unsigned_integer(result.image_height);
    json.key("bat_width");
    json.unsigned_integer(result.bat_width);
    json.key("bat_height");
    json.unsigned_integer(result.bat_height);
    json.key("palette_count");
    json.unsigned_integer(result.palette_count);
    json.key("empty_tile_count");
    json.unsigned_integer(result.empty_tile_count);
    json.key("debug_info");
    json.string(result.debug_info);
    json.end_object();
    return json.take();
}

std::string to_json(const PlainTextExportResult& result) {
    JsonWriter json;
    json.begin_object();
    json.key("plain_text");
    json.string(result.plain_text);
    json.key("tile_count");
    json.unsigned_integer(result.tile_count);
    json.key("unique_tile_count");
    json.unsigned_integer(result.unique_tile_count);
    json.key("bat_size");
    json.unsigned_integer(result.bat_size);
    json.end_object();
    return json.take();
}

}  // namespace ombrilane
