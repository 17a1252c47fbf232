#pragma once
// What a page scenario asks of the probe, outside the page: dialogs answered like a user
// would, screenshots, input through the X server, the window manager's close request,
// fixtures on disk, and what the probe saw of the shell. Test program only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <boost/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "app/shell/gtk_shell.h"

namespace probe {

// Answers one operation with a JSON value (as text); called once, on the main thread.
using Answer = std::function<void(boost::json::value)>;

struct Observations {
    int loads_started = 0;
    // The stock actions of every context menu WebKit offered after the shell's filter.
    std::vector<std::vector<int>> context_menus;
    // Back-end times (ms since the epoch) of the bridge's steps.
    std::vector<double> command_messages;
    std::vector<double> events_sent;
};

Observations& observations();

// Runs one operation {"op": NAME, ...} for the scenario.
void run_operation(ombrilane::GtkShell& shell, const boost::json::object& request, Answer answer);

double now_ms();

// Runs a program of the machine (import, xdotool, wmctrl) without waiting for it; `done`
// gets its exit status, on the main loop.
void spawn(const std::vector<std::string>& command, std::function<void(bool ok, double started, double ended)> done);

// Any thread: notes the time of a bridge step.
void record_stamp(std::vector<double>& into);

}  // namespace probe
