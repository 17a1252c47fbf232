// Drives the real shell under a display: loads the packed page, calls the back end through
// the real bridge, answers the real save dialog, and checks the window state across runs.
//   ombrilane-window-probe first|second WORK_FOLDER [SCREENSHOT.png]
// Test program only: the shipped program has none of this.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/startup_with_shell.h"
#include "engine/image_io.h"

namespace fs = std::filesystem;
using ombrilane::GtkShell;

namespace {

struct Probe {
    std::string phase;
    fs::path work;
    std::string screenshot;
    std::vector<std::string> failures;
    bool dialog_answered = false;
};

Probe probe;

void fail(const std::string& what) {
    std::cerr << "window probe: FAILED: " << what << '\n';
    probe.failures.push_back(what);
}

void check(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 32 x 16 picture in four colours: eight tiles.
void write_fixture(const fs::path& path) {
    ombrilane::RgbaPicture picture{32, 16, std::vector<std::uint8_t>(32 * 16 * 4)};
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            std::uint8_t* p = picture.at(x, y);
            p[0] = x < 16 ? 255 : 0;
            p[1] = y < 8 ? 200 : 40;
            p[2] = (x / 8) % 2 ? 255 : 0;
            p[3] = 255;
        }
    }
    auto png = ombrilane::encode_png(picture);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
}

constexpr const char* FIRST_SCENARIO = R"JS(
const shell = window.__OMBRILANE__;
const failures = [];
const check = (condition, what) => { if (!condition) failures.push(what); };
const rejection = async (promise) => { try { await promise; return '<resolved>'; } catch (e) { return e; } };

check(typeof shell === 'object' && typeof shell.invoke === 'function', 'the shell object is in the page');
check(document.title === 'Ombrilane II', 'document title: ' + document.title);
check(document.getElementById('run-conversion') !== null, 'the page markup is loaded');

// Page files come from memory only.
const index = await (await fetch('/')).text();
check(index.includes('Ombrilane II'), '"/" serves index.html');
const script = await fetch('/main.js');
check((script.headers.get('content-type') || '').startsWith('text/javascript'),
      'main.js content type: ' + script.headers.get('content-type'));
for (const tricky of ['/../../etc/passwd', '/%2e%2e/%2e%2e/etc/hostname', '/..%2F..%2Fetc%2Fhostname']) {
  check(await (await fetch(tricky)).text() === index, tricky + ' serves index.html');
}

// Local pictures by file URL, readable by a canvas.
const url = shell.convertFileSrc(fixture);
check(url === 'asset://localhost/' + encodeURIComponent(fixture), 'file URL form: ' + url);
const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
check(bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47, 'the fixture is served by its path');
const picture = new Image();
picture.crossOrigin = 'anonymous';
picture.src = url;
await picture.decode();
check(picture.naturalWidth === 32 && picture.naturalHeight === 16, 'the fixture shows as a picture');
const canvas = document.createElement('canvas');
canvas.width = 32; canvas.height = 16;
const context = canvas.getContext('2d');
context.drawImage(picture, 0, 0);
check(context.getImageData(0, 0, 1, 1).data[0] === 255, 'the picture can be read back from a canvas');
const missingAnswer = await fetch(shell.convertFileSrc(missing));
check(missingAnswer.status === 404, 'a missing file answers 404');
check((await missingAnswer.text()) === 'File not found: ' + missing, 'a missing file says so');

// A command through the real bridge, with its progress events.
const events = [];
const unlisten = await shell.listen('conversion-progress', (event) => events.push(event));
const result = await shell.invoke('run_conversion', {
  inputPath: fixture, resizeMethod: 'nearest', paletteCount: 4, ditherMode: 'none', backgroundColor: '#000000',
  keepRatio: false, curveLut: Array.from({ length: 256 }, (_, i) => i), targetWidth: 32, targetHeight: 16,
  useDitherMask: false, ditherMask: [], maskWidth: 0, maskHeight: 0, paletteGroupConstraints: [], seed: 42,
});
unlisten();
check(typeof result.preview_base64 === 'string' && result.preview_base64.startsWith('iVBORw0KGgo'), 'a PNG preview');
check(Array.isArray(result.palettes) && result.palettes.length === 16, 'sixteen palettes');
check(result.tile_count === 8, 'tile count ' + result.tile_count);
check(Array.isArray(result.tile_to_unique) && result.tile_to_unique.length === 8, 'one unique number per tile');
check(events.map((e) => e.payload.percent).join(',') === '5,15,25,35,50,70,90,100',
      'progress events: ' + events.map((e) => e.payload.percent).join(','));
