// The record managers of this user that are resident, as seen from
// outside them: their processes (/proc of the same user), the sockets they
// listen on, the data files they hold open, the connections they serve and
// the shells that share them (shell/station.h). rmstop --list shows them,
// so that one a killed shell left behind can be found and stopped.
#pragma once
#include <string>
#include <vector>

struct ResidentRecordManager {
  int pid = 0;
  std::string socket;                    // where it listens ("" when unknown)
  std::vector<std::string> open_files;   // data files it holds open
  int clients = 0;                       // connections it serves
  std::vector<int> shells;               // shells holding a share of it
};

// Every resident record manager of this user, by process number.
std::vector<ResidentRecordManager> resident_record_managers();

// The list as rmstop --list prints it; `station` is the socket of the
// station this terminal uses (marked in the list).
std::string describe_record_managers(const std::vector<ResidentRecordManager>& managers,
                                     const std::string& station);
