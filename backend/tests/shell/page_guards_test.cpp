/*
 * Tests the shell's guard decisions for the page without creating a web view. It covers which
 * context-menu actions count as editing and which menu entries and separators stay. It also covers
 * which key presses count as a reload, and which navigations pass before and after the page has
 * loaded.
 */
#include "app/shell/page_guards.h"

#include <gtest/gtest.h>

namespace ombrilane {
namespace {

// Only cut, copy, paste, delete and select all count as editing. Navigation, link, image,
// input-method, inspector, custom and no-action entries do not.
TEST(PageGuards, OnlyTheEditingEntriesOfAMenuStay) {
    for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE,
                        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}) {
        EXPECT_TRUE(is_editing_action(action)) << action;
    }
    for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
                        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
                        WEBKIT_CONTEXT_MENU_ACTION_UNICODE, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
                        WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION}) {
        EXPECT_FALSE(is_editing_action(action)) << action;
    }
}

// entries_to_keep returns one flag per entry. A separator stays only when a kept entry stands
// before it with no kept separator since, and a kept entry follows. In the text-field case the
// second separator goes because only dropped entries follow it.
TEST(PageGuards, SeparatorsStayOnlyBetweenKeptEntries) {
    using E = MenuEntry;
    const struct {
        std::vector<MenuEntry> entries;
        std::vector<bool> keep;
    } cases[] = {
        // WebKit's page menu: back, forward, stop, reload. Nothing stays.
        {{E::dropped, E::dropped, E::dropped, E::dropped}, {false, false, false, false}},
        // A text field: cut, copy, paste, delete | select all, paste plain | input methods.
        {{E::kept, E::kept, E::kept, E::kept, E::separator, E::kept, E::dropped, E::separator, E::dropped},
         {true, true, true, true, true, true, false, false, false}},
        // Leading and doubled separators go; one between two kept entries stays.
        {{E::separator, E::kept, E::separator, E::dropped, E::separator, E::kept, E::separator},
         {false, true, true, false, false, true, false}},
        {{E::separator, E::separator}, {false, false}},
        {{}, {}},
    };
    // Comparing whole vectors also checks that there is exactly one flag per entry.
    for (const auto& c : cases) EXPECT_EQ(entries_to_keep(c.entries), c.keep);
}

// F5 counts with no modifier, with Control or with Shift, as do Control+r, Control+Shift+R and the
// dedicated Reload and Refresh keys.
TEST(PageGuards, ReloadKeys) {
    const auto none = static_cast<GdkModifierType>(0);
    const auto control = GDK_CONTROL_MASK;
    const auto control_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    EXPECT_TRUE(is_reload_key(GDK_KEY_F5, none));
    EXPECT_TRUE(is_reload_key(GDK_KEY_F5, control));
    EXPECT_TRUE(is_reload_key(GDK_KEY_F5, GDK_SHIFT_MASK));
    EXPECT_TRUE(is_reload_key(GDK_KEY_r, control));
    // With Shift held the key value arrives as uppercase R, so this case covers Control+Shift+r.
    EXPECT_TRUE(is_reload_key(GDK_KEY_R, control_shift));
    EXPECT_TRUE(is_reload_key(GDK_KEY_Reload, none));
    EXPECT_TRUE(is_reload_key(GDK_KEY_Refresh, none));
    // Typing stays typing; the page's own shortcuts stay the page's.
    EXPECT_FALSE(is_reload_key(GDK_KEY_r, none));
    EXPECT_FALSE(is_reload_key(GDK_KEY_R, GDK_SHIFT_MASK));
    EXPECT_FALSE(is_reload_key(GDK_KEY_s, control));
    EXPECT_FALSE(is_reload_key(GDK_KEY_F4, none));
    EXPECT_FALSE(is_reload_key(GDK_KEY_z, control));
}

// The arguments are the navigation type, whether the page has loaded, the current address and the
// target address.
TEST(PageGuards, OnceLoadedThePageIsNeitherReloadedNorReplaced) {
    const std::string page = "app://localhost/index.html";
    // Before the page has loaded (at start, or after its process ended), any navigation.
    for (auto type : {WEBKIT_NAVIGATION_TYPE_OTHER, WEBKIT_NAVIGATION_TYPE_RELOAD}) {
        EXPECT_TRUE(navigation_allowed(type, false, "", page));
        EXPECT_TRUE(navigation_allowed(type, false, page, page));
    }
    // Afterwards: a fragment of the same document only.
    EXPECT_TRUE(navigation_allowed(WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, true, page, page + "#about"));
    // Moving between two fragments of the same document is allowed after loading, whatever the
    // navigation type.
    EXPECT_TRUE(navigation_allowed(WEBKIT_NAVIGATION_TYPE_OTHER, true, page + "#a", page + "#b"));
    for (auto type : {WEBKIT_NAVIGATION_TYPE_RELOAD, WEBKIT_NAVIGATION_TYPE_BACK_FORWARD,
                      WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED}) {
        // Reload, back/forward and form resubmission are refused after loading even when only the
        // fragment changes.
        EXPECT_FALSE(navigation_allowed(type, true, page, page)) << type;
        EXPECT_FALSE(navigation_allowed(type, true, page, page + "#x")) << type;
    }
    // After loading, a navigation to the same address with the same fragment counts as a reload
    // and is refused.
    EXPECT_FALSE(navigation_allowed(WEBKIT_NAVIGATION_TYPE_OTHER, true, page, page));
    EXPECT_FALSE(navigation_allowed(WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, true, page, "app://localhost/other.html"));
    // A query string makes another document, so a form submission adding one is refused.
    EXPECT_FALSE(navigation_allowed(WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED, true, page, page + "?x=1"));
    // A fragment on another document is still another document.
    EXPECT_FALSE(navigation_allowed(WEBKIT_NAVIGATION_TYPE_LINK_CLICKED, true, page, "app://localhost/other.html#a"));
}

}  // namespace
}  // namespace ombrilane
