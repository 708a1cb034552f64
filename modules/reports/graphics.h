// Reports > GraphicS (graphics.cpp): charts of the company's figures, drawn
// by the drawing program plx.
#pragma once
#include <cstdint>
#include <vector>

#include "generated/records.h"

// The menu entry's handler (registry: "graphics"); 27.
int graphics();

namespace reports {

// The account lookup of the report generator's screens (the chart's
// period accounts, the statement lines): the accounts file's key 0, the
// columns number, name, general or detail and type; no adding or
// changing. True when an account was chosen (its record in `chosen`; the
// file stands on it).
bool lookup_account(int accounts_handle, rec::Acct::Bytes& chosen, int top, int left, int height,
                    int width);

}  // namespace reports
