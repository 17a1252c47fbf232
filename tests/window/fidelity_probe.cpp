// What the user sees in the real window: runs a page scenario in steps, takes a screenshot
// of the whole screen after each step, and checks the pixels there that the step names.
//   ombrilane-fidelity-probe SCENARIO.js WORK_FOLDER SHOTS_FOLDER
// The scenario is plain script split into steps by lines "//@step NAME". Each step runs as
// the body of an async function with `work` (the work folder) in scope; it answers an
// object: `failures` (texts), `pointer` ([x, y] in page pixels: the real pointer goes
// there before the screenshot), `wait` (milliseconds before the screenshot) and `checks`:
//   {kind: "levels", rect, minColours}       every pixel on the console's eight levels
//   {kind: "palette", rect, colours}         every pixel one of the colours ("#rrggbb")
//   {kind: "absent", rect, colours}          none of the colours anywhere in the rectangle
//   {kind: "rows", rect, period, minStep}    rows repeat at the period and neighbours differ
//   {kind: "columns", rect, period, minStep} the same across columns, channel by channel
// rect is [left, top, width, height] in page pixels. Test program only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/startup_with_shell.h"
#include "common/file_read.h"
#include "engine/image_io.h"
#include "engine/pce_hardware.h"
#include "probe_ops.h"

namespace fs = std::filesystem;
namespace json = boost::json;
using ombrilane::GtkShell;

namespace {

// A named part of the scenario: the lines after its marker, up to the next marker.
struct Step {
    std::string name;
    std::string script;
};

// State shared by every GLib and WebKit callback. `next` is the index of the step to run next.
// `shell` is set once the web view exists. `failures` decides the exit code.
struct Probe {
    std::vector<Step> steps;
    std::size_t next = 0;
    fs::path work;
    fs::path shots;
    GtkShell* shell = nullptr;
    std::vector<std::string> failures;
};

// A global, so the capture-less callbacks below can reach the run without carrying it.
Probe run;

// Records the failure and goes on. Checks and steps keep running, and only main's exit code
// reports the result.
void fail(const std::string& what) {
    std::cerr << "fidelity probe: FAILED: " << what << '\n';
    run.failures.push_back(what);
}

// An unreadable file reads as empty and gives no steps, and main then exits with 2. Lines before
// the first marker are dropped. The 8-character marker prefix is cut off, and the rest of the line
// becomes the name.
std::vector<Step> read_steps(const fs::path& path) {
    std::istringstream in(ombrilane::read_whole_regular_file<std::string>(path).value_or(std::string{}));
    std::vector<Step> steps;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("//@step ", 0) == 0) {
            steps.push_back({line.substr(8), ""});
        } else if (!steps.empty()) {
            steps.back().script += line + '\n';
        }
    }
    return steps;
}

// Lowercase hex, so the scenario's colour lists must be lowercase to match the exact-string sets.
// For example, {255, 0, 16} gives "#ff0010". Seven characters and the NUL fit in the 8-byte
// buffer.
std::string hex_colour(const std::uint8_t* p) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
    return text;
}

bool on_levels(std::uint8_t value) {
    return std::ranges::find(ombrilane::kRgb333Levels, value) != ombrilane::kRgb333Levels.end();
}

