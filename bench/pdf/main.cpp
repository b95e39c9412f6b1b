// pdf_bench make <out.pdf> <pages>
//   Draws an A4 document with cairo: a heading, paragraphs of text and vector shapes per page.
// pdf_bench export <in.pdf> <folder> <png|jpg> [threads]
//   Exports every page through the converter's own page export (quality 0.75) into
//   <folder>/page-001.<ext>…, on the given number of threads (default: one per core).

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "converter/engine/pdf_pages.h"

namespace {

// Starts a PDF surface at A4 in points (595 × 842) and draws every page with the same cairo
// context, so all font, colour and dash settings carry from one page to the next unless they are
// set again.
int make(const std::string& path, int pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
    cairo_t* cr = cairo_create(surface);
    const char* words[] = {"conversion", "private",  "session", "page",   "render",
                           "document",   "preview",  "quality", "folder", "bitmap",
                           "vector",     "typeface", "line",    "margin", "column"};
    for (int page = 0; page < pages; ++page) {
        cairo_select_font_face(cr, "serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 22);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.3);
        cairo_move_to(cr, 56, 70);
        cairo_show_text(cr, ("Chapter " + std::to_string(page + 1)).c_str());

        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 10);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (int line = 0; line < 44; ++line) {
            std::string text;
            for (int w = 0; w < 12; ++w)
                text += std::string(words[(page * 7 + line * 3 + w * 5) % 15]) + " ";
            // Lines sit 14 points apart from y = 100, so the 44th line is at 702, just above the
            // curve at 720.
            cairo_move_to(cr, 56, 100 + line * 14);
            cairo_show_text(cr, text.c_str());
        }

        // Shapes: a gradient panel, circles, a curve and a dashed frame.
        cairo_pattern_t* gradient = cairo_pattern_create_linear(56, 730, 540, 800);
        cairo_pattern_add_color_stop_rgba(gradient, 0, 0.9, 0.3, 0.2, 0.8);
        cairo_pattern_add_color_stop_rgba(gradient, 1, 0.2, 0.4, 0.9, 0.4);
        cairo_rectangle(cr, 56, 730, 484, 70);
        cairo_set_source(cr, gradient);
        cairo_fill(cr);
        cairo_pattern_destroy(gradient);
        for (int i = 0; i < 8; ++i) {
            // The radius runs from 12 to 24 in steps of 3 and varies by page; page 0, circle 4
            // gives 12 + 4 × 3 = 24.
            cairo_arc(cr, 90 + i * 60, 765, 12 + (i + page) % 5 * 3, 0, 2 * M_PI);
            cairo_set_source_rgba(cr, 0.1 * i, 0.6, 0.3, 0.7);
            cairo_fill(cr);
        }
        cairo_move_to(cr, 56, 720);
        for (int i = 0; i < 6; ++i)
            cairo_rel_curve_to(cr, 20, -40, 60, 40, 80, 0);
        cairo_set_line_width(cr, 2.5);
        cairo_set_source_rgb(cr, 0.3, 0.2, 0.6);
        cairo_stroke(cr);
        const double dash[] = {6, 3};
        cairo_set_dash(cr, dash, 2, 0);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, 40, 40, 515, 772);
        cairo_stroke(cr);
        // Without this reset, the next page's curve would be stroked dashed.
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // The document is written out at finish, so the surface status is checked only after it.
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok ? 0 : 1;
}

// Returns 0 on every return; any failure inside the page export reaches main as an exception,
// which main reports and turns into exit code 1.
int exportPages(const std::string& input, const std::filesystem::path& folder,
                const std::string& ext, int threads) {
    std::filesystem::path target = folder;
    // The folder with the extension appended is the target path passed to the page export.
    target += "." + ext;
    qivo::pdf::pages(input, target, ext, 0.75, {}, threads);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // std::stoi throws on a page or thread count that is not a number, and that exception is
    // caught here too.
    try {
        if (argc == 4 && std::strcmp(argv[1], "make") == 0)
            return make(argv[2], std::stoi(argv[3]));
        if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "export") == 0)
            return exportPages(argv[2], argv[3], argv[4], argc == 6 ? std::stoi(argv[5]) : 0);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    std::cerr << "Usage: pdf_bench make <out.pdf> <pages> | export <in.pdf> <folder> <png|jpg> "
                 "[threads]\n";
    return 2;
}
