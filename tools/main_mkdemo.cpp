// mkdemo: fills a company with demonstration data, so that a new user can
// try the reports at once and the benchmarks have data to read.
//
//   mkdemo [--count N] [--seed S] [--replace] [--no-open-items] [--customers-only] [--definition FILE] COMPANY
//
// COMPANY is the company directory (a DOS path such as C:\FILES, or a host
// path). The chart of accounts (a realistic one of some sixty accounts,
// with balances, periods, last year and budget), N customers, N vendors and
// N products (default 300) and two open items per customer and vendor are
// written through the record manager's engine in this process (run it
// while nobody works in the company). The same seed always gives the same
// data. A master file that already holds records is left alone unless
// --replace is given, which empties it first. --customers-only writes the
// accounts and the customers alone (the benchmarks' large files).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "generated/records.h"
#include "lib/format.h"
#include "lib/recmgr.h"
#include "platform/dosfs.h"
#include "recman/engine.h"

namespace {

// ---- A small deterministic generator -------------------------------------------

class Random {
 public:
  // The added 1 gives seed 0 a state that is not zero.
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // This is the SplitMix64 generator: the state moves on by a fixed odd step and the result is a
  // scrambled copy of it. Unsigned arithmetic wraps, which the method relies on. All the data
  // comes from one such sequence, so an added or removed draw changes everything written after it.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. For n of 0 or less it returns 0 without drawing, so the sequence does not
  // move.
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }
  // Draws a fraction from 0 to 0.999999 and cuts the result to whole cents towards zero: from 0 to
  // 10 with 0.123456 gives 1.23456, which is stored as 1.23.
  double amount(double low, double high) {
    double cents = static_cast<double>(next() % 1000000) / 1000000.0;
    return static_cast<int64_t>((low + (high - low) * cents) * 100) / 100.0;
  }
  // The table's length comes from its type, so entries can be added without touching a count;
  // doing so changes which entry a given seed picks.
  template <typename T, size_t N>
  const T& pick(const T (&items)[N]) { return items[below(static_cast<int>(N))]; }

 private:
  uint64_t state_;
};

const char* const kFirstNames[] = {"Anna", "Ben", "Clara", "David", "Eva", "Frank", "Grace", "Hugo",
                                   "Iris", "Jack", "Karen", "Leo", "Maria", "Nils", "Olga", "Paul",
                                   "Rosa", "Sam", "Tina", "Victor", "Wendy", "Yusuf", "Zoe", "Omar"};
const char* const kLastNames[] = {"Adams", "Baker", "Carter", "Dalton", "Evans", "Fischer", "Garcia",
                                  "Hughes", "Ibsen", "Jensen", "Keller", "Lopez", "Meyer", "Novak",
                                  "Olsen", "Price", "Quinn", "Reyes", "Schmidt", "Turner", "Ueda",
                                  "Vogel", "Walsh", "Young"};
const char* const kTrades[] = {"Bakery", "Hardware", "Printing", "Garden Supply", "Electric",
                               "Plumbing", "Books", "Cafe", "Tailors", "Motors", "Optics",
                               "Pharmacy", "Florist", "Joinery", "Stationers", "Foods"};
const char* const kForms[] = {"Ltd.", "Inc.", "& Sons", "Co.", "Group", "Partners"};
const char* const kStreets[] = {"High Street", "Mill Lane", "Church Road", "Station Road",
                                "Park Avenue", "Market Square", "Bridge Street", "Oak Drive",
                                "King Street", "River Walk"};
// City, state and zip are picked as one row, so an address does not mix the parts of different
// places.
struct Place {
  const char* city;
  const char* state;
  const char* zip;
};
const Place kPlaces[] = {{"Springfield", "IL", "62701"}, {"Portland", "OR", "97201"},
                         {"Madison", "WI", "53703"},     {"Austin", "TX", "78701"},
                         {"Boise", "ID", "83702"},       {"Albany", "NY", "12207"},
                         {"Denver", "CO", "80202"},      {"Salem", "MA", "01970"},
                         {"Dayton", "OH", "45402"},      {"Tucson", "AZ", "85701"},
                         {"Reno", "NV", "89501"},        {"Helena", "MT", "59601"}};