// A rectangle of the screenshot in screen pixels, clipped to the screen.
struct Area {
    // Half-open: right and bottom are exclusive. After clipping, the width or height can be zero
    // or negative.
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// Where the page's origin lies on the screen.
std::pair<int, int> page_origin() {
    // The view's offset inside its top-level window, plus that window's origin on the screen.
    // Screenshots cover the root window, so this places page pixels in the shot.
    GtkWidget* view = GTK_WIDGET(run.shell->web_view());
    GtkWidget* top = gtk_widget_get_toplevel(view);
    int x = 0, y = 0, ox = 0, oy = 0;
    gtk_widget_translate_coordinates(view, top, 0, 0, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    return {ox + x, oy + y};
}

// Rounds inward, with ceil on the near edges and floor on the far ones, so only pixels wholly
// inside the rectangle count. For example, with origin (100, 50) and rect [10.5, 0, 20, 4], left
// is 111, right is 130 and width is 19.
Area screen_area(const json::value& rect, const ombrilane::RgbaPicture& shot) {
    const auto& r = rect.as_array();
    const auto [ox, oy] = page_origin();
    auto number = [](const json::value& v) { return v.is_double() ? v.as_double() : static_cast<double>(v.to_number<double>()); };
    Area area;
    area.left = std::max(0, static_cast<int>(std::ceil(ox + number(r[0]))));
    area.top = std::max(0, static_cast<int>(std::ceil(oy + number(r[1]))));
    area.right = std::min<int>(shot.width, static_cast<int>(std::floor(ox + number(r[0]) + number(r[2]))));
    area.bottom = std::min<int>(shot.height, static_cast<int>(std::floor(oy + number(r[1]) + number(r[3]))));
    return area;
}

// Throws if the list is not an array of strings. run_checks catches that.
std::set<std::string> colour_set(const json::value& list) {
    std::set<std::string> colours;
    for (const auto& c : list.as_array()) colours.insert(std::string(c.as_string()));
    return colours;
}

// Mean of each channel over one row (or column) of the area.
std::array<double, 3> line_mean(const ombrilane::RgbaPicture& shot, const Area& area, int index, bool rows) {
    std::array<double, 3> sum{0, 0, 0};
    const int length = rows ? area.width() : area.height();
    for (int i = 0; i < length; ++i) {
        const std::uint8_t* p = rows ? shot.at(area.left + i, area.top + index) : shot.at(area.left + index, area.top + i);
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
    }
    for (auto& s : sum) s /= std::max(1, length);
    return sum;
}

// Lines repeat at `period`; within one period, lines next to each other differ by at least
// `minStep` in some channel (a smoothed or beating pattern fails one or the other).
void check_lines(const std::string& step, const ombrilane::RgbaPicture& shot, const Area& area, int period,
                 double min_step, bool rows) {
    // At least four periods are required. For each line i, up to count − period, it compares the
    // largest channel difference with line i + period (more than 2 is a fault) and with line i + 1
    // (less than minStep is a fault). For example, with period 2 and lines alternating (255,0,0)
    // and (0,0,255), the repeat is 0 and the step is 255. The first period is printed even when
    // the check fails.
    const int count = rows ? area.height() : area.width();
    if (count < 4 * period) {
        fail(step + ": pattern area too small (" + std::to_string(count) + " lines)");
        return;
    }
    std::vector<std::array<double, 3>> means;
    for (int i = 0; i < count; ++i) means.push_back(line_mean(shot, area, i, rows));
    int repeat_faults = 0, step_faults = 0;
    double worst_repeat = 0;
    for (int i = 0; i + period < count; ++i) {
        double repeat = 0, next = 0;
        for (int c = 0; c < 3; ++c) {
            repeat = std::max(repeat, std::abs(means[i][c] - means[i + period][c]));
            next = std::max(next, std::abs(means[i][c] - means[i + 1][c]));
        }
        worst_repeat = std::max(worst_repeat, repeat);
        if (repeat > 2.0) ++repeat_faults;
        if (next < min_step) ++step_faults;
    }
    if (repeat_faults > 0 || step_faults > 0) {
        std::ostringstream out;
        out << step << ": " << (rows ? "rows" : "columns") << " of period " << period << ": " << repeat_faults
            << " lines differ from the line one period on (worst " << worst_repeat << "), " << step_faults
            << " lines equal their neighbour";
        fail(out.str());
    }
    std::cout << "  " << (rows ? "rows" : "columns") << ": first period";
    for (int i = 0; i < period; ++i) {
        std::cout << " (" << std::lround(means[i][0]) << "," << std::lround(means[i][1]) << "," << std::lround(means[i][2]) << ")";
    }
    std::cout << '\n';
}

// Declared ahead because run_checks calls it.
void run_check(const Step& step, const json::value& value, const ombrilane::RgbaPicture& shot);

// Each check runs in its own try. A check with a missing key or a wrong type makes the JSON
// accessors throw; it is reported, and the remaining checks still run.
void run_checks(const Step& step, const json::array& checks, const ombrilane::RgbaPicture& shot) {
    for (const auto& value : checks) {
        try {
            run_check(step, value, shot);
        } catch (const std::exception& error) {
            fail(step.name + ": a check the probe cannot read: " + json::serialize(value) + ": " + error.what());
        }
    }
}

// Both line kinds are handled apart from the others. The remaining kinds go through one pass over
// the pixels, which counts distinct colours and the pixels the kind rejects.
void run_check(const Step& step, const json::value& value, const ombrilane::RgbaPicture& shot) {
    {
        const auto& check = value.as_object();
        const std::string kind(check.at("kind").as_string());
        const Area area = screen_area(check.at("rect"), shot);
        const std::string where = step.name + " (" + kind + " at " + std::to_string(area.left) + "," +
                                  std::to_string(area.top) + " " + std::to_string(area.width()) + "x" +
                                  std::to_string(area.height()) + ")";
        if (area.width() <= 0 || area.height() <= 0) {
            fail(where + ": empty area");
            return;
        }
        if (kind == "rows" || kind == "columns") {
            check_lines(where, shot, area, static_cast<int>(check.at("period").to_number<double>()),
                        check.at("minStep").to_number<double>(), kind == "rows");
            return;
        }
        // With no "colours" key the set stays empty, so a "palette" check rejects every pixel.
        std::set<std::string> wanted;
        if (check.contains("colours")) wanted = colour_set(check.at("colours"));
        std::set<std::string> seen, wrong;
        long wrong_count = 0;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                const std::uint8_t* p = shot.at(x, y);
                const std::string colour = hex_colour(p);
                seen.insert(colour);
                bool bad = false;
                if (kind == "levels") bad = !(on_levels(p[0]) && on_levels(p[1]) && on_levels(p[2]));
                else if (kind == "palette") bad = !wanted.count(colour);
                else if (kind == "absent") bad = wanted.count(colour) > 0;
                if (bad) {
                    ++wrong_count;
                    // Only up to six distinct wrong colours are kept as examples, but wrong_count
                    // counts every wrong pixel.
                    if (wrong.size() < 6) wrong.insert(colour);
                }
            }
        }
        std::cout << "  " << where << ": " << seen.size() << " colours, " << wrong_count << " wrong\n";
        if (wrong_count > 0) {
            std::string list;
            for (const auto& c : wrong) list += " " + c;
            fail(where + ": " + std::to_string(wrong_count) + " pixels wrong, e.g." + list);
        }
        if (check.contains("minColours") && seen.size() < check.at("minColours").to_number<std::size_t>()) {
            fail(where + ": only " + std::to_string(seen.size()) + " colours: the area shows no picture");
        }
    }
}

