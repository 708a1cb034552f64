// Test data of version 3: a company as the previous major version kept it
// (plain key and data files of family "tlv" or "tl3", the settings file,
// report files), made from a model that tests compare the converted
// company with. The record layouts are written out here on their own,
// from the description of the old files, apart from the converter's
// readers (modules/files/version3.h); hand-written fixture bytes in the
// tests pin both.
//
// small_company(): a few records of every kind, texts at their full width,
// dates of both centuries and posted entries; large_company(): at least
// 50,000 records across the files. Every fifth key entry written is a dead
// one (not "1") or blank, which the converter must skip.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace v3gen {

enum class Family { kTlv, kTl3 };

struct Account {
  std::string number, name;
  char type = 'A';
  int level = 1;
  char gen_det = 'D';
  std::string general;
  double balance = 0, change = 0, last_year_begin = 0, last_year = 0;
};
struct Party {
  std::string number, name, address1, address2, city, state, postal, area, phone;
  std::string message_line, code, department;
  float terms_percent = 0;
  int16_t discount_days = 0, due_days = 0;
  bool balance_forward = false;
  double credit_limit = 0, balance = 0;
  int32_t date1 = 0, date2 = 0;   // YYMMDD
  float rate = 0, tax_rate = 0;
  std::array<int16_t, 4> counts{};
  std::array<double, 4> row3{}, row4{};
  std::string area2, phone2, code20;   // "tl3"
};
struct Product {
  std::string number;
  bool service = false;
  std::string description, code1, department, code2, vendor;
  int16_t pack_size = 1;
  double amount21 = 0;
  char flag = 'Y';
  int32_t date1 = 0, date2 = 0;
  int32_t number9 = 0, number10 = 0;
  double amount17 = 0, amount28 = 0, amount29 = 0, on_hand = 0;
  std::array<double, 3> stock{};
  std::array<std::array<double, 4>, 5> history{};
};
struct OpenItem {
  std::string owner;
  uint8_t type_code = 1;
  char origin = 'N';
  std::string document, text;
  int32_t document_date = 0, date = 0, due_date = 0;
  double amount = 0, discount = 0, taken = 0;
};
struct LedgerLine {
  std::string source, number;   // 2 and 4 characters
  int32_t date = 0;             // YYMMDD, negative when posted
  std::string account, description;
  char side = 'D';
  double amount = 0;
};
struct PurchaseLine {
  std::string order, line;      // 6 and 2 characters
  std::string vendor, item, description, code, note;
  int32_t order_date = 0, due_date = 0;
  double ordered = 0, received = 0, unit_cost = 0;
  float terms_percent = 0;
  int16_t discount_days = 0, due_days = 0;
};
struct Code {
  std::string description, account;
};
struct Settings {
  std::array<std::string, 4> company;
  std::array<std::string, 15> accounts;
  std::string costing;
  uint8_t department_mode = 'N';
  std::array<int32_t, 6> counters{};
  std::array<std::string, 5> passwords;
  std::array<std::string, 10> statements;   // 40 characters each
  std::array<std::array<int16_t, 7>, 2> aging{};
  std::array<std::string, 40> messages;
  std::vector<Code> purchase_codes, billing_codes;   // 20 or 40 each
};
struct Report {
  std::string file;   // "SALES.REP"
  bool financial = false;
  int table = 0;
  int print_mode = 1;
  std::array<std::string, 4> heading;
  struct Column { int field = 0; std::string title; };
  std::vector<Column> columns;
  struct Line {
    std::string account, description;
    char style = ' ';
    int spacing = 0;
    bool printed = true;
  };
  std::vector<Line> lines;
};

struct Company {
  Family family = Family::kTlv;
  std::vector<Account> accounts;
  std::vector<Party> customers, vendors;
  std::vector<Product> products;
  std::vector<OpenItem> receivables, payables;
  std::vector<LedgerLine> ledger;
  std::vector<PurchaseLine> purchases;
  Settings settings;
  std::vector<Report> reports;
  // Records of the files 05, 07, 09 and 11, which must hold no live one.
  bool live_unposted_entry = false;
  int record_count() const;
};

// Ledger dates fall in `year` from its third month on.
Company small_company(Family family, int year = 2026);
Company large_company(Family family, int year = 2026);

// Writes every file of the company into a host directory (made when
// missing): false when a file cannot be written.
bool write_company(const Company& company, const std::string& directory);

}  // namespace v3gen
