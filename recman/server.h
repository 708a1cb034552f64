// The resident server: listens on the station's socket and carries out
// each client's requests with the engine, one request at a time.
#pragma once
#include <string>

#include "recman/engine.h"

namespace rm {

// Serves until Stop (or SIGTERM, SIGINT, SIGHUP). Writes one byte to
// ready_fd (when >= 0) once it listens. Returns the process exit code
// when it cannot start (socket in use by a live server, bind failure).
int run_server(const std::string& socket_path, EngineLimits limits, int ready_fd);

}  // namespace rm
