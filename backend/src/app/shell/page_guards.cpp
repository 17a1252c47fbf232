/*
 * Helpers that keep the page in place: trimming WebKit's context menu to its editing entries,
 * refusing drags from other programs, recognising reload keys, and judging navigations.
 * entries_to_keep is the pure core of the menu trimming; keep_editing_entries feeds it the kind of
 * each menu entry and removes what it does not keep.
 */
#include "app/shell/page_guards.h"

namespace ombrilane {

bool is_editing_action(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return true;
        default:
            return false;
    }
}

// Kinds [separator, kept, separator, separator, dropped, kept, separator] give [no, yes, yes, no,
// no, yes, no]: the leading separator has nothing kept before it, the first of the middle pair is
// kept when the second kept entry arrives, and the trailing one is never claimed.
std::vector<bool> entries_to_keep(std::span<const MenuEntry> entries) {
    std::vector<bool> keep(entries.size(), false);
    bool kept_before = false;
    // entries.size() stands for "no separator waiting".
    std::size_t pending_separator = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        switch (entries[i]) {
            case MenuEntry::kept:
                if (pending_separator < entries.size()) keep[pending_separator] = true;
                pending_separator = entries.size();
                keep[i] = true;
                kept_before = true;
                break;
            case MenuEntry::separator:
                // Only the first separator of a run is remembered, and only once something has
                // been kept.
                if (kept_before && pending_separator == entries.size()) pending_separator = i;
                break;
            case MenuEntry::dropped:
                break;
        }
    }
    return keep;
}

bool keep_editing_entries(WebKitContextMenu* menu) {
    GList* items = webkit_context_menu_get_items(menu);
    std::vector<WebKitContextMenuItem*> entries_in_order;
    std::vector<MenuEntry> kinds;
    for (GList* item = items; item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        entries_in_order.push_back(entry);
        if (webkit_context_menu_item_is_separator(entry)) {
            kinds.push_back(MenuEntry::separator);
        } else {
            // An editing action that carries a submenu is dropped with the other entries.
            const bool editing = is_editing_action(webkit_context_menu_item_get_stock_action(entry)) &&
                                 !webkit_context_menu_item_get_submenu(entry);
            kinds.push_back(editing ? MenuEntry::kept : MenuEntry::dropped);
        }
    }
    const std::vector<bool> keep = entries_to_keep(kinds);
    bool any = false;
    // Removal comes after the scan and uses the saved pointers, so the item list is not walked
    // while the menu changes.
    for (std::size_t i = 0; i < entries_in_order.size(); ++i) {
        if (keep[i]) {
            any = true;
            continue;
        }
        webkit_context_menu_remove(menu, entries_in_order[i]);
    }
    return any;
}

void refuse_outside_drops(GtkWidget* web_view) {
    // Connected handlers run before the view's own, and a handled signal goes no further.
    g_signal_connect(web_view, "drag-motion",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer) -> gboolean {
                         // A drag whose source widget is in this program goes on to the view's own
                         // handlers.
                         if (gtk_drag_get_source_widget(drag)) return FALSE;
                         // Action 0 tells the source that no drop is accepted here.
                         gdk_drag_status(drag, static_cast<GdkDragAction>(0), time);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(web_view, "drag-drop",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer) -> gboolean {
                         if (gtk_drag_get_source_widget(drag)) return FALSE;
                         // Reports the drop as failed, without asking the source to delete its
                         // data.
                         gtk_drag_finish(drag, FALSE, FALSE, time);
                         return TRUE;
                     }),
                     nullptr);
}

bool is_reload_key(guint keyval, GdkModifierType state) {
    // Other modifiers are ignored, so Ctrl+Shift+R counts as a reload while a plain R does not.
    const bool control = state & GDK_CONTROL_MASK;
    switch (keyval) {
        case GDK_KEY_F5:
        case GDK_KEY_Reload:
        case GDK_KEY_Refresh:
            return true;
        case GDK_KEY_r:
        case GDK_KEY_R:
            return control;
        default:
            return false;
    }
}

bool navigation_allowed(WebKitNavigationType type, bool page_loaded, std::string_view current_uri,
                        std::string_view target_uri) {
    if (!page_loaded) return true;
    if (type == WEBKIT_NAVIGATION_TYPE_RELOAD || type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD ||
        type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED) {
        return false;
    }
    // Only a target with a fragment whose part before '#' equals the current document passes:
    // "page/index.html#top" from "page/index.html" or "page/index.html#a" is allowed,
    // "page/other.html" and a fragment-less target are not.
    const std::size_t fragment = target_uri.find('#');
    if (fragment == std::string_view::npos) return false;
    const std::string_view document = target_uri.substr(0, fragment);
    return current_uri.substr(0, current_uri.find('#')) == document;
}

}  // namespace ombrilane
