/*
 * Checks the HTML report export and the text helpers it uses: rounding to one decimal, HTML
 * escaping, and percent-encoding of a path segment. request_in builds a small two-tile request
 * whose base path lies in a temporary folder. report_of saves that request and reads the page back
 * from a folder named after the stem, where stem.html sits beside stem.png. Each test changes a
 * few fields of that request and looks for exact HTML pieces with holds, so the tests depend on
 * the page's exact spacing and wording.
 */
#include "export/html_report.h"

#include <gtest/gtest.h>

#include "export/html_text.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::read_text;
using testing::TempDir;

// The request has two tiles on palette 0, one palette of two colours and a VRAM base of 0x4000;
// the image bytes are written to the picture file byte for byte.
HtmlReportRequest request_in(const TempDir& dir, const std::string& name) {
    HtmlReportRequest request;
    request.base_path = (dir.path() / name).string();
    request.image_data = {0x89, 'P', 'N', 'G', 1, 2, 3};
    request.palettes = {{"#000000", "#FF0000"}};
    request.tile_palette_map = {0, 0};
    request.tile_count = 2;
    request.unique_tile_count = 2;
    request.vram_base_address = 0x4000;
    return request;
}

// The caller passes the stem, which is the base name without its extension: rapport.html gives
// rapport.
std::string report_of(const HtmlReportRequest& request, const std::string& stem) {
    auto result = save_html_report(request);
    EXPECT_TRUE(result) << result.error();
    return read_text(fs::path(request.base_path).parent_path() / stem / (stem + ".html"));
}

bool holds(const std::string& page, const std::string& piece) { return page.find(piece) != std::string::npos; }