void run_next_step();

// The screenshot is read only when the step asked for checks. The next step runs whatever
// happened, so one failing step never stops the sequence.
void after_screenshot(const Step& step, const json::object& answer, const fs::path& shot_path) {
    if (answer.contains("checks")) {
        auto shot = ombrilane::load_image(shot_path);
        if (!shot) {
            fail(step.name + ": the screenshot cannot be read: " + shot.error());
        } else {
            run_checks(step, answer.at("checks").as_array(), ombrilane::to_rgba8(*shot));
        }
    }
    run_next_step();
}

// The step and answer are copied into the callback because this call returns before the screenshot
// exists. A failed screenshot is recorded, and after_screenshot then also reports the file it
// cannot read.
void take_screenshot(const Step& step, json::object answer) {
    const fs::path shot_path = run.shots / (step.name + ".png");
    probe::spawn({"import", "-window", "root", shot_path.string()},
                 [step, answer = std::move(answer), shot_path](bool ok, double, double) {
                     if (!ok) fail(step.name + ": screenshot failed");
                     after_screenshot(step, answer, shot_path);
                 });
}

// The real pointer, moved by the X server's test extension as a user's hand would.
void move_pointer(double page_x, double page_y) {
    const auto [ox, oy] = page_origin();
    const std::string x = std::to_string(static_cast<int>(std::lround(ox + page_x)));
    const std::string y = std::to_string(static_cast<int>(std::lround(oy + page_y)));
    gchar* argv[] = {const_cast<gchar*>("xdotool"), const_cast<gchar*>("mousemove"), const_cast<gchar*>(x.c_str()),
                     const_cast<gchar*>(y.c_str()), nullptr};
    gint status = 0;
    if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status, nullptr) ||
        !g_spawn_check_wait_status(status, nullptr)) {
        fail("xdotool could not move the pointer");
    }
}