const char* const kProducts[] = {"Paper A4 ream", "Stapler", "Desk lamp", "Office chair",
                                 "Printer toner", "Envelopes C5", "Ballpoint pens", "Folder set",
                                 "Whiteboard", "Notebook", "Calculator", "Label roll",
                                 "Filing cabinet", "Scissors", "Tape dispenser", "Monitor stand",
                                 "Keyboard", "Mouse pad", "Cable ties", "Shelf unit"};
const char* const kColours[] = {"black", "blue", "grey", "white", "red", "green"};
const char* const kTerms[] = {"NET30", "NET10", "COD", "NET60"};

// The chart of accounts: number, name, type (1 Asset .. 7 Other Dr), level,
// general account above ("" for level 1), General or Detail.
struct ChartLine {
  // The number also goes into the error message when the record cannot be inserted.
  const char* number;
  const char* name;
  // Used as an index into kTypeNames, so it must stay within 1 to 7.
  int type;
  // A digit character, stored as it stands, while the type is stored as a number.
  char level;
  // Names a row of kind 'G' that stands earlier in the table. Nothing checks this, so a new row
  // has to keep to it by hand.
  const char* general;
  char gd;
};
// write_accounts writes the rows in this order. Rows marked 'D' get random amounts and those
// marked 'G' none, so changing a row's kind also shifts the random data of everything after it.
const ChartLine kChart[] = {
    {"1000", "Assets", 1, '1', "", 'G'},
    {"1100", "Cash and Bank", 1, '2', "1000", 'G'},
    {"1110", "Petty Cash", 1, '3', "1100", 'D'},
    {"1120", "Bank Current Account", 1, '3', "1100", 'D'},
    {"1130", "Bank Savings Account", 1, '3', "1100", 'D'},
    {"1200", "Receivables", 1, '2', "1000", 'G'},
    {"1210", "Accounts Receivable", 1, '3', "1200", 'D'},
    {"1220", "Allowance Doubtful", 1, '3', "1200", 'D'},
    {"1300", "Inventory", 1, '2', "1000", 'D'},
    {"1400", "Prepaid Expenses", 1, '2', "1000", 'D'},
    {"1500", "Fixed Assets", 1, '2', "1000", 'G'},
    {"1510", "Office Equipment", 1, '3', "1500", 'D'},
    {"1520", "Vehicles", 1, '3', "1500", 'D'},
    {"1530", "Accum. Depreciation", 1, '3', "1500", 'D'},
    {"2000", "Liabilities", 2, '1', "", 'G'},
    {"2100", "Accounts Payable", 2, '2', "2000", 'D'},
    {"2200", "Sales Tax Payable", 2, '2', "2000", 'D'},
    {"2300", "Payroll Liabilities", 2, '2', "2000", 'G'},
    {"2310", "Wages Payable", 2, '3', "2300", 'D'},
    {"2320", "Payroll Taxes", 2, '3', "2300", 'D'},
    {"2400", "Accrued Expenses", 2, '2', "2000", 'D'},
    {"2500", "Bank Loan", 2, '2', "2000", 'D'},
    {"3000", "Capital", 3, '1', "", 'G'},
    {"3100", "Owner's Capital", 3, '2', "3000", 'D'},
    {"3200", "Retained Earnings", 3, '2', "3000", 'D'},
    {"3300", "Drawings", 3, '2', "3000", 'D'},
    {"4000", "Revenue", 4, '1', "", 'G'},
    {"4100", "Sales - Products", 4, '2', "4000", 'D'},
    {"4200", "Sales - Services", 4, '2', "4000", 'D'},
    {"4300", "Sales Returns", 4, '2', "4000", 'D'},
    {"4400", "Discounts Given", 4, '2', "4000", 'D'},
    {"5000", "Cost of Sales", 5, '1', "", 'G'},
    {"5100", "Purchases", 5, '2', "5000", 'D'},
    {"5200", "Freight In", 5, '2', "5000", 'D'},
    {"5300", "Discounts Taken", 5, '2', "5000", 'D'},
    {"6000", "Expenses", 5, '1', "", 'G'},
    {"6100", "Salaries", 5, '2', "6000", 'D'},
    {"6110", "Payroll Tax Expense", 5, '2', "6000", 'D'},
    {"6200", "Rent", 5, '2', "6000", 'D'},
    {"6300", "Utilities", 5, '2', "6000", 'G'},
    {"6310", "Electricity", 5, '3', "6300", 'D'},
    {"6320", "Telephone", 5, '3', "6300", 'D'},
    {"6330", "Water", 5, '3', "6300", 'D'},
    {"6400", "Office Supplies", 5, '2', "6000", 'D'},
    {"6500", "Advertising", 5, '2', "6000", 'D'},
    {"6600", "Insurance", 5, '2', "6000", 'D'},
    {"6700", "Repairs", 5, '2', "6000", 'D'},
    {"6800", "Vehicle Expenses", 5, '2', "6000", 'D'},
    {"6900", "Depreciation", 5, '2', "6000", 'D'},
    {"6950", "Bank Charges", 5, '2', "6000", 'D'},
    {"7000", "Other Income", 6, '1', "", 'G'},
    {"7100", "Interest Income", 6, '2', "7000", 'D'},
    {"7200", "Gain on Sale", 6, '2', "7000", 'D'},
    {"8000", "Other Expenses", 7, '1', "", 'G'},
    {"8100", "Interest Expense", 7, '2', "8000", 'D'},
    {"8200", "Income Tax", 7, '2', "8000", 'D'},
};
// Types count from 1, so the first entry is an empty filler that keeps number and name aligned.
const char* const kTypeNames[] = {"", "Asset", "Liability", "Capital", "Revenue", "Expense", "Other Cr", "Other Dr"};

