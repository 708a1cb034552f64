// The Field List (field_pick.h).
#include "modules/reports/field_pick.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "lib/format.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "platform/video.h"

namespace reports {

namespace {

// The layout is three places for the number, a blank and 19 for the name, 23 characters in all. A
// shorter name is padded and a longer one cut. A four-digit number still fits, since the buffer
// holds 24 and the terminator.
std::string entry_text(const FieldEntry& e) {
  char line[FieldPickList::kCellWidth + 1];
  std::snprintf(line, sizeof line, "%3d %-19.19s", e.iListNumber,
                trim(std::string_view(e.caName, strnlen(e.caName, sizeof e.caName)), 3).c_str());
  return line;
}

// Swaps the two halves of the attribute byte, so 0x17 becomes 0x71.
uint8_t inverse_of(uint8_t attribute) {
  return static_cast<uint8_t>(((attribute & 0x0F) << 4) | ((attribute >> 4) & 0x0F));
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

void FieldPickList::attach(Window& host, int top, int bottom, std::string_view title) {
  host_ = &host;
  top_ = top;
  // At least one row of entries stays between the frame lines, so rows() is never below 1.
  bottom_ = std::max(bottom, top + 2);
  const int width = kPerRow * kCellWidth + 2;
  // The frame is 74 columns wide. A host 80 columns wide gives left_ = 3, and a narrow one gives
  // 1.
  left_ = std::max(1, (host.right - host.left + 1 - width) / 2);
  title_ = title;
  draw_frame();
  draw();
}

void FieldPickList::set_fields(std::span<const FieldEntry> fields, int count) {
  // Only a view is kept, so the caller's entries must outlive their use here. Before attach() the
  // final draw() does nothing.
  fields_ = fields;
  count_ = std::clamp(count, 0, static_cast<int>(fields.size()));
  current_ = 0;
  top_row_ = 0;
  search_.clear();
  draw();
}

void FieldPickList::draw_frame() {
  const uint8_t a = host_->interior_attr;
  const int width = kPerRow * kCellWidth + 2;
  std::string rule(width - 2, '\xC4');
  // The title replaces the middle of the 72-character rule: one of 10 characters starts at offset
  // 31. A title of 68 or more is left out.
  if (title_.size() + 4 < rule.size()) rule.replace((rule.size() - title_.size()) / 2, title_.size(), title_);
  write_in_window(*host_, "\xDA" + rule + "\xBF", top_, left_, a);
  for (int r = top_ + 1; r < bottom_; ++r) {
    write_in_window(*host_, "\xB3", r, left_, a);
    write_in_window(*host_, "\xB3", r, left_ + width - 1, a);
  }
  write_in_window(*host_, "\xC0" + std::string(width - 2, '\xC4') + "\xD9", bottom_, left_, a);
}

void FieldPickList::draw() {
  if (!host_) return;
  const int shown = rows();
  const uint8_t normal = host_->interior_attr, bar = inverse_of(normal);
  for (int r = 0; r < shown; ++r) {
    for (int c = 0; c < kPerRow; ++c) {
      // Entries run across, then down: with top_row_ 2, row 1 and column 2 show index 11. Cells
      // past the last entry are written as blanks, which wipes what scrolling left there, and can
      // still carry the bar.
      int index = (top_row_ + r) * kPerRow + c;
      std::string text = index < count_ ? entry_text(fields_[index]) : std::string(kCellWidth, ' ');
      text.resize(kCellWidth, ' ');
      write_in_window(*host_, text, top_ + 1 + r, left_ + 1 + c * kCellWidth, index == current_ ? bar : normal);
    }
  }
  // Arrows in the right frame when there are entries above or below.
  int total_rows = (count_ + kPerRow - 1) / kPerRow;
  const int right = left_ + kPerRow * kCellWidth + 1;
  write_in_window(*host_, top_row_ > 0 ? "\x18" : "\xB3", top_ + 1, right, normal);
  write_in_window(*host_, top_row_ + shown < total_rows ? "\x19" : "\xB3", bottom_ - 1, right, normal);
}

int FieldPickList::entry_at(int row, int column) const {
  if (!host_) return -1;
  int r = row - host_->top - top_ - 1;
  int c = (column - host_->left - left_ - 1) / kCellWidth;
  // The column difference is tested before division, because -5 / 24 is 0 in C++ and would pass
  // for the first cell.
  if (r < 0 || r >= rows() || column - host_->left - left_ - 1 < 0 || c >= kPerRow) return -1;
  int index = (top_row_ + r) * kPerRow + c;
  // Rounds up to whole rows: 7 entries give 9 cells, so a click on blank cell 7 or 8 returns its
  // index and take() answers with the message.
  int cells = (count_ + kPerRow - 1) / kPerRow * kPerRow;
  return index < cells ? index : -1;
}

// Returns 0 when the entry may be taken, otherwise the message to show. The range test comes first
// because it guards the access to fields_.
int FieldPickList::take(int index, bool numeric_only) const {
  if (index < 0 || index >= count_) return Res(905);
  if (numeric_only && !format_is_numeric(fields_[index].caFormat)) return Res(906);
  return 0;
}

// Starts at the entry left current by the previous call. current_ may rest on a blank cell of the
// last row, so take() has to check it before it is returned.
int FieldPickList::pick(bool numeric_only) {
  if (!host_) return -1;
  search_.clear();
  const int total_rows = std::max(1, (count_ + kPerRow - 1) / kPerRow);
  for (;;) {
    int shown = rows();
    int row = current_ / kPerRow;
    // Scrolls just far enough to show the current row: with 5 rows shown from row 0, moving to row
    // 5 makes top_row_ 1.
    if (row < top_row_) top_row_ = row;
    if (row >= top_row_ + shown) top_row_ = row - shown + 1;
    draw();
    place_cursor(*host_, top_ + 1 + row - top_row_, left_ + 1 + current_ % kPerRow * kCellWidth);
    int key = get_key();
    int column = current_ % kPerRow;
    bool take_now = false;
    switch (key) {
      case kKeyUp: if (row > 0) current_ -= kPerRow; break;
      case kKeyDown: if (row + 1 < total_rows) current_ += kPerRow; break;
      // Paging keeps the column and stops at the first or last row.
      case kKeyPgUp: current_ = std::max(column, current_ - shown * kPerRow); break;
      case kKeyPgDn: current_ = std::min((total_rows - 1) * kPerRow + column, current_ + shown * kPerRow); break;
      // Adding kPerRow before the remainder keeps it from going negative: column 0 wraps to 2.
      case kKeyLeft: current_ = row * kPerRow + (column + kPerRow - 1) % kPerRow; break;
      case kKeyRight: current_ = row * kPerRow + (column + 1) % kPerRow; break;
      case kKeyHome: case kKeyCtrlHome: current_ = 0; break;
      case kKeyEnd: case kKeyCtrlEnd: current_ = std::max(0, count_ - 1); break;
      case kKeyEnter: case kKeyF10: take_now = true; break;
      case kKeyEsc: return -1;
      case kKeyBackspace: if (!search_.empty()) search_.pop_back(); break;
      case kKeyMouse: {
        if (g_mouse.buttons == kButtonRight || g_mouse.buttons == kButtonRightDouble) return -1;
        int at = entry_at(g_mouse.row, g_mouse.column);
        if (at < 0) break;
        current_ = at;
        take_now = true;
        break;
      }
      default:
        if (key >= 32 && key < 127) {
          // The character is added first and taken back if no name matches, so search_ stays empty
          // or the beginning of some name. Each search runs from the first entry. Cursor keys
          // leave search_ as it is, so later typing extends the same text.
          search_ += static_cast<char>(key);
          auto found = std::find_if(fields_.begin(), fields_.begin() + count_, [&](const FieldEntry& e) {
            return starts_with_ignoring_case(trim(e.caName, 3), search_);
          });
          if (found == fields_.begin() + count_) {
            search_.pop_back();
            plat::beep();
          } else {
            current_ = static_cast<int>(found - fields_.begin());
          }
        } else {
          plat::beep();
        }
        break;
    }
    if (!take_now) continue;
    // A refused entry leaves the list running, with its position and search text unchanged.
    if (int message = take(current_, numeric_only); message != 0) {
      show_message(message);
      continue;
    }
    return current_;
  }
}

}  // namespace reports
