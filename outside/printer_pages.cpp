// Pages of a print job (printer_pages.h).
#include "outside/printer_pages.h"

namespace outside {

namespace {

constexpr char kEscape = 27;
constexpr char kCondensedOn = 15;
constexpr char kCondensedOff = 18;

// True also for a page without lines, which is why nothing is added after a final form feed.
bool blank_page(const PrintedPage& page) {
  for (const std::string& line : page.lines)
    if (line.find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

}  // namespace

std::vector<PrintedPage> printed_pages(std::string_view bytes) {
  std::vector<PrintedPage> pages;
  PrintedPage page;
  std::string line;
  size_t column = 0;
  bool condensed = false;
  // Set once a character is put on the line. It tells an unfinished line from none, so "A\f" and
  // "A\n\f" both give a page of one line.
  bool line_open = false;
  auto end_line = [&] {
    page.lines.push_back(line);
    line.clear();
    column = 0;
    line_open = false;
  };
  auto put = [&](char c) {
    // After a carriage return, new text replaces the old character by character. If a tab went
    // past the end of the line, the gap is filled with spaces first.
    if (column < line.size()) line[column] = c;
    else line.append(column - line.size(), ' ') += c;
    ++column;
    line_open = true;
    if (condensed) page.condensed = true;
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    switch (c) {
      case '\r': column = 0; break;
      case '\n': end_line(); break;
      case '\f':
        if (line_open) end_line();
        pages.push_back(std::move(page));
        page = PrintedPage{};
        break;
      // Column 3 goes to 8, and column 8 goes to 16.
      case '\t': column = (column / 8 + 1) * 8; break;
      case kCondensedOn: condensed = true; break;
      case kCondensedOff: condensed = false; break;
      case kEscape: ++i; break;
      default:
        // The cast matters where char is signed: code page 437 letters from 128 up would otherwise
        // be negative and be dropped.
        if (static_cast<unsigned char>(c) >= 32 && c != 127) put(c);
        break;
    }
  }
  if (line_open) end_line();
  if (!blank_page(page)) pages.push_back(std::move(page));
  return pages;
}

}  // namespace outside
