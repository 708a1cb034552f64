// What a printer makes of the bytes it is sent: pages of lines. Used by
// tlv4-pdf, which takes printer output on its input and writes a PDF.
//
// The codes it knows: carriage return and line feed, the form feed (a new
// page), the tab (to the next multiple of 8), 15 (condensed print on) and
// 18 (condensed print off), 26 (the end of a print job: ignored), and the
// escape sequences of two bytes (ESC and one more), which are skipped.
// Every other control code is dropped. Text is code page 437.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace outside {

struct PrintedPage {
  std::vector<std::string> lines;   // code page 437, without line ends
  bool condensed = false;           // condensed print was on at any point of the page
};

// The pages of a print job. A form feed ends a page; what follows the last
// form feed is a page when it holds anything but blank lines. Over-long
// lines are kept (the renderer cuts what does not fit the sheet).
std::vector<PrintedPage> printed_pages(std::string_view bytes);

}  // namespace outside
