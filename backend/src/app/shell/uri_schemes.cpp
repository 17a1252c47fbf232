/*
 * Registers the web context's two custom schemes and answers their requests. The page scheme is
 * marked secure and serves from the context's packed page files, adding the content-security
 * policy header to HTML documents only. The asset scheme is marked secure and CORS-enabled and
 * serves whatever answer_asset_request decides within the given scope. Both end in
 * finish_with_bytes, which wraps the body in a memory stream and sets the status, content type and
 * headers.
 */
#include "app/shell/uri_schemes.h"

#include <optional>
#include <string>
#include <vector>

#include "app/shell/asset_files.h"
#include "app/shell/content_security_policy.h"
#include "app/shell/page_files.h"

namespace ombrilane {

namespace {

struct PageServing {
    // Points at the caller's context, which must outlive the web context; the policy is worked out
    // once, at registration.
    const AppContext* context = nullptr;
    std::optional<std::string> security_policy;
};

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                       std::vector<std::uint8_t> bytes, bool cross_origin,
                       const std::optional<std::string>& security_policy = std::nullopt) {
    // The vector moves to the heap so that GBytes can use its buffer without a copy and delete it
    // in the free function when its last reference goes.
    auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
    GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                              owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    // The page's canvases read pictures back; they must not be tainted.
    if (cross_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    if (security_policy) soup_message_headers_append(headers, "Content-Security-Policy", security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These drop only this function's references; the vector is deleted by the free function once
    // the last holder of the body lets go.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

std::vector<std::uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
    const auto* serving = static_cast<const PageServing*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is looked up as the empty path.
    auto answer = answer_page_request(serving->context->page_files, path ? path : "");
    if (!answer) {
        // A missing page file gets a plain-text 404 without the cross-origin header.
        finish_with_bytes(request, 404, "text/plain", text_bytes("Page file not found"), false);
        return;
    }
    // The policy governs documents; the scripts and styles they load follow it.
    const bool document = answer->content_type == "text/html";
    finish_with_bytes(request, 200, answer->content_type, std::move(answer->bytes), false,
                      document ? serving->security_policy : std::nullopt);
}

void serve_asset_file(WebKitURISchemeRequest* request, gpointer data) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // The callback data is the asset scope passed at registration.
    AssetAnswer answer = answer_asset_request(uri ? uri : "", *static_cast<const AssetScope*>(data));
    if (answer.status != 200) {
        // Any status other than 200 goes out with the answer's error text as plain text, still
        // with the cross-origin header.
        finish_with_bytes(request, answer.status, "text/plain", text_bytes(answer.error), true);
        return;
    }
    finish_with_bytes(request, 200, answer.content_type, std::move(answer.bytes), true);
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, const AppContext& context) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    auto* serving = new PageServing{
        &context, page_security_policy(context.security.content_security_policy, context.script_digests)};
    webkit_web_context_register_uri_scheme(web_context, kPageScheme, serve_page_file, serving,
                                           [](gpointer data) { delete static_cast<PageServing*>(data); });
}

void register_asset_scheme(WebKitWebContext* web_context, const AssetScope& scope) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
    // No destroy function is given: the scope stays the caller's, so it must outlive the web
    // context.
    webkit_web_context_register_uri_scheme(web_context, kAssetScheme, serve_asset_file, const_cast<AssetScope*>(&scope),
                                           nullptr);
}

}  // namespace ombrilane
