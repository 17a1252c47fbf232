#pragma once
// What keeps the user's work in the one page: the web view's ways of reloading the page
// or navigating it away are taken out (context-menu entries, reload keys, reload and
// history navigations), while the editing entries of text fields stay.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <span>
#include <string_view>
#include <vector>

namespace ombrilane {

// The context-menu entries that stay: cut, copy, paste, delete and select all.
bool is_editing_action(WebKitContextMenuAction action);

enum class MenuEntry { kept, separator, dropped };

// Which entries of a menu remain, in order: the kept ones, and a separator only where it
// stands between two of them (never first, last or twice in a row).
std::vector<bool> entries_to_keep(std::span<const MenuEntry> entries);

// Main thread only. Reduces WebKit's menu to its editing entries; answers false when
// nothing is left, in which case no menu is to be shown.
bool keep_editing_entries(WebKitContextMenu* menu);

// Main thread only. Files and texts dragged in from other programs are refused before the
// web view sees them (it would offer them to the page, or open a dropped file in its
// place); drags inside the page go on as before.
void refuse_outside_drops(GtkWidget* web_view);

// F5 (with any modifier), Ctrl+R, Ctrl+Shift+R and the keyboards' Reload and Refresh keys.
bool is_reload_key(guint keyval, GdkModifierType state);

// Whether a navigation of the page (to the program's own origin) may go ahead: any while
// no page is loaded (at start, and for the shell's own reload after the page's process
// ended). Once the page has loaded, only a move to a fragment of the same document: a
// reload, a history step or a new document would throw away the user's picture,
// conversion and unsaved project.
bool navigation_allowed(WebKitNavigationType type, bool page_loaded, std::string_view current_uri,
                        std::string_view target_uri);

}  // namespace ombrilane
