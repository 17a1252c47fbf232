/*
 * Reads what the page posts into a CommandMessage on the main thread. The property helpers return
 * only values of the expected type and release every reference they take. The argument text stays
 * in the engine's byte buffer, whose release is posted back to the main loop. Part numbers are
 * read only when the message has a `call` property.
 */
#include "app/shell/bridge_messages.h"

namespace ombrilane {

namespace {

// The property when it is a string, or null; the caller unrefs it.
JSCValue* string_property(JSCValue* object, const char* name) {
    // The engine returns a new reference, so every path below either unrefs it or hands it to the
    // caller.
    JSCValue* value = jsc_value_object_get_property(object, name);
    if (value && !jsc_value_is_string(value)) {
        g_object_unref(value);
        return nullptr;
    }
    return value;
}

// A whole number from 0 to 2^53 that the property holds, or nothing.
std::optional<std::uint64_t> whole_number_property(JSCValue* object, const char* name) {
    constexpr double kLargestExact = 9007199254740992.0;
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::uint64_t> number;
    if (value && jsc_value_is_number(value)) {
        const double d = jsc_value_to_double(value);
        // Rejects negatives, NaN, values past 2^53 and fractions: 3.5 converts to 3, which differs
        // from 3.5.
        if (d >= 0 && d <= kLargestExact && d == static_cast<double>(static_cast<std::uint64_t>(d))) {
            number = static_cast<std::uint64_t>(d);
        }
    }
    if (value) g_object_unref(value);
    return number;
}

}  // namespace

OwnedText string_value_text(JSCValue* value, MainLoopQueue& main_loop) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // A null data pointer is read as empty text; the free step may run on any thread, so it only
    // posts the unref to the main loop.
    return OwnedText::with_free(std::string_view(data ? data : "", data ? size : 0), [bytes, &main_loop] {
        main_loop.post([bytes] { g_bytes_unref(bytes); });
    });
}

Result<CommandMessage> read_command_message(JSCValue* message, MainLoopQueue& main_loop) {
    constexpr const char* kMalformed = "Invalid message: expected {cmd, args} with the arguments as JSON text";
    if (!message || !jsc_value_is_object(message)) return failure(kMalformed);
    JSCValue* command = string_property(message, "cmd");
    JSCValue* args = string_property(message, "args");
    // Starts as the malformed failure, so a missing or non-string cmd or args leaves it in place.
    Result<CommandMessage> result = failure(kMalformed);
    if (command && args) {
        // The name whole, NUL bytes and all: it is matched byte for byte.
        GBytes* name = jsc_value_to_string_as_bytes(command);
        gsize size = 0;
        const auto* data = name ? static_cast<const char*>(g_bytes_get_data(name, &size)) : nullptr;
        result = CommandMessage{data ? std::string(data, size) : std::string(), string_value_text(args, main_loop),
                                std::nullopt};
        if (name) g_bytes_unref(name);
        // The presence of `call` alone makes this a part; then all three numbers must be valid, or
        // the whole message fails even though cmd and args were read.
        if (jsc_value_object_has_property(message, "call")) {
            const auto call = whole_number_property(message, "call");
            const auto index = whole_number_property(message, "part");
            const auto count = whole_number_property(message, "parts");
            if (call && index && count) result->part = PartNumbers{*call, *index, *count};
            else result = failure("Invalid message: a part needs whole numbers `call`, `part` and `parts`");
        }
    }
    if (command) g_object_unref(command);
    if (args) g_object_unref(args);
    return result;
}

}  // namespace ombrilane
