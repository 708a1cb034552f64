// A second work station on the same files: a record manager of its own
// (another btrieve, on its own socket below the test's root) and a way to
// run code as that station, in a child process whose library talks to it.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace tlv4test {

class SecondStation {
 public:
  SecondStation() = default;
  ~SecondStation() { stop(); }
  SecondStation(const SecondStation&) = delete;
  SecondStation& operator=(const SecondStation&) = delete;

  // Starts the server on root/station2: true when it answers.
  bool start(const std::filesystem::path& root);
  void stop();
  // Runs `work` in a child process whose record-manager calls go to this
  // station's server (the library starts with no file open there). The
  // child's answer (its exit code), -1 when it did not end normally.
  int run(const std::function<int()>& work);

 private:
  std::string socket_;
};

}  // namespace tlv4test