// An answer that is not a JSON object skips the screenshot and goes on to the next step. Without
// "wait", the screenshot comes 700 ms after the answer.
void on_step_answer(const Step& step, const std::string& text) {
    json::object answer;
    try {
        answer = json::parse(text).as_object();
    } catch (const std::exception& error) {
        fail(step.name + ": the step's answer is not an object: " + text);
        run_next_step();
        return;
    }
    std::cout << "step " << step.name << std::endl;
    if (answer.contains("failures")) {
        for (const auto& f : answer.at("failures").as_array()) fail(step.name + ": " + std::string(f.as_string()));
    }
    if (answer.contains("note")) std::cout << "  " << json::serialize(answer.at("note")) << '\n';
    int wait = 700;
    if (answer.contains("pointer")) {
        const auto& p = answer.at("pointer").as_array();
        move_pointer(p[0].to_number<double>(), p[1].to_number<double>());
    }
    if (answer.contains("wait")) wait = static_cast<int>(answer.at("wait").to_number<double>());
    // Kept on the heap because the timeout callback is a capture-less lambda and gets only a
    // pointer. The unique_ptr frees it after the single firing.
    struct Pending {
        Step step;
        json::object answer;
    };
    g_timeout_add(wait, [](gpointer data) -> gboolean {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        take_screenshot(pending->step, std::move(pending->answer));
        return G_SOURCE_REMOVE;
    }, new Pending{step, std::move(answer)});
}

// After the last step it closes the window. `next` is advanced before the asynchronous call, so
// the callback's run_next_step moves on. The Step pointer passed as user data stays valid because
// `run.steps` is not changed once main has filled it.
void run_next_step() {
    if (run.next >= run.steps.size()) {
        if (run.shell->window()) gtk_window_close(run.shell->window());
        return;
    }
    const Step& step = run.steps[run.next++];
    const std::string body = "const answer = await (async () => {\n" + step.script +
                             "\n})();\nreturn JSON.stringify(answer ?? {});";
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "work", "s", run.work.c_str());
    webkit_web_view_call_async_javascript_function(
        run.shell->web_view(), body.c_str(), -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            const Step& step = *static_cast<const Step*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            // A thrown error or a rejected promise in the step ends up here. It is recorded, and
            // the run continues.
            if (!value) {
                fail(step.name + ": the step failed: " + (error ? error->message : "?"));
                g_clear_error(&error);
                run_next_step();
                return;
            }
            gchar* text = jsc_value_to_string(value);
            const std::string answer = text ? text : "";
            g_free(text);
            g_object_unref(value);
            on_step_answer(step, answer);
        },
        const_cast<Step*>(&step));
}