check(events.every((e) => e.event === 'conversion-progress' && typeof e.payload.stage === 'string'),
      'progress events carry their name and stage');
await shell.listen('conversion-progress', () => { throw new Error('a failing listener'); });

// Failures come back as bare error texts, and the program goes on.
check(await rejection(shell.invoke('no_such_command', {})) === 'Command no_such_command not found',
      'an unknown command is declined');
const badArgs = await rejection(shell.invoke('run_conversion', {}));
check(typeof badArgs === 'string' && badArgs.startsWith('invalid args `inputPath` for command `run_conversion`'),
      'bad arguments: ' + badArgs);
const badMessage = await rejection(window.webkit.messageHandlers.invoke.postMessage('{not json'));
check(String(badMessage && badMessage.message).startsWith('Invalid message'), 'a malformed command message');
const badService = await rejection(window.webkit.messageHandlers.shell.postMessage('{not json'));
check(String(badService && badService.message).startsWith('Invalid message: not valid JSON'),
      'a service message that is not JSON: ' + (badService && badService.message));
const refused = await rejection(shell.fs.writeTextFile(refusedPath, 'x'));
check(refused === 'Refused to write ' + refusedPath + ': the path was not chosen in a save dialog',
      'a write to a path no dialog returned is refused: ' + refused);
const refusedUrl = await rejection(shell.opener.openUrl('file:///etc/passwd'));
check(typeof refusedUrl === 'string' && refusedUrl.startsWith('Refused to open'), 'the opener refuses file URLs');
check((await shell.invoke('run_conversion', { inputPath: missing }).catch((e) => 'rejected')) === 'rejected',
      'still answering after the failures');

// The real save dialog (answered by the probe), then the write it allows.
const chosen = await shell.dialog.save({ defaultPath: '/no/such/folder/probe.asm',
                                          filters: [{ name: 'Assembler', extensions: ['asm', 'inc'] }] });
check(chosen === chosenPath, 'the save dialog answers the chosen path: ' + chosen);
await shell.fs.writeTextFile(chosen, 'lda #1\n');

localStorage.setItem('ombrilane-window-probe', 'kept');
return JSON.stringify(failures);
)JS";

constexpr const char* SECOND_SCENARIO = R"JS(
return JSON.stringify(localStorage.getItem('ombrilane-window-probe') === 'kept' ? [] : ['local storage was lost']);
)JS";

void close_soon(GtkShell& shell, guint milliseconds) {
    g_timeout_add(milliseconds, [](gpointer data) -> gboolean {
        auto* shell = static_cast<GtkShell*>(data);
        if (shell->window()) gtk_window_close(shell->window());
        return G_SOURCE_REMOVE;
    }, &shell);
}

