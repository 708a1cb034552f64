// The Field List: a pick list of a table's field list (lib/dictionary.h)
// shown three entries to a row in a window of its own, each entry its list
// number (right-aligned in three places) and display name. The report
// screen keeps it on the screen below its fields; the graphics' series
// lists are the same component.
//
// Up and Down move a row (scrolling at the edges), Left and Right move a
// cell and wrap within the row, typed characters search the names as
// they are typed (letter case ignored), Enter or F10 take the current
// entry, Escape gives nothing, a click picks the entry under the pointer.
// Taking an empty cell beyond the last entry gives message 905; with the
// numeric-only switch, a character or text field gives message 906.
#pragma once
#include <span>
#include <string>

#include "lib/dictionary.h"

struct Window;

namespace reports {

class FieldPickList {
 public:
  static constexpr int kPerRow = 3;
  static constexpr int kCellWidth = 24;

  // Shows the list in a frame of its own at rows top..bottom of the host
  // window (window rows, the frame included), centred in it. The host
  // owns the cells: the list lives as long as the host's window.
  void attach(Window& host, int top, int bottom, std::string_view title);
  bool is_open() const { return host_ != nullptr; }
  // The list it shows (from its first entry); drawn at once.
  void set_fields(std::span<const FieldEntry> fields, int count);
  // Runs the keyboard in the list: the index of the entry taken, or -1.
  int pick(bool numeric_only);
  // The entry under a mouse position (screen row and column), or -1.
  int entry_at(int row, int column) const;

 private:
  void draw();
  void draw_frame();
  int rows() const { return bottom_ - top_ - 1; }
  int take(int index, bool numeric_only) const;

  Window* host_ = nullptr;
  int top_ = 0, bottom_ = 0, left_ = 0;   // the frame, in the host's rows and columns
  std::string title_;
  std::span<const FieldEntry> fields_;
  int count_ = 0;
  int current_ = 0;
  int top_row_ = 0;   // the first row of entries shown
  std::string search_;
};

}  // namespace reports