TEST(HtmlText, OneDecimalRoundsExactTiesToEvenAndKeepsTheSign) {
    // 6.25 and 0.75 are exact ties in binary and go to the even digit, giving 6.2 and 0.8; 6.35 is
    // stored just below 6.35, so it gives 6.3. -0.02 and -0.1116 keep their minus sign even though
    // their digits round to zero.
    const std::pair<double, const char*> cases[] = {
        {6.25, "6.2"},   {6.35, "6.3"}, {95.3125, "95.3"}, {108.7890625, "108.8"},
        {-0.02, "-0.0"}, {0.0, "0.0"},  {-0.1116, "-0.1"}, {0.75, "0.8"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(one_decimal(value), text) << value;
    // Each of & < > " ' becomes an entity, the apostrophe a numeric one.
    EXPECT_EQ(escape_html("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
}

TEST(HtmlReport, FiguresOfTheVideoMemory) {
    struct Case {
        // Each case gives the tile and unique counts, the pieces that must appear in the page, and
        // whether the over-capacity warning must show.
        std::uint64_t tiles, unique;
        std::vector<std::string> pieces;
        bool warning;
    };
    // For 1024 tiles with 48 unique: the BAT is 1024 × 2 = 2048 bytes, tiles 48 × 32 = 1536,
    // palettes 16 × 32 = 512, a total of 4096 of 65536 bytes. That is 6.25%, shown as 6.2, and the
    // savings of 1 − 48/1024 = 95.3125% show as 95.3. With 4096 and 1100 the total is 8192 + 35200
    // + 512 = 43904, or 67.0%. With 8192 and 1700 the total is 71296, or 108.8%, which brings the
    // warning.
    const Case cases[] = {
        {1024,
         48,
         {"<td>BAT</td><td>2048 octets</td>", "<td>Tuiles (48 × 32)</td><td>1536 octets</td>",
          "<td>Palettes (16 × 32)</td><td>512 octets</td>", "<strong>4096 octets</strong>", "style=\"width: 6.2%\"",
          ">6.2% de 64 Ko </p>", "<div class=\"stat-value\">95.3%</div>"},
         false},
        {4096, 1100, {"<strong>43904 octets</strong>", "style=\"width: 67.0%\""}, false},
        {8192,
         1700,
         {"<strong>71296 octets</strong>", "style=\"width: 108.8%\"",
          ">108.8% de 64 Ko <span class=\"warning\">(Dépassement!)</span></p>"},
         true},
        {0, 1, {"<div class=\"stat-value\">0.0%</div>"}, false},
        {896, 897, {"<div class=\"stat-value\">-0.1%</div>"}, false},
        // Counts so large that 64-bit byte figures would wrap.
        {std::uint64_t{1} << 63,
         std::uint64_t{1} << 63,
         {"<td>BAT</td><td>18446744073709551616 octets</td>", "<td>295147905179352825856 octets</td>"},
         true},
    };
    // With no tiles the savings show as 0.0%, and 897 unique out of 896 gives 1 − 897/896 ≈
    // −0.1116%, shown as -0.1. The last case needs 2^64 BAT bytes and 2^68 tile bytes, printed
    // exactly, figures that do not fit in 64 bits.
    for (const Case& c : cases) {
        TempDir dir;
        HtmlReportRequest request = request_in(dir, "rapport");
        request.tile_count = c.tiles;
        request.unique_tile_count = c.unique;
        const std::string page = report_of(request, "rapport");
        for (const std::string& piece : c.pieces) EXPECT_TRUE(holds(page, piece)) << c.tiles << ": " << piece;
        EXPECT_EQ(holds(page, "class=\"warning\">"), c.warning) << c.tiles;
    }
}

TEST(HtmlReport, PageLayoutAroundTheFigures) {
    TempDir dir;
    // A base path ending in .html still gives the stem rapport, the extension dropped.
    HtmlReportRequest request = request_in(dir, "rapport.html");
    // 255 prints as a dollar sign and four uppercase hex digits, $00FF.
    request.vram_base_address = 255;
    // The table keeps its own row order rather than the order of settings, and a key it does not
    // know never reaches the page.
    request.settings = {{"width", "32"}, {"resize", "lanczos3"}, {"other", "ignored"}};
    const std::string page = report_of(request, "rapport");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n    <meta charset=\"UTF-8\">\n"));
    EXPECT_TRUE(page.ends_with("    </div>\n</body>\n</html>"));
    EXPECT_TRUE(holds(page,
                      "<tr><td>Adresse VRAM</td><td>$00FF</td></tr>\n"
                      "                    <tr><td>Redimensionnement</td><td>lanczos3</td></tr>\n"
                      "                    <tr><td>Largeur (tuiles)</td><td>32</td></tr>\n"
                      "                </table>\n"));
    EXPECT_FALSE(holds(page, "ignored"));
    EXPECT_TRUE(holds(page, "<footer>Généré par Ombrilane II - Convertisseur d'images PC-Engine</footer>"));
    EXPECT_EQ(read_bytes(dir.path() / "rapport" / "rapport.png"), request.image_data);
}

TEST(HtmlReport, OutsideTextIsEscaped) {
    TempDir dir;
    // The stem a&b"c comes from the base name with .x dropped, and it is escaped wherever it is
    // shown.
    HtmlReportRequest request = request_in(dir, "a&b\"c.x");
    request.palettes = {{"#000000", "<b>'"}};
    request.settings = {{"dithering", "<script>"}};
    const std::string page = report_of(request, "a&b\"c");
    EXPECT_TRUE(holds(page, "<title>Ombrilane II - Rapport: a&amp;b&quot;c</title>"));
    EXPECT_TRUE(holds(page, "<p class=\"subtitle\">a&amp;b&quot;c</p>"));
    // The link is percent-encoded first (the quotation mark is no URL character), then
    // escaped for the attribute.
    EXPECT_TRUE(holds(page, "<img src=\"a&amp;b%22c.png\" alt=\"Image convertie\">"));
    EXPECT_TRUE(holds(page, "<td>Dithering</td><td>&lt;script&gt;</td>"));
    // The palette colour is escaped in both the style and the title attribute.
    EXPECT_TRUE(holds(page, "style=\"background-color: &lt;b&gt;&#39;;\" title=\"#1: &lt;b&gt;&#39;\""));
    // No raw script tag survives anywhere on the page.
    EXPECT_FALSE(holds(page, "<script>"));
}

TEST(HtmlText, PercentEncodingOfAPathSegment) {
    // Unreserved characters and sub-delimiters stay as they are; every other byte of the UTF-8
    // text is encoded, slash included, so é becomes %C3%A9 and a NUL becomes %00.
    const std::pair<std::string, std::string> cases[] = {
        {"level#1.png", "level%231.png"},
        {"50%.png", "50%25.png"},
        {"a b?c.png", "a%20b%3Fc.png"},
        {"été.png", "%C3%A9t%C3%A9.png"},
        {"c:d.png", "c%3Ad.png"},  // a colon in a first segment would read as a scheme
        {"back\\slash/x\"<>`{}|^[]", "back%5Cslash%2Fx%22%3C%3E%60%7B%7D%7C%5E%5B%5D"},
        {"Az09-._~!$&'()*+,;=@", "Az09-._~!$&'()*+,;=@"},
        {std::string("nul\0tab\t", 8), "nul%00tab%09"},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(percent_encode_path_segment(text), encoded) << text;
}

TEST(HtmlReport, PictureLinkFindsTheFileWhateverItsName) {
    TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {"level#1", "<img src=\"level%231.png\""},
        {"50%", "<img src=\"50%25.png\""},
        {"a&b's", "<img src=\"a&amp;b&#39;s.png\""},  // kept in the URL, escaped for the attribute
    };
    for (const auto& [stem, img] : cases) {
        // Each stem gets its own folder under the same temporary folder.
        const std::string page = report_of(request_in(dir, stem + ".bin"), stem);
        EXPECT_TRUE(holds(page, img)) << stem;
        EXPECT_TRUE(holds(page, "<p class=\"subtitle\">" + escape_html(stem) + "</p>")) << "shown as it is";
        EXPECT_TRUE(std::filesystem::exists(dir.path() / stem / (stem + ".png"))) << stem;
    }
}

TEST(HtmlReport, CardsForUsedPalettesAndPaletteZero) {
    TempDir dir;
    HtmlReportRequest request = request_in(dir, "rapport");
    // There are seventeen palettes, palette 2 holds two colours, and the tiles use palettes 2, 5,
    // 2, 16 and 99.
    request.palettes = std::vector<Palette>(17, Palette{"#000000"});
    request.palettes[2] = {"#000000", "#FF0000"};
    request.tile_palette_map = {2, 5, 2, 16, 99};
    const std::string page = report_of(request, "rapport");
    EXPECT_TRUE(
        holds(page,
              "            <div class=\"palette-card\">\n"
              "                <div class=\"palette-header\">Palette 2 <span class=\"usage\">(2 tuiles)</span></div>\n"
              "                <div class=\"palette-colors\">"
              "<div class=\"color-swatch\" style=\"background-color: #000000;\" title=\"#0: #000000\"></div>"
              "<div class=\"color-swatch\" style=\"background-color: #FF0000;\" title=\"#1: #FF0000\"></div>"
              "</div></div>\n"));
    // Palette 0 gets a card even though no tile uses it.
    EXPECT_TRUE(holds(page, ">Palette 0 <span class=\"usage\">(0 tuiles)</span>"));
    EXPECT_TRUE(holds(page, ">Palette 5 <span class=\"usage\">(1 tuiles)</span>"));
    std::size_t cards = 0;
    for (auto at = page.find("class=\"palette-card\""); at != std::string::npos;
         at = page.find("class=\"palette-card\"", at + 1)) {
        ++cards;
    }
    EXPECT_EQ(cards, 3u);  // palette 16 is used but never gets a card
    // The stat shows the size of the palette list, 17, not the number of cards.
    EXPECT_TRUE(holds(page, "<div class=\"stat-value\">17</div>"));
}

TEST(HtmlReport, UnwritableEarlierReportStaysAsItWas) {
    TempDir dir;
    HtmlReportRequest request = request_in(dir, "rapport");
    ASSERT_TRUE(save_html_report(request));
    const fs::path html = dir.path() / "rapport" / "rapport.html";
    const std::string earlier = read_text(html);
    const std::vector<std::uint8_t> earlier_image = request.image_data;
    // With the page readable only by its owner, the next save cannot write it.
    fs::permissions(html, fs::perms::owner_read);

    // Both the picture and a figure change, so a replaced file of either kind would show.
    request.image_data = {7, 7, 7};
    request.tile_count = 99;
    auto result = save_html_report(request);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to write HTML file: ")) << result.error();
    EXPECT_EQ(read_text(html), earlier);
    // The report and its picture are one set: the new picture does not land beside the old page.
    EXPECT_EQ(read_bytes(dir.path() / "rapport" / "rapport.png"), earlier_image);
    // Only rapport.png and rapport.html remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "rapport"), fs::directory_iterator()), 2)
        << "no temporary left";

    // Making the picture read-only as well turns the failure into one about the image.
    fs::permissions(dir.path() / "rapport" / "rapport.png", fs::perms::owner_read);
    result = save_html_report(request);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to write image: ")) << result.error();

    // A base path of .. is refused with the bare text Invalid path.
    EXPECT_EQ(save_html_report(request_in(dir, "..")).error(), "Invalid path");
}

}  // namespace
}  // namespace ombrilane
