// plx-print: the chart of a drawing block as a PDF or a PNG, through
// cairo. plx starts it for a chart that goes to a printer (plx itself is
// linked statically, for a quick start on the terminal, and so has no
// cairo).
//
//   plx-print FILE ADDRESS     FILE ends in .pdf or .png; it is replaced
//
// The page is US Letter (the PNG 1650x1275 pixels, 150 to the inch), upright
// or across as the chart's orientation says; a large chart fills the page
// within its margins, a small one takes the upper part of it at 60%.
// Exit codes: 0 written; 1 the block was refused; 2 the file could not be
// written; 64 wrong arguments.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "outside/chart.h"
#include "outside/chart_scene.h"
#include "outside/chart_vector.h"
#include "outside/plx_output.h"
#include "platform/process.h"
#include "platform/shmem.h"

namespace {

constexpr double kLetterShort = 612, kLetterLong = 792;   // points
constexpr double kPixelsPerPoint = 150.0 / 72;
constexpr double kMargin = 36;
constexpr double kSmallShare = 0.6;

int fail(const std::string& text, int code) {
  std::fprintf(stderr, "plx-print: %s\n", text.c_str());
  return code;
}

void set_colour(cairo_t* cr, int ink) {
  plx::Rgb c = plx::page_colour(ink);
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

void path_of(cairo_t* cr, const std::vector<plx::Pt>& p, bool close) {
  cairo_new_path(cr);
  for (size_t k = 0; k < p.size(); ++k) {
    if (k == 0) cairo_move_to(cr, p[k].x, p[k].y);
    else cairo_line_to(cr, p[k].x, p[k].y);
  }
  if (close) cairo_close_path(cr);
}

void draw(cairo_t* cr, const plx::Scene& scene, const plx::Frame& frame) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const plx::Shape& s : scene.shapes) {
    switch (s.kind) {
      case plx::Shape::Kind::kRect:
        if (s.points.size() != 2) break;
        set_colour(cr, s.ink);
        cairo_rectangle(cr, std::min(s.points[0].x, s.points[1].x), std::min(s.points[0].y, s.points[1].y),
                        std::abs(s.points[0].x - s.points[1].x), std::abs(s.points[0].y - s.points[1].y));
        cairo_fill(cr);
        break;
      case plx::Shape::Kind::kPolygon:
        set_colour(cr, s.ink);
        path_of(cr, s.points, true);
        cairo_fill(cr);
        break;
      case plx::Shape::Kind::kLine:
        set_colour(cr, s.ink);
        cairo_set_line_width(cr, plx::line_width(frame, s.ink));
        path_of(cr, s.points, false);
        cairo_stroke(cr);
        break;
      case plx::Shape::Kind::kMarker: {
        bool filled = true;
        path_of(cr, plx::marker_outline(frame, s, filled), true);
        if (filled) {
          set_colour(cr, s.ink);
          cairo_fill(cr);
        } else {
          cairo_set_source_rgb(cr, 1, 1, 1);
          cairo_fill_preserve(cr);
          set_colour(cr, s.ink);
          cairo_set_line_width(cr, plx::line_width(frame, s.ink) * 0.6);
          cairo_stroke(cr);
        }
        break;
      }
      case plx::Shape::Kind::kText: {
        cairo_select_font_face(cr, "DejaVu Sans Mono", s.style == 4 ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                               s.style == 2 || s.style == 3 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, plx::text_size(frame, s.style));
        cairo_text_extents_t e;
        cairo_text_extents(cr, s.text.c_str(), &e);
        double x = s.points[0].x;
        if (s.align == 0) x -= e.x_advance / 2;
        else if (s.align > 0) x -= e.x_advance;
        set_colour(cr, s.ink);
        cairo_move_to(cr, x, plx::baseline(frame, s.points[0].y, s.style));
        cairo_show_text(cr, s.text.c_str());
        break;
      }
    }
  }
}

cairo_status_t to_file(void* closure, const unsigned char* data, unsigned int length) {
  return std::fwrite(data, 1, length, static_cast<FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                             : CAIRO_STATUS_WRITE_ERROR;
}

// The chart drawn on a page of width x height (in the surface's units).
void draw_page(cairo_t* cr, const plx::Chart& chart, double width, double height, double margin) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  double share = chart.large ? 1 : kSmallShare;
  double w = (width - 2 * margin) * share, h = (height - 2 * margin) * share;
  plx::Frame frame = plx::page_frame(w, h);
  cairo_save(cr);
  cairo_translate(cr, margin + (width - 2 * margin - w) / 2, margin);
  draw(cr, plx::lay_out_chart(chart, frame), frame);
  cairo_restore(cr);
}

}  // namespace

int main(int argc, char** argv) {
  plat::end_with_parent();
  plx::Format format;
  if (argc != 3 || !plx::format_of(argv[1], format) || format == plx::Format::kSvg) {
    std::fprintf(stderr, "usage: plx-print FILE.pdf|FILE.png ADDRESS\n");
    return 64;
  }
  const std::string target = argv[1];
  uint32_t address = 0;
  plat::SharedBlock shared;
  if (plat::parse_far_address_text(argv[2], address) != 0 || shared.map_read_only(address) != 0)
    return fail("there is no drawing block at " + std::string(argv[2]), 1);
  std::vector<uint8_t> block(shared.data(), shared.data() + std::min(shared.size(), drawing_block::kSize));
  shared.release();
  plx::Chart chart;
  plx::BlockCheck check = plx::read_chart_block(block, chart);
  if (!check.ok()) return fail("block refused: " + plx::describe(check), 1);

  double width = chart.landscape ? kLetterLong : kLetterShort;
  double height = chart.landscape ? kLetterShort : kLetterLong;
  const std::string temporary = target + ".part" + std::to_string(::getpid());
  bool written = false;
  if (format == plx::Format::kPdf) {
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return fail("cannot write " + target, 2);
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(to_file, file, width, height);
    cairo_t* cr = cairo_create(surface);
    draw_page(cr, chart, width, height, kMargin);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    written = std::fclose(file) == 0 && written;
  } else {
    int pw = int(width * kPixelsPerPoint), ph = int(height * kPixelsPerPoint);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph);
    cairo_t* cr = cairo_create(surface);
    draw_page(cr, chart, pw, ph, kMargin * kPixelsPerPoint);
    cairo_destroy(cr);
    written = cairo_surface_write_to_png(surface, temporary.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
  }
  // The font caches go too, so that a leak checker sees only real leaks.
  cairo_debug_reset_static_data();
  FcFini();
  if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    return fail("cannot write " + target, 2);
  }
  return 0;
}
