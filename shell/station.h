// The work station's record manager is shared by every shell of the
// station (the same TLV4RM, or the same terminal): it belongs to the
// station, not to the shell that loaded it. Each shell holds a shared lock
// on the file "<socket>.users" beside the record manager's socket for its
// whole run; the shell that ends last, and only that one, stops the record
// manager. A shell that is killed outright lets go of its lock with its
// process, so the next shell to end can be the last.
#pragma once

// Takes this shell's share of the station (waits while the last shell of
// the station is stopping its record manager). False when the station has
// no socket directory of its own: the shell then stops the record manager
// at its end as if it were the only one.
bool join_station();

// Notes the resident record manager's process (from its connection), so
// that a shell ended by a signal can stop it too.
void note_station_server();

// At the shell end: true when no other shell holds a share; the others are
// then kept out (they wait in join_station) until leave_station, so that
// none finds a record manager that is being stopped.
bool last_to_leave_station();
// Gives this shell's share up.
void leave_station();

// For the shell's signal handling (async-signal-safe): when this shell is
// the last, sends the noted record manager SIGTERM, which ends it as Stop
// does; only while that process still answers on the socket, never to a
// process that has taken the number of a server killed outright.
void stop_station_server_from_signal();
