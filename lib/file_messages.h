// Record-manager statuses shown to the user: the status messages (resources
// 471 on), the box that names a file in use, and the file list that shows
// why it could not be opened. The record-manager layer (lib/recmgr.h)
// shows nothing; a screen turns its statuses into messages here.
#pragma once

#include "lib/recmgr.h"

// The status's message (file_status_message, lib/recmgr.h).
int show_file_status(int status, int unused = 0);
// The box that names a file in use (statuses 85 and 94 on opening).
void show_file_in_use(int file_number, int open_flags);
// open_file_list (lib/recmgr.h), showing the failure: the file-in-use box
// for 85 and 94, the status message otherwise.
int open_files(int* handles, int& status, const int* list);
