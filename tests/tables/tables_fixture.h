// The company of the tables' screen tests (tests/support/master_company.h)
// and what they share: reading and writing the General file's records and
// the records of the small files, and the keys of the screens.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/general.h"
#include "lib/recmgr.h"
#include "platform/keys_bios.h"
#include "tests/support/master_company.h"
#include "tests/support/two_stations.h"

namespace tablestest {

namespace key = plat::key;

class Tables : public mastertest::Company {
 protected:
  // A General-file record of the kind.
  template <size_t N>
  std::array<uint8_t, N> setting(const char* kind) {
    std::array<uint8_t, N> r{};
    EXPECT_EQ(get_setting_record(kind, r.data(), int(N)), 0) << kind;
    return r;
  }
  template <size_t N>
  void put_setting(const char* kind, std::array<uint8_t, N>& r) {
    std::array<uint8_t, N> old{};
    ASSERT_EQ(get_setting_record(kind, old.data(), int(N)), 0) << kind;
    ASSERT_EQ(write_setting_record(kind, r.data(), int(N)), 0) << kind;
  }
  InterfaceRecord interface_record() { return setting<kInterfaceLength>(kKindInterface); }
  PeriodsRecord periods() { return setting<kPeriodsLength>(kKindPeriods); }

  // Inserts a record into a small file (its key 0 at offset 0).
  template <size_t N>
  static void insert(int file_number, std::array<uint8_t, N>& r) {
    RecordFile f;
    ASSERT_EQ(f.open(file_number, int(N)), 0);
    uint8_t k[kKeyBufferLength] = {};
    ASSERT_EQ(f.write(kOpInsert, r, k), 0);
  }
  // Every record of a small file, in key order.
  template <size_t N>
  static std::vector<std::array<uint8_t, N>> all(int file_number) {
    std::vector<std::array<uint8_t, N>> out;
    RecordFile f;
    EXPECT_EQ(f.open(file_number, int(N)), 0);
    std::array<uint8_t, N> r{};
    uint8_t k[kKeyBufferLength] = {};
    for (int op = kOpGetFirst; f.read(op, r, k) == 0; op = kOpGetNext) out.push_back(r);
    return out;
  }
  // The record whose code (key 0, blank-padded to width - 1) is `code`.
  template <size_t N>
  static bool find(int file_number, std::string_view code, int width, std::array<uint8_t, N>& r) {
    RecordFile f;
    if (f.open(file_number, int(N)) != 0) return false;
    uint8_t k[kKeyBufferLength] = {};
    std::memset(k, ' ', size_t(width - 1));
    std::memcpy(k, code.data(), code.size());
    return f.read(kOpGetEqual, r, k) == 0;
  }
  static void clear_field() { keys({key::kCtrlBackspace}); }
  static void enters(int n) {
    for (int i = 0; i < n; ++i) keys({key::kEnter});
  }
};

// A second work station on the same company: `work` runs there once, the
// first time the screen waits with `trigger` shown.
class TwoStations : public mastertest::WithSecondStation<Tables> {
 protected:
  // As the other station: document counter j goes up by one, the way a
  // transaction module takes its next number. 0, or the failing step.
  int advance_counter(int j) {
    if (start_other() != 0) return 10;
    InterfaceRecord r{};
    RecordFile general;
    if (general.open(kFileGnrl, kInterfaceLength) != 0) return 11;
    uint8_t k[kGeneralKeyLength] = {};
    std::memcpy(k, kKindInterface, 15);
    if (general.read(kOpGetEqual + kBiasSingleNoWait, r, k) != 0) return 12;
    set_interface_counter(r, j, interface_counter(r, j) + 1);
    return general.write(kOpUpdate, r, k) == 0 ? 0 : 13;
  }
};

}  // namespace tablestest
