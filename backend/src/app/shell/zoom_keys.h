#pragma once
// The page zoom's keyboard shortcuts, for a window whose configuration turns them on:
// Ctrl with plus (or equals) zooms in, Ctrl with minus zooms out, Ctrl with 0 goes back.
#include <gtk/gtk.h>

namespace ombrilane {

enum class ZoomKey { none, zoom_in, zoom_out, reset };

ZoomKey zoom_key(guint keyval, GdkModifierType state);

// The zoom level after the key: steps of a tenth, from 0.3 to 3, and 1 after a reset.
double zoomed_level(double level, ZoomKey key);

}  // namespace ombrilane
