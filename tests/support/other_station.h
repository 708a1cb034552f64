// Another work station's record manager on the same files: the built
// `btrieve` started on a socket directory of its own, for tests that need
// a second station (a program of it runs with TLV4RM = tlv4rm()) or a
// station that dies with kill -9.
#pragma once
#include <filesystem>
#include <string>

namespace tlv4test {

class OtherStation {
 public:
  // `directory` receives the socket (made with mode 0700).
  explicit OtherStation(std::filesystem::path directory);
  ~OtherStation();
  OtherStation(const OtherStation&) = delete;
  OtherStation& operator=(const OtherStation&) = delete;

  // Starts the server: true once it answers.
  bool start();
  // The TLV4RM value a program of this station runs with.
  std::string tlv4rm() const { return (directory_ / "").string(); }
  // The server's process (the peer of its socket), or -1.
  int pid() const;
  // SIGKILL to the server started last, and waits until every thread of it
  // is gone.
  void kill_now();
  // Sends Stop (nothing when it does not run).
  void stop();

 private:
  std::filesystem::path directory_;
  int pid_ = -1;   // the server started last
};

}  // namespace tlv4test