// Bitwise CRC-32 with the reflected polynomial 0xEDB88320, the checksum PNG chunks carry. `0u -
// (crc & 1u)` is all ones when the low bit is set and zero otherwise, which selects whether to
// XOR.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first. For example, 16000 gives 00 00 3e 80.
std::string big_endian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A PNG whose header names a size no decoder should take on: header and end, no data.
void write_oversized_png(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    // Each chunk is its length, type, data and a CRC over type plus data.
    auto chunk = [](const std::string& type, const std::string& data) {
        return big_endian(static_cast<std::uint32_t>(data.size())) + type + data + big_endian(crc32(type + data));
    };
    // Width and height, then five fixed bytes, making the 13 bytes of header data. No image data
    // chunk follows.
    const std::string header = big_endian(width) + big_endian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    std::ofstream(path, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", header)
                                          << chunk("IEND", "");
}

// The pictures the scenario opens: a 256 x 256 picture already on the console's levels, with
// a new colour at almost every pixel so that any blending shows; a source of four colours
// in 1-pixel stripes; and a file that is no picture at all.
void write_fixtures(const fs::path& work) {
    // Each channel takes three bits of a hash of x and y (bits 3–5, 9–11 and 15–17) as an index
    // into the levels. Neighbouring pixels then rarely share a colour. Every pixel is opaque.
    ombrilane::RgbaPicture levels{256, 256, std::vector<std::uint8_t>(256 * 256 * 4)};
    for (std::uint32_t y = 0; y < levels.height; ++y) {
        for (std::uint32_t x = 0; x < levels.width; ++x) {
            std::uint8_t* p = levels.at(x, y);
            const std::uint32_t hash = (x * 73856093u) ^ (y * 19349663u);
            p[0] = ombrilane::kRgb333Levels[(hash >> 3) % 8];
            p[1] = ombrilane::kRgb333Levels[(hash >> 9) % 8];
            p[2] = ombrilane::kRgb333Levels[(hash >> 15) % 8];
            p[3] = 255;
        }
    }
    static constexpr std::array<std::array<std::uint8_t, 3>, 4> kStripes{{{255, 0, 0}, {0, 0, 255}, {255, 255, 0}, {0, 160, 0}}};
    ombrilane::RgbaPicture stripes{48, 40, std::vector<std::uint8_t>(48 * 40 * 4)};
    for (std::uint32_t y = 0; y < stripes.height; ++y) {
        for (std::uint32_t x = 0; x < stripes.width; ++x) {
            std::uint8_t* p = stripes.at(x, y);
            // The colour index is (x + 2·(y / 3)) % 4. Row 0 runs red, blue, yellow, green, and
            // rows 3 to 5 start at yellow. The four colours therefore alternate in 1-pixel columns
            // that shift by two every three rows.
            const auto& c = kStripes[(x + 2 * (y / 3)) % 4];
            std::copy(c.begin(), c.end(), p);
            p[3] = 255;
        }
    }
    for (auto& [name, picture] : {std::pair{"levels.png", &levels}, std::pair{"stripes.png", &stripes}}) {
        // The encoding result is used without a check.
        auto png = ombrilane::encode_png(*picture);
        std::ofstream(work / name, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    }
    // The PNG signature followed by text that is not a picture.
    std::ofstream(work / "broken.png", std::ios::binary) << "\x89PNG\r\n\x1a\n but nothing of a picture follows";
    // 16000 × 16000 announces 256,000,000 pixels.
    write_oversized_png(work / "huge.png", 16000, 16000);
}

}  // namespace

// Returns 2 on a usage error or when there are no steps. The shots folder is created here, but the
// work folder is not; the fixture writes expect it to exist.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: ombrilane-fidelity-probe SCENARIO.js WORK_FOLDER SHOTS_FOLDER\n";
        return 2;
    }
    run.steps = read_steps(argv[1]);
    run.work = argv[2];
    run.shots = argv[3];
    if (run.steps.empty()) {
        std::cerr << "fidelity probe: no steps in " << argv[1] << '\n';
        return 2;
    }
    fs::create_directories(run.shots);
    write_fixtures(run.work);

    ombrilane::ShellHooks hooks;
    // Keeps the shell for the steps, sends the page's console output to stdout, and sets a
    // 240-second watchdog. The watchdog records a failure and closes the window.
    hooks.on_web_view_created = [](GtkShell& shell) {
        run.shell = &shell;
        webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(shell.web_view()), TRUE);
        g_timeout_add_seconds(240, [](gpointer data) -> gboolean {
            fail("timed out");
            auto* shell = static_cast<GtkShell*>(data);
            if (shell->window()) gtk_window_close(shell->window());
            return G_SOURCE_REMOVE;
        }, &shell);
    };
    // The first step starts 1500 ms after the page loads. Each later step is started by the one
    // before it.
    hooks.on_page_loaded = [](GtkShell&) {
        // The page has drawn once before the first step.
        g_timeout_add(1500, [](gpointer) -> gboolean {
            run_next_step();
            return G_SOURCE_REMOVE;
        }, nullptr);
    };
    // Once the shell returns, a step that never ran also counts as a failure. The exit code is 0
    // only when no failure was recorded.
    const int code = ombrilane::run_with_shell(hooks);
    if (code != 0) fail("the shell ended with code " + std::to_string(code));
    if (run.next < run.steps.size()) fail("the window closed before every step ran");
    if (run.failures.empty()) std::cout << "fidelity probe: passed\n";
    return run.failures.empty() ? 0 : 1;
}
