// tlv4-pdf: a printer that writes PDF files. It takes a print job on its
// standard input (what a report sends to a printer port: text, form feeds,
// the printer codes of outside/printer_pages.h) and writes one PDF with a
// monospaced font, one page per form feed.
//
//   tlv4-pdf DIRECTORY     a new file report-YYYYMMDD-HHMMSS.pdf there
//                          (-2, -3, ... when that name is taken)
//   tlv4-pdf FILE.pdf      that file (replaced)
//
// A port prints to PDF with, for example, TLV4LPT2='tlv4-pdf /home/me/reports'
// (printer programs start without a shell: write the directory out in full).
// The PDF is written beside its target under a temporary name and renamed
// when complete. Exit code 0, or 1 with a message on standard error.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

#include "outside/printer_pages.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace {

namespace fs = std::filesystem;

// US Letter, 66 lines a page.
constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;
constexpr double kMargin = 36;
constexpr double kTop = 24;
constexpr int kLinesPerPage = 66;
constexpr double kNormalSize = 10.0;     // 80 columns fit
constexpr double kCondensedSize = 6.2;   // 132 columns fit

std::string utf8_of(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437) plat::append_utf8(out, plat::cp437_to_unicode(c));
  return out;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "tlv4-pdf: %s\n", message.c_str());
  return 1;
}

std::string target_path(const std::string& argument) {
  fs::path p(argument);
  std::error_code ec;
  if (!fs::is_directory(p, ec)) return argument;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "report-%Y%m%d-%H%M%S", &local);
  for (int n = 1;; ++n) {
    fs::path candidate = p / (std::string(stamp) + (n > 1 ? "-" + std::to_string(n) : "") + ".pdf");
    if (!fs::exists(candidate, ec)) return candidate.string();
  }
}

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  return std::fwrite(data, 1, length, static_cast<FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                             : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tlv4-pdf DIRECTORY | FILE.pdf  (the print job on standard input)\n");
    return 2;
  }
  std::string job((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::vector<outside::PrintedPage> pages = outside::printed_pages(job);
  if (pages.empty()) return 0;   // nothing was printed

  const std::string target = target_path(argv[1]);
  const std::string temporary = target + ".part" + std::to_string(::getpid());
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return fail("cannot write " + target);
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_to_file, file, kPageWidth, kPageHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  const double line_height = (kPageHeight - 2 * kTop) / kLinesPerPage;
  for (const outside::PrintedPage& page : pages) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, page.condensed ? kCondensedSize : kNormalSize);
    double y = kTop + line_height * 0.8;
    for (const std::string& line : page.lines) {
      if (line.find_first_not_of(' ') != std::string::npos) {
        cairo_move_to(cr, page.condensed ? kMargin / 2 : kMargin, y);
        cairo_show_text(cr, utf8_of(line).c_str());
      }
      y += line_height;
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  // The font caches go too, so that a leak checker sees only real leaks.
  cairo_debug_reset_static_data();
  FcFini();
  bool written = std::fclose(file) == 0 && status == CAIRO_STATUS_SUCCESS;
  std::error_code ec;
  if (!written) {
    fs::remove(temporary, ec);
    return fail("cannot write " + target);
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return fail("cannot write " + target);
  }
  return 0;
}