// ---- Writing through the engine in this process ------------------------------------

rm::Engine* g_engine = nullptr;

// The function that main installs as the library's way to the record manager: each call is packed
// into an rm::Call and run by g_engine, which must be set by then. data_len works both ways, as
// the size of the caller's buffer going in and as the length the engine reports coming out.
int engine_call(int op, uint8_t* pos_block, void* data, uint16_t& data_len, void* key, int key_num) {
  rm::Call c;
  c.op = static_cast<int16_t>(op);
  c.key_num = static_cast<int8_t>(key_num);
  c.pos_block = pos_block;
  c.key = static_cast<uint8_t*>(key);
  c.data = static_cast<uint8_t*>(data);
  // Must be taken before data_len is overwritten below, since the incoming value is the room the
  // engine has in the caller's buffer.
  c.capacity = data_len;
  c.data_len = data_len;
  int status = g_engine->call(1, c);
  data_len = c.data_len;
  return status;
}

// Returns 1 so that callers can report and leave in one statement.
int fail(const std::string& what, int status) {
  std::fprintf(stderr, "mkdemo: %s (status %d)\n", what.c_str(), status);
  return 1;
}

// Opens (creating when missing) a master file; refuses one that holds
// records unless replace is asked, in which case it is created empty.
int open_master(int file_number, const std::string& definition, bool replace, int& handle) {
  const char* name = kFileNames[file_number];
  std::string path = std::string(company_directory()) + "\\" + name;
  bool exists = file_exists(path);
  // An existing file is opened as it is and kept when its record count is 0. With --replace, or
  // when the file is missing, control goes on to the creation below.
  if (exists && !replace) {
    int status = open_file(handle, path, 0, kOpenNormal, 0);
    if (status != 0) return fail(std::string("cannot open ") + name, status);
    uint8_t stat[kStatBufferTotal] = {};
    if (file_statistics(handle, stat) == 0 && get_u32(stat + kSpecRecordCount) > 0) {
      std::fprintf(stderr, "mkdemo: %s already holds records; --replace empties it first\n", name);
      // A refused file is closed at once; an accepted one stays open, and its handle goes back to
      // the caller for the inserts.
      close_file(handle);
      return 1;
    }
    return 0;
  }
  int status = create_file_from_definition(company_directory(), name, definition);
  if (status != 0) return fail(std::string("cannot create ") + name, status);
  // Creating gives no handle, so the new file is opened in a second step.
  status = open_file(handle, path, 0, kOpenNormal, 0);
  return status ? fail(std::string("cannot open ") + name, status) : 0;
}

