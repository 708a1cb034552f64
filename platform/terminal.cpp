#include "platform/terminal.h"

namespace plat {

int terminal_open() { return 2; }
void terminal_close() {}
void terminal_suspend() {}
void terminal_resume() {}
bool terminal_can_show_rows(int rows) { return rows == 25; }
bool terminal_has_colour() { return false; }
bool terminal_has_mouse() { return false; }
void terminal_flush() {}
bool terminal_read_input(int) { return false; }
void terminal_beep() {}

}  // namespace plat
