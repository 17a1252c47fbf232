#pragma once
// The web view's two schemes: "app" serves the packed page files from memory, with the
// configured content-security policy on its documents; "asset" serves a local file by its
// path, within the file scope.
#include <webkit2/webkit2.h>

#include "app.conf.h"
#include "app/shell/asset_scope.h"

namespace ombrilane {

inline constexpr const char* kPageScheme = "app";
inline constexpr const char* kPageOrigin = "app://localhost";
inline constexpr const char* kAssetScheme = "asset";

// `context` and `scope` must outlive the web context.
void register_page_scheme(WebKitWebContext* web_context, const AppContext& context);
void register_asset_scheme(WebKitWebContext* web_context, const AssetScope& scope);

}  // namespace ombrilane
