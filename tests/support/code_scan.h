// Scanning the program code for numbers written in it (help topics,
// resource numbers) so that tests can check each against its source data.
#pragma once

#include <functional>
#include <regex>
#include <string>

// Calls `visit` for every match of `pattern` on every line of the .cpp and
// .h files under lib/, shell/, modules/, outside/ and install/ of the
// repository, with the place ("lib/help.cpp:12") and the match. Returns the
// number of matches.
int scan_code(const std::regex& pattern,
              const std::function<void(const std::string& place, const std::smatch& match)>& visit);