// The record length is the size of the layout's byte array, so it cannot differ from the record
// passed in. The key buffer is scratch space for the call and is dropped afterwards.
template <size_t N>
int insert(int handle, std::array<uint8_t, N>& r, const char* what) {
  uint8_t key[kMaxKeyLength] = {};
  int status = write_record(static_cast<int>(N), r.data(), key, handle, kOpInsert);
  return status ? fail(std::string("cannot insert ") + what, status) : 0;
}

// Builds the date as the number yyyymmdd: month draw 4 and day draw 9 give 20240000 + 500 + 1 + 9
// = 20240510. Days stop at 28, so the date exists in every month.
int32_t demo_date(Random& rnd) { return 20240000 + (1 + rnd.below(12)) * 100 + 1 + rnd.below(28); }

// The pattern yields 14 characters, which fit the 16 bytes with the closing zero. The first two
// groups run from 200 to 899, so they keep three digits.
std::string phone(Random& rnd) {
  char text[16];
  std::snprintf(text, sizeof text, "(%03d) %03d-%04d", 200 + rnd.below(700), 200 + rnd.below(700), rnd.below(10000));
  return text;
}

// One name in three, on average, is a person's; the others join a surname or a city with a trade.
std::string company_name(Random& rnd) {
  switch (rnd.below(3)) {
    case 0: return std::string(rnd.pick(kLastNames)) + " " + rnd.pick(kTrades) + " " + rnd.pick(kForms);
    case 1: return std::string(rnd.pick(kFirstNames)) + " " + rnd.pick(kLastNames);
    default: return std::string(rnd.pick(kPlaces).city) + " " + rnd.pick(kTrades);
  }
}

int write_accounts(int handle, Random& rnd) {
  for (const ChartLine& line : kChart) {
    // Starts as zero bytes, so fields that are not set below, such as the amounts of a 'G'
    // account, stay zero.
    rec::Acct::Bytes r{};
    rec::Acct::caAcctNo.set(r, line.number);
    rec::Acct::caGenAcctNo.set(r, line.general);
    rec::Acct::caName.set(r, line.name);
    rec::Acct::cAcctType.set(r, static_cast<uint8_t>(line.type));
    rec::Acct::caTypeDesc.set(r, kTypeNames[line.type]);
    rec::Acct::cLevel.set(r, static_cast<uint8_t>(line.level));
    rec::Acct::cGenDet.set(r, static_cast<uint8_t>(line.gd));
    // Compares three characters, so of the rows in kChart 1120 alone gets 'Y'.
    rec::Acct::cBank.set(r, static_cast<uint8_t>(std::strncmp(line.number, "112", 3) == 0 ? 'Y' : 'N'));
    if (line.gd == 'D') {
      // The size of an account's figures by type: 40000 for revenue, 8000 for expenses (cost of
      // sales has the same type) and 15000 for the rest. The amounts below are fractions of it.
      double scale = line.type == 4 ? 40000 : line.type == 5 ? 8000 : 15000;
      double begin = rnd.amount(0, scale);
      double total = begin;
      for (size_t p = 0; p < 12; ++p) {
        // Periods run from minus a twentieth to a sixth of the scale, for revenue from -2000 to
        // about 6666. Most are positive, so balances tend to grow, with a few falling months.
        double amount = rnd.amount(-scale / 20, scale / 6);
        rec::Acct::dPeriod[p].set(r, amount);
        rec::Acct::dLYPeriod[p].set(r, rnd.amount(0, scale / 6));
        // The same budget for each period, cut to whole hundreds: 15000 / 8 is 1875, which becomes
        // 1800.
        rec::Acct::dBudget[p].set(r, static_cast<int64_t>(scale / 8 / 100) * 100.0);
        total += amount;
      }
      rec::Acct::dBegBal.set(r, begin);
      // The opening balance plus the twelve periods, so the record agrees with itself. Anyone who
      // changes a period later has to change this too.
      rec::Acct::dCurBal.set(r, total);
      rec::Acct::dLYBegBal.set(r, rnd.amount(0, scale));
    }
    if (insert(handle, r, line.number)) return 1;
  }
  return 0;
}

