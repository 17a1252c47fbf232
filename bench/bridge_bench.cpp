// The shell's side of a large request's road, from the bridge's messages to the command's
// start: a run_conversion whose dither mask covers a 4000 x 3000 picture (twelve million
// entries, about 40 MB of JSON text as the page writes it). The text arrives as script
// values, whole or (as the bridge sends a long text) in parts of 1 Mi UTF-16 units; each
// is converted to UTF-8 once and handed to the command thread without a copy, where the
// parts are joined and the text decoded once.
#include <benchmark/benchmark.h>

#include <jsc/jsc.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/job_threads.h"
#include "app/shell/bridge_messages.h"
#include "app/shell/main_loop_queue.h"
#include "app/shell/parted_calls.h"
#include "masked_request.h"

namespace {

// A mask painted as 255 with dithering allowed (0) in the right third of each row.
std::string conversion_request_text() {
    return bench::masked_conversion_request(256, 256, 7, [](std::size_t x, std::size_t) {
        return x < bench::kMaskWidth * 2 / 3;
    });
}

// The script context of the shell's side and the message {cmd, args} in it.
struct Message {
    std::string text = conversion_request_text();
    JSCContext* context = jsc_context_new();
    JSCValue* message = nullptr;

    Message() {
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        JSCValue* args = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        JSCValue* command = jsc_value_new_string(context, "run_conversion");
        message = jsc_value_new_object(context, nullptr, nullptr);
        jsc_value_object_set_property(message, "cmd", command);
        jsc_value_object_set_property(message, "args", args);
        g_object_unref(command);
        g_object_unref(args);
    }
    ~Message() {
        g_object_unref(message);
        g_object_unref(context);
    }
};

constexpr std::size_t kPartLength = 1048576;

// The same text as the bridge posts it in parts: {cmd, args, call, part, parts} each.
struct PartMessages {
    std::string text = conversion_request_text();
    JSCContext* context = jsc_context_new();
    std::vector<JSCValue*> messages;

    PartMessages() {
        const std::size_t count = (text.size() + kPartLength - 1) / kPartLength;
        for (std::size_t part = 0; part < count; ++part) {
            const std::string piece = text.substr(part * kPartLength, kPartLength);
            GBytes* bytes = g_bytes_new(piece.data(), piece.size());
            JSCValue* args = jsc_value_new_string_from_bytes(context, bytes);
            g_bytes_unref(bytes);
            JSCValue* message = jsc_value_new_object(context, nullptr, nullptr);
            const std::pair<const char*, JSCValue*> fields[] = {
                {"cmd", jsc_value_new_string(context, "run_conversion")},
                {"args", args},
                {"call", jsc_value_new_number(context, 1)},
                {"part", jsc_value_new_number(context, static_cast<double>(part))},
                {"parts", jsc_value_new_number(context, static_cast<double>(count))}};
            for (const auto& [name, value] : fields) {
                jsc_value_object_set_property(message, name, value);
                g_object_unref(value);
            }
            messages.push_back(message);
        }
    }
    ~PartMessages() {
        for (JSCValue* message : messages) g_object_unref(message);
        g_object_unref(context);
    }
};

// The script engine's buffers of the texts are released on the main loop (this thread's).
void release_buffers() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void set_counters(benchmark::State& state, const std::string& text) {
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// Reading the message: the arguments' text out of the script engine, as UTF-8.
void BM_ReadCommandMessage(benchmark::State& state) {
    Message message;
    ombrilane::MainLoopQueue main_loop;
    for (auto _ : state) {
        auto read = ombrilane::read_command_message(message.message, main_loop);
        if (!read || read->args.view().size() != message.text.size()) state.SkipWithError("reading failed");
        benchmark::DoNotOptimize(read->args.view().data());
        read = ombrilane::failure("");
        release_buffers();
    }
    set_counters(state, message.text);
}

// For comparison, the script engine's other conversion: a NUL-terminated copy of its own.
void BM_ScriptStringToCString(benchmark::State& state) {
    Message message;
    JSCValue* args = jsc_value_object_get_property(message.message, "args");
    for (auto _ : state) {
        gchar* text = jsc_value_to_string(args);
        benchmark::DoNotOptimize(text);
        g_free(text);
    }
    g_object_unref(args);
    set_counters(state, message.text);
}

// Decoding the text into the conversion's request (on the command thread, in the shell).
void BM_DecodeConversionRequest(benchmark::State& state) {
    const std::string text = conversion_request_text();
    for (auto _ : state) {
        ombrilane::ConversionRequest request;
        if (!ombrilane::decode_conversion_request(text, request)) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(request.dither_mask.data());
    }
    set_counters(state, text);
}

// Moves the text to the command thread, joins its parts there and decodes it, as the
// routing does; answers when the command could start (and whether it could).
bool start_on_command_thread(ombrilane::JobThreads& worker, std::vector<ombrilane::OwnedText> parts) {
    std::promise<bool> started;
    auto start = started.get_future();
    worker.submit([parts = std::move(parts), &started]() mutable {
        bool decoded = false;
        {
            const ombrilane::OwnedText text = ombrilane::join(std::move(parts));
            ombrilane::ConversionRequest request;
            decoded = ombrilane::decode_conversion_request(text.view(), request).has_value() &&
                      request.dither_mask.size() == bench::kMaskEntries;
        }
        // Set once the text is gone, so that its buffers are back on the main loop.
        started.set_value(decoded);
    });
    return start.get();
}

// The whole shell side: the message read on the calling (main) thread, its text moved to
// the command thread, decoded there; timed until the command could start.
void BM_MessageToCommandStart(benchmark::State& state) {
    Message message;
    ombrilane::MainLoopQueue main_loop;
    ombrilane::JobThreads worker;
    for (auto _ : state) {
        auto read = ombrilane::read_command_message(message.message, main_loop);
        std::vector<ombrilane::OwnedText> parts;
        parts.push_back(std::move(read->args));
        if (!start_on_command_thread(worker, std::move(parts))) state.SkipWithError("the command could not start");
        state.PauseTiming();
        release_buffers();
        state.ResumeTiming();
    }
    set_counters(state, message.text);
}

// The same, with the text in parts: each read as it comes, gathered, then joined and
// decoded on the command thread.
void BM_PartsToCommandStart(benchmark::State& state) {
    PartMessages parts;
    ombrilane::MainLoopQueue main_loop;
    ombrilane::JobThreads worker;
    for (auto _ : state) {
        ombrilane::PartedCalls gathering;
        std::vector<ombrilane::OwnedText> whole;
        for (JSCValue* message : parts.messages) {
            auto read = ombrilane::read_command_message(message, main_loop);
            auto added = gathering.add(read->command, *read->part, std::move(read->args));
            if (!added) state.SkipWithError("a part was refused");
            if (added && *added) whole = std::move(**added);
        }
        if (!start_on_command_thread(worker, std::move(whole))) state.SkipWithError("the command could not start");
        state.PauseTiming();
        release_buffers();
        state.ResumeTiming();
    }
    state.counters["parts"] = static_cast<double>(parts.messages.size());
    set_counters(state, parts.text);
}

}  // namespace

BENCHMARK(BM_ReadCommandMessage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScriptStringToCString)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeConversionRequest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MessageToCommandStart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PartsToCommandStart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