// The fall-back file chooser of GtkFileChooserNative is an ordinary dialog of this process.
gboolean answer_save_dialog(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        if (!GTK_IS_FILE_CHOOSER_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(item->data);
        gchar* preset = gtk_file_chooser_get_current_name(chooser);
        check(preset && std::string(preset) == "probe.asm", "the save dialog presets the file name");
        g_free(preset);
        gtk_file_chooser_set_current_folder(chooser, probe.work.c_str());
        gtk_file_chooser_set_current_name(chooser, "chosen.asm");
        // Pressed like a user would, once the chooser has taken the folder in.
        g_timeout_add(500, [](gpointer dialog) -> gboolean {
            GtkWidget* save = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            check(save != nullptr, "the save dialog has an accept button");
            if (save) gtk_button_clicked(GTK_BUTTON(save));
            g_object_unref(dialog);
            return G_SOURCE_REMOVE;
        }, g_object_ref(item->data));
        probe.dialog_answered = true;
        g_list_free(windows);
        return G_SOURCE_REMOVE;
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
}

// Taken by another process while this one's loop keeps running, so the window can paint.
void take_screenshot_then(void (*then)(gpointer), gpointer data) {
    struct Next {
        void (*then)(gpointer);
        gpointer data;
    };
    if (probe.screenshot.empty()) {
        then(data);
        return;
    }
    gchar* argv[] = {const_cast<gchar*>("import"), const_cast<gchar*>("-window"), const_cast<gchar*>("root"),
                     const_cast<gchar*>(probe.screenshot.c_str()), nullptr};
    GPid pid = 0;
    if (!g_spawn_async(nullptr, argv, nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                       &pid, nullptr)) {
        fail("screenshot not taken: import could not start");
        then(data);
        return;
    }
    g_child_watch_add(pid, [](GPid pid, gint status, gpointer next_data) {
        g_spawn_close_pid(pid);
        check(g_spawn_check_wait_status(status, nullptr), "screenshot taken");
        std::unique_ptr<Next> next(static_cast<Next*>(next_data));
        next->then(next->data);
    }, new Next{then, data});
}

void after_first_scenario(GtkShell& shell) {
    check(read_text(probe.work / "chosen.asm") == "lda #1\n", "the allowed write reached the disk");
    check(!fs::exists(probe.work / "refused.asm"), "the refused write left no file");
    // The window cannot be made smaller than its minimum size.
    gtk_window_resize(shell.window(), 300, 200);
    g_timeout_add(700, [](gpointer data) -> gboolean {
        auto* shell = static_cast<GtkShell*>(data);
        int width = 0, height = 0;
        gtk_window_get_size(shell->window(), &width, &height);
        check(width >= 900 && height >= 600,
              "minimum size kept: " + std::to_string(width) + "x" + std::to_string(height));
        gtk_window_move(shell->window(), 40, 30);
        gtk_window_resize(shell->window(), 1000, 700);
        close_soon(*shell, 1000);
        return G_SOURCE_REMOVE;
    }, &shell);
}

void run_scenario(GtkShell& shell, const char* scenario, void (*then)(GtkShell&)) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "fixture", "s", (probe.work / "fixture.png").c_str());
    g_variant_dict_insert(&arguments, "missing", "s", (probe.work / "missing.png").c_str());
    g_variant_dict_insert(&arguments, "refusedPath", "s", (probe.work / "refused.asm").c_str());
    g_variant_dict_insert(&arguments, "chosenPath", "s", (probe.work / "chosen.asm").c_str());
    struct Call {
        GtkShell* shell;
        void (*then)(GtkShell&);
    };
    webkit_web_view_call_async_javascript_function(
        shell.web_view(), scenario, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (!value) {
                fail(std::string("the page scenario failed: ") + (error ? error->message : "?"));
                g_clear_error(&error);
            } else {
                gchar* text = jsc_value_to_string(value);
                const std::string failures = text ? text : "";
                g_free(text);
                g_object_unref(value);
                if (failures != "[]") fail("page checks: " + failures);
            }
            call->then(*call->shell);
        },
        new Call{&shell, then});
}

void on_page_loaded(GtkShell& shell) {
    int width = 0, height = 0;
    gtk_window_get_size(shell.window(), &width, &height);
    check(std::string(gtk_window_get_title(shell.window())) == "Ombrilane II", "window title");
    if (probe.phase == "first") {
        check(width == 1400 && height == 920, "first start size: " + std::to_string(width) + "x" + std::to_string(height));
        check(gtk_window_get_icon(shell.window()) != nullptr, "window icon");
        // The page is drawn, with no dialog over it, before the scenario starts.
        g_timeout_add(6000, [](gpointer data) -> gboolean {
            take_screenshot_then([](gpointer data) {
                g_timeout_add(100, answer_save_dialog, nullptr);
                run_scenario(*static_cast<GtkShell*>(data), FIRST_SCENARIO, after_first_scenario);
            }, data);
            return G_SOURCE_REMOVE;
        }, &shell);
    } else {
        int x = 0, y = 0;
        gtk_window_get_position(shell.window(), &x, &y);
        check(width == 1000 && height == 700, "restored size: " + std::to_string(width) + "x" + std::to_string(height));
        check(x == 40 && y == 30, "restored position: " + std::to_string(x) + "," + std::to_string(y));
        run_scenario(shell, SECOND_SCENARIO, [](GtkShell& shell) { close_soon(shell, 100); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: ombrilane-window-probe first|second WORK_FOLDER [SCREENSHOT.png]\n";
        return 2;
    }
    probe.phase = argv[1];
    probe.work = argv[2];
    if (argc > 3) probe.screenshot = argv[3];
    if (probe.phase == "first") write_fixture(probe.work / "fixture.png");

    ombrilane::ShellHooks hooks;
    hooks.on_web_view_created = [](GtkShell& shell) {
        webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(shell.web_view()), TRUE);
        // A run that hangs ends as a failure rather than at the test's outer limit.
        g_timeout_add_seconds(90, [](gpointer data) -> gboolean {
            fail("timed out");
            auto* shell = static_cast<GtkShell*>(data);
            if (shell->window()) gtk_window_close(shell->window());
            return G_SOURCE_REMOVE;
        }, &shell);
    };
    hooks.on_page_loaded = on_page_loaded;
    const int code = ombrilane::run_with_shell(hooks);
    if (code != 0) fail("the shell ended with code " + std::to_string(code));
    if (probe.phase == "first" && !probe.dialog_answered) fail("no save dialog was shown");
    if (probe.failures.empty()) std::cout << "window probe: " << probe.phase << " run passed\n";
    return probe.failures.empty() ? 0 : 1;
}
