// The layout of a Financial report (F9 on the report screen): its
// statement lines on a scrolling line area, its sixteen accumulators, and
// the printed listing of the layout.
//
// Lines are written one by one as the user leaves them, with provisional
// sequence numbers; when the screen is left, every line is numbered 10,
// 11, 12, ... in screen order, all in one record-manager transaction (a
// failure leaves the numbers as they were, never half renumbered). The
// accumulator record is written once, then.
//
// A line's fourth field, its print control, holds "YES" or "NO " on a line
// with an account (print the line or only add it up) and an accumulator,
// or an expression of accumulators, on any other; one field at column 56
// serves both.
#pragma once
#include "lib/dictionary.h"

namespace statements {

// The layout screen over the report's lines; the header's statement line
// counter is raised for each line added (and stored with the renumbering).
// 1, or -1 when the accounts file cannot be opened.
int edit_layout(ReportFiles& files, ReportHeader& header);

}  // namespace statements