// Customer and vendor layouts share these field names, so one template fills both. Its draws come
// from the common sequence, so a change here alters the later data of both files.
template <typename Rec>
void fill_address(typename Rec::Bytes& r, Random& rnd, const std::string& name) {
  const Place& place = rnd.pick(kPlaces);
  // The longest name the tables can form is "Schmidt Garden Supply Partners", 7 + 1 + 13 + 1 + 8 =
  // 30 characters, so the cut matters once a longer entry is added.
  Rec::caName.set(r, name.substr(0, 30));
  Rec::caAddress1.set(r, std::to_string(1 + rnd.below(400)) + " " + rnd.pick(kStreets));
  Rec::caCity.set(r, place.city);
  Rec::caState.set(r, place.state);
  Rec::caZip.set(r, place.zip);
  Rec::caPhone.set(r, phone(rnd));
  Rec::caTermNo.set(r, rnd.pick(kTerms));
  // Whole thousands from 1000 to 20000.
  Rec::dCreditLimit.set(r, 1000.0 * (1 + rnd.below(20)));
  Rec::lDate1.set(r, demo_date(rnd));
}

// Pads to six digits, so 12 with 'C' gives "C000012". Larger numbers simply grow longer; even an
// int's ten digits fit the buffer.
std::string numbered(char prefix, int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%06d", prefix, i);
  return text;
}

// `items` is the handle of the open-item file, and 0 means that none are to be written. The items
// come before their customer because the customer's balance is summed from them.
int write_customers(int handle, int items, int count, Random& rnd) {
  for (int i = 1; i <= count; ++i) {
    rec::Cust::Bytes r{};
    std::string number = numbered('C', i);
    rec::Cust::caCustNo.set(r, number);
    fill_address<rec::Cust>(r, rnd, company_name(rnd));
    // Three draws in four give 'O', the fourth 'B'.
    rec::Cust::cAcctKind.set(r, static_cast<uint8_t>(rnd.below(4) ? 'O' : 'B'));
    rec::Cust::cClass.set(r, static_cast<uint8_t>('A' + rnd.below(3)));
    double balance = 0;
    for (int k = 0; k < 2 && items; ++k) {
      rec::AROP::Bytes item{};
      rec::AROP::caOwner.set(item, number);
      // Two numbers per customer without overlap: customer 1 gets 2 and 3, customer 2 gets 4 and
      // 5.
      rec::AROP::caDocNo.set(item, numbered('I', i * 2 + k));
      int32_t date = demo_date(rnd);
      rec::AROP::lDocDate.set(item, date);
      // Adding 100 moves the date on by one month, so 20241105 falls due on 20241205. From
      // December it would give month 13, as in 20241315, so such an item is due on its own date.
      rec::AROP::lDueDate.set(item, date + 100 > 20241231 ? date : date + 100);
      rec::AROP::cDocType.set(item, static_cast<uint8_t>(k ? 'P' : 'I'));
      rec::AROP::cItemType.set(item, static_cast<uint8_t>(k ? 'P' : 'I'));
      double amount = rnd.amount(50, 5000);
      rec::AROP::dAmount.set(item, amount);
      balance += k ? -amount / 2 : amount;
      if (insert(items, item, "an open item")) return 1;
    }
    // Stays 0 when no open items are written.
    rec::Cust::dCurBal.set(r, balance);
    rec::Cust::dTotal1.set(r, rnd.amount(0, 50000));
    if (insert(handle, r, number.c_str())) return 1;
  }
  return 0;
}

