#include "app/shell/bridge_messages.h"

namespace ombrilane {

namespace {

// The property when it is a string, or null; the caller unrefs it.
JSCValue* string_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    if (value && !jsc_value_is_string(value)) {
        g_object_unref(value);
        return nullptr;
    }
    return value;
}

}  // namespace

OwnedText string_value_text(JSCValue* value) {
    // One conversion into a GBytes that nothing else holds: its buffer is taken over as is.
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return {};
    gsize size = 0;
    auto* data = static_cast<char*>(g_bytes_unref_to_data(bytes, &size));
    return OwnedText::adopt(data, size);
}

Result<CommandMessage> read_command_message(JSCValue* message) {
    constexpr const char* kMalformed = "Invalid message: expected {cmd, args} with the arguments as JSON text";
    if (!message || !jsc_value_is_object(message)) return failure(kMalformed);
    JSCValue* command = string_property(message, "cmd");
    JSCValue* args = string_property(message, "args");
    Result<CommandMessage> result = failure(kMalformed);
    if (command && args) {
        const OwnedText name = string_value_text(command);
        result = CommandMessage{std::string(name.view()), string_value_text(args)};
    }
    if (command) g_object_unref(command);
    if (args) g_object_unref(args);
    return result;
}

}  // namespace ombrilane
