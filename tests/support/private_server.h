// A record manager of a test program's own: the built `btrieve` started on
// a socket directory below a temporary root (mode 0700), TLV4RM pointing at
// it while it runs.
#pragma once
#include <filesystem>
#include <string>

namespace tlv4test {

// Makes root/rm, points TLV4RM at it, takes the real record-manager call
// (no test stand-in) and starts the server. True when it runs.
bool start_private_record_manager(const std::filesystem::path& root);

// Sends Stop to the server started above and puts TLV4RM back as it was.
// Nothing when none runs.
void stop_private_record_manager();

// kill -9 of the server started above (found by its socket's peer): true
// when one answered and was killed; it is gone when this answers.
// start_private_record_manager starts a new one on the same socket
// directory; the files opened before must be opened again.
bool kill_private_record_manager();

// Waits (at most timeout_ms) until no server holds the socket's lock file:
// every thread of a killed server is gone, so that no request it was still
// carrying out changes a file afterwards. True when none holds it.
bool server_gone(const std::string& socket_path, int timeout_ms = 5000);

}  // namespace tlv4test