// Follows write_customers, with its own letter for the document numbers. The owner field holds the
// vendor number, which ties each item to its vendor.
int write_vendors(int handle, int items, int count, Random& rnd) {
  for (int i = 1; i <= count; ++i) {
    rec::Vend::Bytes r{};
    std::string number = numbered('V', i);
    rec::Vend::caVendNo.set(r, number);
    fill_address<rec::Vend>(r, rnd, company_name(rnd));
    rec::Vend::cAcctKind.set(r, 'O');
    double balance = 0;
    for (int k = 0; k < 2 && items; ++k) {
      rec::APOP::Bytes item{};
      rec::APOP::caOwner.set(item, number);
      rec::APOP::caDocNo.set(item, numbered('B', i * 2 + k));
      int32_t date = demo_date(rnd);
      rec::APOP::lDocDate.set(item, date);
      // Due on the day of the document, unlike a customer's item.
      rec::APOP::lDueDate.set(item, date);
      rec::APOP::cDocType.set(item, static_cast<uint8_t>(k ? 'D' : 'I'));
      rec::APOP::cItemType.set(item, static_cast<uint8_t>(k ? 'D' : 'I'));
      double amount = rnd.amount(20, 3000);
      rec::APOP::dAmount.set(item, amount);
      // The second item is taken off in full, so 1000 and 600 leave 400; the balance turns
      // negative when the second is the larger.
      balance += k ? -amount : amount;
      if (insert(items, item, "an open item")) return 1;
    }
    rec::Vend::dCurBal.set(r, balance);
    if (insert(handle, r, number.c_str())) return 1;
  }
  return 0;
}

