#include "app/shell/zoom_keys.h"

#include <algorithm>
#include <cmath>

namespace ombrilane {

namespace {

constexpr double kZoomStep = 0.1;
constexpr double kSmallestZoom = 0.3;
constexpr double kLargestZoom = 3.0;

}  // namespace

ZoomKey zoom_key(guint keyval, GdkModifierType state) {
    // Shift is part of typing plus on many keyboards; Alt and Super make another shortcut.
    const auto modifiers = state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
    if (modifiers != GDK_CONTROL_MASK) return ZoomKey::none;
    switch (keyval) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add: return ZoomKey::zoom_in;
        case GDK_KEY_minus:
        case GDK_KEY_underscore:
        case GDK_KEY_KP_Subtract: return ZoomKey::zoom_out;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
        case GDK_KEY_KP_Insert: return ZoomKey::reset;
        default: return ZoomKey::none;
    }
}

double zoomed_level(double level, ZoomKey key) {
    // Rounded to whole steps, so that in and out again comes back to the same level.
    const double steps = std::round(level / kZoomStep);
    switch (key) {
        case ZoomKey::zoom_in: return std::min(kLargestZoom, (steps + 1) * kZoomStep);
        case ZoomKey::zoom_out: return std::max(kSmallestZoom, (steps - 1) * kZoomStep);
        case ZoomKey::reset: return 1.0;
        case ZoomKey::none: break;
    }
    return level;
}

}  // namespace ombrilane
