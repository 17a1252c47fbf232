// What the shell makes of the configuration beyond its two scopes: the window allowed to
// call, the content-security policy, the scripts placed before the page's own, the
// wildcards of the scopes and the zoom keys.
#include <gtest/gtest.h>

#include "app.conf.h"
#include "app/shell/bridge_script.h"
#include "app/shell/content_security_policy.h"
#include "app/shell/wildcard_match.h"
#include "app/shell/zoom_keys.h"

namespace ombrilane {
namespace {

// grants compares a label with permissions.window_label, so after relabeling, "main" is refused
// and "inspector" is allowed.
TEST(ShellConfiguration, OnlyTheGrantedWindowMayCall) {
    AppContext context = build_app_context();
    EXPECT_TRUE(context.permissions.grants(context.main_window().label));
    context.permissions.window_label = "inspector";
    EXPECT_FALSE(context.permissions.grants("main"));
    EXPECT_TRUE(context.permissions.grants("inspector"));
}

TEST(ShellConfiguration, TheSecurityPolicyCarriesTheScriptDigests) {
    const AppContext context = build_app_context();
    // The built configuration yields no policy at all, even though script digests exist.
    EXPECT_EQ(page_security_policy(context.security.content_security_policy, context.script_digests), std::nullopt);

    const std::vector<std::string> digests{"'sha256-AAAA'", "'sha256-BBBB'"};
    struct Case {
        const char* configured;
        const char* sent;
    } cases[] = {
        {"default-src 'self'; script-src 'self'", "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'"},
        {"SCRIPT-SRC 'self' ;img-src *;", "SCRIPT-SRC 'self' 'sha256-AAAA' 'sha256-BBBB'; img-src *"},
        {"default-src 'self'", "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'"},
        {"script-srcs x", "script-srcs x; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'"},
        {"", "script-src 'self' 'sha256-AAAA' 'sha256-BBBB'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_security_policy(std::string(c.configured), digests), std::string(c.sent)) << c.configured;
    }
    // With no digests the configured policy comes back unchanged.
    EXPECT_EQ(page_security_policy(std::string("default-src 'none'"), {}), std::string("default-src 'none'"));
}

TEST(ShellConfiguration, PrototypesAreFrozenOnlyWhenConfigured) {
    AppContext context = build_app_context();
    // The bridge script is always first; the freezing script is added second only when
    // freeze_prototype is set.
    auto scripts = page_start_scripts(context.security);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0], bridge_script());

    context.security.freeze_prototype = true;
    scripts = page_start_scripts(context.security);
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], bridge_script());
    EXPECT_NE(scripts[1].find("Object.freeze(Object.prototype)"), std::string_view::npos);
}

TEST(ShellConfiguration, WildcardsOfPathsAndOfAddresses) {
    // For paths a star stops at a slash and may match nothing; for addresses a star crosses
    // slashes and must match at least one character.
    const WildcardRules paths{};
    const WildcardRules addresses{.star_stops_at_slash = false, .star_needs_a_character = true};
    struct Case {
        const char* pattern;
        const char* text;
        bool as_path;
        bool as_address;
    } cases[] = {
        {"**", "/any/where", true, true},
        {"**", "", true, false},
        {"/a/*", "/a/b", true, true},
        {"/a/*", "/a/b/c", false, true},
        {"/a/*", "/a/", true, false},
        {"/a/**", "/a/b/c", true, true},
        {"/a/?.png", "/a/x.png", true, true},
        {"/a/?.png", "/a//.png", false, true},
        {"*.png", "x.png.txt", false, false},
        {"a*b*c", "aXbYbZc", true, true},
        {"abc", "abc", true, true},
        {"abc", "abd", false, false},
        {"", "", true, true},
        {"", "x", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.text, paths), c.as_path) << c.pattern << " / " << c.text;
        EXPECT_EQ(wildcard_match(c.pattern, c.text, addresses), c.as_address) << c.pattern << " / " << c.text;
    }
    // Many stars cost no more than one pass each.
    EXPECT_FALSE(wildcard_match(std::string(40, '*') + "b", std::string(4000, 'a'), paths));
}

TEST(ShellConfiguration, ZoomKeys) {
    const auto ctrl = GDK_CONTROL_MASK;
    struct Case {
        guint keyval;
        GdkModifierType state;
        ZoomKey key;
    } cases[] = {
        {GDK_KEY_plus, ctrl, ZoomKey::zoom_in},
        {GDK_KEY_plus, static_cast<GdkModifierType>(ctrl | GDK_SHIFT_MASK), ZoomKey::zoom_in},
        {GDK_KEY_equal, ctrl, ZoomKey::zoom_in},
        {GDK_KEY_KP_Add, ctrl, ZoomKey::zoom_in},
        {GDK_KEY_minus, ctrl, ZoomKey::zoom_out},
        {GDK_KEY_KP_Subtract, ctrl, ZoomKey::zoom_out},
        {GDK_KEY_0, ctrl, ZoomKey::reset},
        {GDK_KEY_plus, static_cast<GdkModifierType>(0), ZoomKey::none},
        {GDK_KEY_plus, static_cast<GdkModifierType>(ctrl | GDK_MOD1_MASK), ZoomKey::none},
        {GDK_KEY_s, ctrl, ZoomKey::none},
    };
    for (const auto& c : cases) EXPECT_EQ(zoom_key(c.keyval, c.state), c.key) << c.keyval;

    // Zooming in from 1.0 gives 1.1, and zooming out returns to 1.0. The level stays at 3.0 at the
    // top and at 0.3 at the bottom. Reset always gives 1.0.
    EXPECT_DOUBLE_EQ(zoomed_level(1.0, ZoomKey::zoom_in), 1.1);
    EXPECT_DOUBLE_EQ(zoomed_level(zoomed_level(1.0, ZoomKey::zoom_in), ZoomKey::zoom_out), 1.0);
    EXPECT_DOUBLE_EQ(zoomed_level(3.0, ZoomKey::zoom_in), 3.0);
    EXPECT_DOUBLE_EQ(zoomed_level(0.3, ZoomKey::zoom_out), 0.3);
    EXPECT_DOUBLE_EQ(zoomed_level(2.4, ZoomKey::reset), 1.0);
    EXPECT_DOUBLE_EQ(zoomed_level(1.7, ZoomKey::none), 1.7);
}

}  // namespace
}  // namespace ombrilane