int write_products(int handle, int count, Random& rnd) {
  for (int i = 1; i <= count; ++i) {
    rec::Prod::Bytes r{};
    char number[16];
    // At least five digits, so product 7 is "P-00007".
    std::snprintf(number, sizeof number, "P-%05d", i);
    rec::Prod::caItemNo.set(r, number);
    rec::Prod::caDesc.set(r, std::string(rnd.pick(kProducts)) + ", " + rnd.pick(kColours));
    // Four products in five, on average, get 'P'.
    rec::Prod::cType.set(r, static_cast<uint8_t>(rnd.below(5) ? 'P' : 'S'));
    rec::Prod::cAssembly.set(r, 'N');
    rec::Prod::caDept.set(r, rnd.below(2) ? "OFF" : "SHOP");
    rec::Prod::iPackSize.set(r, 2);
    rec::Prod::iFactor.set(r, 2);
    // Picks from 1 to `count`, the range that write_vendors numbers in the same run, so the
    // product names a vendor that exists. The two calls must go on sharing the count.
    rec::Prod::caVendNo1.set(r, numbered('V', 1 + rnd.below(count)));
    double cost = rnd.amount(1, 400);
    // Derived from the cost instead of drawn, so a cost of 250 gives 400.
    rec::Prod::dAmount21.set(r, cost * 1.6);
    rec::Prod::dAmount17.set(r, cost);
    double on_hand = rnd.below(500);
    rec::Prod::dOnHand.set(r, on_hand);
    // Quantity times cost, so the stock value agrees with the two fields set above; 10 on hand at
    // 250 give 2500.
    rec::Prod::dStock1.set(r, on_hand * cost);
    if (insert(handle, r, number)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 300;
  uint64_t seed = 1;
  bool replace = false;
  bool open_items = true;
  bool customers_only = false;
  // The default definition file lies in the build's program directory, whose path is compiled in;
  // --definition overrides it.
  std::string definition = std::string(TLV4_BUILD_PROGDIR) + "/TLV4BASE/Tlv4File.dat";
  std::string company;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that lacks its value fails this test, falls through to the last branch and ends in
    // the usage text. A count that is not a number becomes 0 and is refused after the loop.
    if (a == "--count" && i + 1 < argc) count = std::atoi(argv[++i]);
    else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--definition" && i + 1 < argc) definition = argv[++i];
    else if (a == "--replace") replace = true;
    else if (a == "--no-open-items") open_items = false;
    else if (a == "--customers-only") customers_only = true, open_items = false;
    else if (!a.empty() && a[0] != '-') company = a;
    else {
      std::fprintf(stderr, "usage: mkdemo [--count N] [--seed S] [--replace] [--no-open-items] [--customers-only] [--definition FILE] COMPANY\n");
      return 2;
    }
  }
  if (company.empty() || count < 1 || count > 9999999) {
    std::fprintf(stderr, "usage: mkdemo [--count N] [--seed S] [--replace] [--no-open-items] [--customers-only] [--definition FILE] COMPANY\n");
    return 2;
  }
  // Checked before the engine starts, so a mistyped path creates no files.
  if (!plat::directory_exists(company)) {
    std::fprintf(stderr, "mkdemo: %s is not a directory\n", company.c_str());
    return 1;
  }
  while (company.size() > 1 && (company.back() == '\\' || company.back() == '/')) company.pop_back();
  rm::Engine engine;
  // The engine and the hook have to be in place before the library starts, because its calls go
  // through engine_call to g_engine.
  g_engine = &engine;
  set_record_manager_call_for_tests(engine_call);
  start_record_manager(kScratchSize, company, company);
  Random rnd(seed);
  int acct = 0, cust = 0, vend = 0, prod = 0, arop = 0, apop = 0;
  // The chain stops at the first file that fails. All six files are opened even with
  // --customers-only, so a vendor or product file that holds records also stops such a run unless
  // --replace is given.
  int failed = open_master(kFileAcct, definition, replace, acct) ||
               open_master(kFileCust, definition, replace, cust) ||
               open_master(kFileVend, definition, replace, vend) ||
               open_master(kFileProd, definition, replace, prod) ||
               open_master(kFileAROP, definition, replace, arop) ||
               open_master(kFileAPOP, definition, replace, apop);
  // One transaction: a run that fails half way leaves the files as they were.
  if (!failed) failed = transaction(kOpBeginTransaction, acct, 1);
  if (!failed) {
    // The first failing step skips the rest. The steps draw from one generator in this order, so
    // leaving out the open items also changes the customers, vendors and products that follow.
    failed = write_accounts(acct, rnd) || write_customers(cust, open_items ? arop : 0, count, rnd) ||
             (!customers_only && (write_vendors(vend, open_items ? apop : 0, count, rnd) ||
                                  write_products(prod, count, rnd)));
    // Runs after success and failure alike, so the transaction is not left open when the files are
    // closed.
    transaction(failed ? kOpAbortTransaction : kOpEndTransaction, acct, 1);
  }
  // The library closes its files while its calls can still reach the engine; the hook and g_engine
  // are taken away after that, before the local engine goes out of scope.
  close_all_files();
  engine.close_all();
  set_record_manager_call_for_tests(nullptr);
  g_engine = nullptr;
  if (failed) return 1;
  std::printf("mkdemo: %zu accounts, %d customers, %d vendors, %d products in %s\n",
              sizeof kChart / sizeof kChart[0], count, count, count, company.c_str());
  return 0;
}
