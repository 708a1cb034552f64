// The F4 window: the working date typed anew. The F4 entry of every key
// table answers with it (lib/keys.cpp).
#include "lib/dates.h"
#include "lib/format.h"
#include "lib/keys.h"
#include "lib/resource.h"
#include "lib/screen.h"

int change_working_date() {
    constexpr int kHandled = 29000;   // forms engine: handled, stay on the field
    int saved_row = 0, saved_column = 0;
    get_cursor_position(saved_row, saved_column);
    ScopedWindow window;
    if (window.open(3, 5, 22, 8, 50) != 0) return kHandled;
    write_in_window(*window, "Enter New Date ", 1, 2, window->interior_attr);
    show_window(*window);

    char buffer[16];
    copy_text(buffer, date_text(g_working_date));
    set_cursor_position(6, 41);
    save_edit_state();
    for (int continue_flag = 0;; continue_flag = 1) {
        int key = edit_field(buffer, "nn/nn/nn", nullptr, continue_flag, 0);
        // Esc, a right click and Alt keys store nothing: leave unchanged.
        if (key == kKeyEsc || (key != kKeyMouse && (key & kKeyAlt))) break;
        if (set_working_date(parse_date(buffer))) break;
        show_message(Res(614));
    }
    restore_edit_state();
    cursor_shape(kCursorNormal);
    window.close();   // before the cursor goes back where it was
    set_cursor_position(saved_row, saved_column);
    return kHandled;
}
