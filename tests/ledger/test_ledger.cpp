// Balance setup postings: the period check, the walk up an account chain,
// the Difference account, the journal numbering and whole setup entries,
// on a real record manager (a crash of it in the middle of postings too).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "modules/masters/ledger.h"
#include "recman/rmcall.h"
#include "tests/support/master_company.h"

namespace {

using mastertest::Company;
using A = rec::Acct;

// ---- The period table ------------------------------------------------------------

// Twelve calendar months of 2026 with the next year's slots filled.
PeriodsRecord months_of_2026() {
  NewCompanyRecords records;
  build_new_company_records(records, 20260314);
  fill_next_year_slots(records.periods);
  return records.periods;
}

// Four quarters of 2026 and the next year's slots.
PeriodsRecord quarters_of_2026() {
  // Only slots 0 to 3 get new ends and names. The next year's slots are filled again after the
  // count is 4, because the quarter cases expect them right behind the fourth quarter, in slots 4
  // to 7.
  PeriodsRecord r = months_of_2026();
  rec::Periods::iPeriodCount.set(r, 4);
  const Date ends[4] = {20260331, 20260630, 20260930, 20261231};
  for (int q = 0; q < 4; ++q) set_period(r, q, 0, ends[q], "Q" + std::to_string(q + 1));
  fill_next_year_slots(r);
  return r;
}

TEST(PeriodTable, PlacesDatesUnderEveryMode) {
  struct Case {
    const char* what;
    bool quarters, next_year_open;
    int active, closed_slot;
    Date date;
    int mode, result, period;
  };
  using namespace ledger;
  // Slots count from 0, so March is slot 2. The next year's periods follow the current ones: with
  // twelve months January 2027 is slot 12 and June 2027, the sixth and last one kept, is slot 17.
  // With four quarters the next year takes slots 4 to 7. A date that falls in no slot gives period
  // -1, while a refusal for a closed, inactive or next-year period still reports the slot it
  // found.
  const Case cases[] = {
      {"first day of the year", false, false, -1, -1, 20260101, kCheckAll, 0, 0},
      {"end of slot 2", false, false, -1, -1, 20260331, kCheckAll, 0, 2},
      {"the day after it", false, false, -1, -1, 20260401, kCheckAll, 0, 3},
      {"last day of the year", false, false, -1, -1, 20261231, kCheckAll, 0, 11},
      {"before the year", false, false, -1, -1, 20251231, kCheckAll, kDateOutsidePeriods, -1},
      {"next year not open", false, false, -1, -1, 20270115, kCheckNothing, kDateOutsidePeriods, -1},
      {"not a date", false, false, -1, -1, 20260230, kCheckAll, kDateInvalid, -1},
      {"next year open", false, true, -1, -1, 20270115, kCheckAll, 0, 12},
      {"sixth next-year month", false, true, -1, -1, 20270615, kCheckAll, 0, 17},
      {"only six next-year periods", false, true, -1, -1, 20270715, kCheckAll, kDateOutsidePeriods, -1},
      {"next year refused, full", false, true, -1, -1, 20270115, kCheckAllNoNextYear, kDateInRefusedNextYear, 12},
      {"next year refused, none", false, true, -1, -1, 20270115, kCheckNothingNoNextYear, kDateInRefusedNextYear, 12},
      {"next year, no checks", false, true, -1, -1, 20270115, kCheckNothing, 0, 12},
      {"four quarters: fourth next-year one", true, true, -1, -1, 20271215, kCheckAll, 0, 7},
      {"four quarters: no fifth", true, true, -1, -1, 20280115, kCheckAll, kDateOutsidePeriods, -1},
      {"closed, full check", false, false, -1, 2, 20260315, kCheckAll, kDateInClosedPeriod, 2},
      {"closed, active check only", false, false, -1, 2, 20260315, kCheckActiveOnly, 0, 2},
      {"closed, closed check only", false, false, -1, 2, 20260315, kCheckClosedOnly, kDateInClosedPeriod, 2},
      {"closed, no check", false, false, -1, 2, 20260315, kCheckNothing, 0, 2},
      {"closed, no check and no next year", false, false, -1, 2, 20260315, kCheckNothingNoNextYear, 0, 2},
      {"closed, next year refused then full", false, false, -1, 2, 20260315, kCheckAllNoNextYear, kDateInClosedPeriod, 2},
      {"other mode is the full check", false, false, -1, 2, 20260315, 7, kDateInClosedPeriod, 2},
      {"not active, full check", false, false, 1, -1, 20260315, kCheckAll, kDateNotInActivePeriod, 2},
      {"not active, active check only", false, false, 1, -1, 20260315, kCheckActiveOnly, kDateNotInActivePeriod, 2},
      {"not active, closed check only", false, false, 1, -1, 20260315, kCheckClosedOnly, 0, 2},
      {"in the active period", false, false, 1, -1, 20260210, kCheckAll, 0, 1},
      {"closed comes before active", false, false, 1, 2, 20260315, kCheckAll, kDateInClosedPeriod, 2},
  };
  for (const Case& c : cases) {
    PeriodsRecord r = c.quarters ? quarters_of_2026() : months_of_2026();
    // -1 stands for no active period: the cases that carry it are not refused by the active check.
    rec::Periods::iActive.set(r, int16_t(c.active));
    // set_period writes the whole slot, so the end and the name are read back from the same record
    // and only the closed flag changes.
    if (c.closed_slot >= 0)
      set_period(r, c.closed_slot, kPeriodClosed, period_end(r, c.closed_slot),
                 period_name(r, c.closed_slot));
    PeriodTable table = period_table(r, c.next_year_open);
    // Starting from -1 means that the cases expecting -1 hold whether place_date writes that value
    // or leaves the variable alone.
    int period = -1;
    EXPECT_EQ(place_date(table, c.date, c.mode, period), c.result) << c.what;
    EXPECT_EQ(period, c.period) << c.what;
  }
}

// A count read from a damaged record must not lead past the slot array. 40 is cut to 13 and, with
// the six periods of the next year, the table ends at 13 + 6 = 19 slots. With -3 no slot is left
// to match, so even 1 January without any checks lies outside the periods.
TEST(PeriodTable, DamagedCountsStayInsideTheNineteenSlots) {
  PeriodsRecord r = months_of_2026();
  rec::Periods::iPeriodCount.set(r, 40);
  ledger::PeriodTable t = ledger::period_table(r, true);
  EXPECT_EQ(t.count, 13);
  EXPECT_EQ(t.periods, ledger::kPeriodSlots);
  rec::Periods::iPeriodCount.set(r, -3);
  t = ledger::period_table(r, true);
  int period = -1;
  EXPECT_EQ(ledger::place_date(t, 20260101, ledger::kCheckNothing, period), ledger::kDateOutsidePeriods);
}

TEST(PeriodTable, ResultsHaveTheirMessages) {
  // Each pair is a result of place_date and the number of the message shown for it. 0, a date that
  // was accepted, has message 0.
  const int pairs[][2] = {{0, 0}, {-1, 614}, {-2, 618}, {-3, 616}, {-4, 617}, {-5, 880}};
  for (const auto& p : pairs) EXPECT_EQ(ledger::period_message(p[0]), p[1]) << p[0];
}

// The check on the General file's own records, and "in next year".
TEST_F(Company, PeriodOfDateReadsTheGeneralFile) {
  int period = -1;
  EXPECT_EQ(ledger::period_of_date(ledger::kCheckAll, period), 0);   // 03/14/26
  EXPECT_EQ(period, 2);
  EXPECT_EQ(ledger::period_of_date("12/31/26", ledger::kCheckAll, period), 0);
  EXPECT_EQ(period, 11);
  // The text form is month, day and year. Month 13 is refused as an invalid date and not carried
  // over into January.
  EXPECT_EQ(ledger::period_of_date("13/01/26", ledger::kCheckAll, period), ledger::kDateInvalid);
  // A new company has the next year closed, so January 2027 does not count as next year until the
  // records are changed below.
  EXPECT_EQ(ledger::in_next_year(20270110), ledger::NextYear::kNo);

  RecordFile general;
  ASSERT_EQ(general.open(kFileGnrl, kGeneralLongestRecord), 0);
  PeriodsRecord periods{};
  InterfaceRecord interface_record{};
  ASSERT_EQ(get_setting_record(kKindPeriods, periods.data(), kPeriodsLength, general.handle()), 0);
  ASSERT_EQ(get_setting_record(kKindInterface, interface_record.data(), kInterfaceLength, general.handle()), 0);
  // Two records take part: the Periods record holds the ends of the next year's slots, and the
  // Interface record says whether that year is open. Filled slots alone are not enough, as the
  // case "next year not open" of the table test shows.
  fill_next_year_slots(periods);
  rec::Interface::cNextYearOpen.set(interface_record, 1);
  ASSERT_EQ(write_setting_record(kKindPeriods, periods.data(), kPeriodsLength, general.handle()), 0);
  ASSERT_EQ(write_setting_record(kKindInterface, interface_record.data(), kInterfaceLength, general.handle()), 0);
  EXPECT_EQ(ledger::in_next_year(20270110), ledger::NextYear::kYes);
  EXPECT_EQ(ledger::in_next_year(20260110), ledger::NextYear::kNo);

  // Without the Interface record the tables cannot be read: neither year.
  uint8_t key[kGeneralKeyLength] = {};
  // One byte less than the key length is copied, so the last byte stays zero from the initialiser.
  std::memcpy(key, kKindInterface, kGeneralKeyLength - 1);
  ASSERT_EQ(write_record(kInterfaceLength, interface_record.data(), key, general.handle(), kOpDelete), 0);
  // A failed read has its own answer, so a caller can tell it from a date that is simply not in
  // the next year.
  EXPECT_EQ(ledger::in_next_year(20270110), ledger::NextYear::kTablesUnreadable);
  int status = 0;
  // The result alone looks like a bad date. The optional status argument carries the record
  // manager's reason, here a missing key.
  EXPECT_EQ(ledger::period_of_date(ledger::kCheckAll, period, &status), ledger::kDateInvalid);
  EXPECT_EQ(status, kStatusKeyNotFound);
}

// ---- Posting up a chain -------------------------------------------------------------

TEST_F(Company, PostsEachSideOnEachKindOfAccount) {
  struct Case {
    int type;
    char side;
    double amount, debits, credits, change;
  };
  // A negative amount is booked as a positive one on the other side: -40 on the debit side of an
  // Asset account adds 40 to its credits and takes 40 off its balance. Debits raise the balance of
  // Asset and Other Dr accounts, credits that of Revenue and Liability accounts, so 'C' 70 gives
  // +70 on Revenue while 'C' 25 gives -25 on Asset.
  const Case cases[] = {
      {chart::kAsset, 'D', 100, 100, 0, 100},   {chart::kAsset, 'D', -40, 0, 40, -40},
      {chart::kAsset, 'C', 25, 0, 25, -25},     {chart::kRevenue, 'C', 70, 0, 70, 70},
      {chart::kRevenue, 'D', 70, 70, 0, -70},   {chart::kRevenue, 'C', -10, 10, 0, -10},
      {chart::kOtherDr, 'C', 5, 0, 5, -5},      {chart::kLiability, 'C', 12.5, 0, 12.5, 12.5},
  };
  int i = 0;
  for (const Case& c : cases) {
    // The first name is complete before i++ runs in the second, so both carry the same number: G0
    // and D0, then G1 and D1.
    std::string top = "G" + std::to_string(i), leaf = "D" + std::to_string(i++);
    add_account(top, 1, "", c.type, 'G');
    add_account(leaf, 2, top, c.type, 'D');
    ASSERT_TRUE(ledger::post_to_account_chain(accounts_.handle(), leaf, c.side, 4, c.amount).ok());
    // The general account must show the same figures as the detail account below it. Slot 3 is
    // read as well, to see that the posting went to slot 4 alone.
    for (const std::string& n : {leaf, top}) {
      chart::AccountRecord r = account(n);
      EXPECT_DOUBLE_EQ(A::dDebits.get(r), c.debits) << n;
      EXPECT_DOUBLE_EQ(A::dCredits.get(r), c.credits) << n;
      EXPECT_DOUBLE_EQ(A::dCurBal.get(r), c.change) << n;
      EXPECT_DOUBLE_EQ(A::dPeriod[4].get(r), c.change) << n;
      EXPECT_DOUBLE_EQ(A::dPeriod[3].get(r), 0) << n;
    }
  }
}

TEST_F(Company, NineLevelsPostAndLongerOrCircularChainsStop) {
  // Nine accounts are the longest chain that posts, and each of them receives the full amount.
  add_chain(9);
  EXPECT_TRUE(ledger::post_to_account_chain(accounts_.handle(), "L9", 'D', 0, 10).ok());
  for (int k = 1; k <= 9; ++k) EXPECT_DOUBLE_EQ(balance("L" + std::to_string(k)), 10) << k;

  // A tenth level below (made by hand: the screens refuse it).
  add_account("L10", 9, "L9");
  // From L10 up to L1 there are ten accounts, one more than the nine that posted above.
  ledger::Outcome o = ledger::post_to_account_chain(accounts_.handle(), "L10", 'D', 0, 10);
  EXPECT_EQ(o.message, ledger::kMsgChainBroken);

  // A's general account is B and B's is A.
  add_account("A", 2, "B", chart::kAsset, 'G');
  add_account("B", 2, "A", chart::kAsset, 'G');
  // post_to_account_chain does not undo what it has done: when it stops, A and B have each
  // received their 1. A caller that needs all or nothing must run it inside something that can be
  // rolled back. AFailedSetupEntryLeavesNothing checks that post_setup_entry leaves zero balances
  // on the same kind of loop.
  o = ledger::post_to_account_chain(accounts_.handle(), "A", 'D', 0, 1);
  EXPECT_EQ(o.message, ledger::kMsgChainBroken);
  EXPECT_DOUBLE_EQ(balance("A"), 1);   // each reached once, never again
  EXPECT_DOUBLE_EQ(balance("B"), 1);
}

TEST_F(Company, BadPostingsAreRefusedBeforeAnythingChanges) {
  add_chain(2);
  // X2 itself can be read. The status for a missing key comes from the step up to X1, which is
  // never added.
  add_account("X2", 2, "X1");   // its general account is missing
  struct Case {
    const char* number;
    int period;
    double amount;
    int status, message;
  };
  // Refusals that depend only on the arguments carry status 0 and a message, while a missing
  // account also carries the record manager's status. The edges are slots 0 to 18, amounts below
  // 1,000,000,000 in either direction and numbers of ten characters: "ABCDEFGHIJK" has eleven.
  const Case cases[] = {
      {"X2", 0, 5, kStatusKeyNotFound, ledger::kMsgAccountMissing},
      {"NOSUCH", 0, 5, kStatusKeyNotFound, ledger::kMsgAccountMissing},
      {"L2", 19, 5, 0, ledger::kMsgPeriodSlot},
      {"L2", -1, 5, 0, ledger::kMsgPeriodSlot},
      {"L2", 0, 1000000000.0, 0, ledger::kMsgAmountTooLarge},
      {"L2", 0, -1000000000.0, 0, ledger::kMsgAmountTooLarge},
      {"ABCDEFGHIJK", 0, 5, 0, ledger::kMsgNumberTooLong},
  };
  for (const Case& c : cases) {
    ledger::Outcome o = ledger::post_to_account_chain(accounts_.handle(), c.number, 'D', c.period, c.amount);
    EXPECT_EQ(o.status, c.status) << c.number << " " << c.period;
    EXPECT_EQ(o.message, c.message) << c.number << " " << c.period;
  }
  // These zeros cover the four L2 rows, which fail on the slot or the amount before L2 or its
  // general account L1 is touched.
  EXPECT_DOUBLE_EQ(balance("L2"), 0);
  EXPECT_DOUBLE_EQ(balance("L1"), 0);
}

// ---- The Difference account ---------------------------------------------------------

TEST_F(Company, DifferenceAccountIsMadeOnceAndItsLockReleased) {
  add_account("A", 1, "");
  add_account("B", 1, "");
  // E sorts behind D. If the call left the file standing on the new account, the next read would
  // return E and not B.
  add_account("E", 1, "");
  chart::AccountRecord r{};
  ASSERT_EQ(chart::read_account(accounts_.handle(), "A", r), 0);
  ASSERT_TRUE(ledger::ensure_difference_account(kBiasMultipleNoWait, accounts_.handle()).ok());
  // The file's position is where it was: the account after "A" is "B".
  ASSERT_EQ(accounts_.read(kOpGetNext, r), 0);
  EXPECT_EQ(chart::account_number(r), "B");

  chart::AccountRecord d = account("D");
  EXPECT_EQ(A::caName.get(d), "Difference");
  EXPECT_EQ(A::cAcctType.get(d), chart::kOtherDr);
  EXPECT_EQ(A::caTypeDesc.get(d), "Other Dr");
  EXPECT_EQ(A::cLevel.get(d), '1');
  EXPECT_EQ(A::cGenDet.get(d), 'D');
  EXPECT_EQ(A::cBank.get(d), 'N');
  // The raw bytes are compared because an account without a general account must hold ten blanks,
  // not zeros.
  EXPECT_EQ(A::caGenAcctNo.raw(d), std::string(10, ' '));

  // The second call uses the other lock bias and must find the existing account. The file then
  // holds four records: A, B, D and E.
  ASSERT_TRUE(ledger::ensure_difference_account(kBiasSingleNoWait, accounts_.handle()).ok());
  EXPECT_EQ(count_records(kFileAcct, int(A::kLength)), 4);

  // Another client may lock it now.
  std::string socket;
  ASSERT_TRUE(rm::station_socket_path(socket, false));
  // A second connection is a separate client to the record manager. A lock still held on "D" by
  // this program would therefore refuse the locked read below, which the program's own handle
  // could not show.
  rm::Connection other(socket);
  uint8_t pos[kPositionBlockSize] = {}, key[kKeyBufferLength] = {};
  std::string path = file_path(kFileAcct);
  // Open takes the file's path in the key buffer. The buffer was zeroed, so the path ends in a
  // zero byte.
  std::memcpy(key, path.data(), path.size());
  uint16_t length = 0;
  ASSERT_EQ(other.call(kOpOpen, pos, nullptr, length, key, 0), 0);
  // The path must be cleared out of the buffer before it serves as a key, or its tail would stay
  // behind the short account number.
  std::memset(key, 0, sizeof key);
  chart::number_key("D", reinterpret_cast<char*>(key));
  // A read is told the size of the data buffer in this variable. The open before it and the close
  // after it carry no data and pass 0.
  length = uint16_t(d.size());
  EXPECT_EQ(other.call(kOpGetEqual + kBiasSingleNoWait, pos, d.data(), length, key, 0), 0);
  length = 0;
  other.call(kOpClose, pos, nullptr, length, key, 0);
}

// ---- Entry numbers ------------------------------------------------------------------

TEST_F(Company, EntryNumbersCountUpToTheirLastAndStop) {
  std::string number;
  // The handle 0 stands for no open journal. The count still reaches the file, as the record read
  // further down holds 2.
  ASSERT_TRUE(ledger::next_entry_number(0, "SU", number).ok());
  EXPECT_EQ(number, "00001");
  ASSERT_TRUE(ledger::next_entry_number(0, "SU", number).ok());
  EXPECT_EQ(number, "00002");
  // Each source has a counter of its own, so "TS" starts at 00001 although "SU" already stands at
  // 2.
  ASSERT_TRUE(ledger::next_entry_number(0, "TS", number).ok());
  EXPECT_EQ(number, "00001");

  RecordFile journal;
  ASSERT_EQ(journal.open(kFileGLJL, int(rec::GLJL::kLength)), 0);
  rec::GLJL::Bytes r{};
  // The source is padded with blanks to six characters, and the seventh byte is the terminator.
  // "SU" without the blanks would be a different key.
  char key[7] = "SU    ";
  ASSERT_EQ(journal.read(kOpGetEqual, r, key), 0);
  EXPECT_EQ(rec::GLJL::caSource.raw(r), "SU    ");
  EXPECT_EQ(rec::GLJL::lLastEntry.get(r), 2);
  // 99999 is the highest number that fits the five digits. Writing it straight into the counter
  // saves counting up to it.
  rec::GLJL::lLastEntry.set(r, 99999);
  // An update replaces the record the file is positioned on, so the read of the "SU" record has to
  // come first.
  ASSERT_EQ(journal.write(kOpUpdate, r, key), 0);

  ledger::Outcome o = ledger::next_entry_number(journal.handle(), "SU", number);
  EXPECT_EQ(o.message, ledger::kMsgEntryNumbersUsedUp);
  // The refused call must leave the counter at 99999. One step further would need a sixth digit.
  ASSERT_EQ(journal.read(kOpGetEqual, r, key), 0);
  EXPECT_EQ(rec::GLJL::lLastEntry.get(r), 99999);
}

// ---- Setup entries --------------------------------------------------------------------

struct Entry {
  std::vector<rec::GLTH::Bytes> headers;
  std::vector<rec::GLTD::Bytes> lines;
};

Entry read_entries() {
  Entry e;
  RecordFile h, d;
  EXPECT_EQ(h.open(kFileGLTH, int(rec::GLTH::kLength)), 0);
  EXPECT_EQ(d.open(kFileGLTD, int(rec::GLTD::kLength)), 0);
  rec::GLTH::Bytes header{};
  // The first pass asks for the first record and the later ones for the next, in key order. Any
  // status other than 0 ends the loop, the end of the file being the usual one. The tests rely on
  // this order when they take the last header and the last two lines as the newest entry.
  for (int op = kOpGetFirst; h.read(op, header) == 0; op = kOpGetNext) e.headers.push_back(header);
  rec::GLTD::Bytes line{};
  for (int op = kOpGetFirst; d.read(op, line) == 0; op = kOpGetNext) e.lines.push_back(line);
  return e;
}

TEST_F(Company, SetupEntriesBookAgainstTheDifferenceAccount) {
  // The difference balance is the entry's effect on "D", which is an Other Dr account and rises
  // with debits. 250 on an Asset account debits it and credits "D", hence -250. 100 on a Revenue
  // account credits it and debits "D", hence +100.
  struct Case {
    int type;
    double amount;
    char account_side;
    double account_balance, difference_balance;
  };
  // A negative balance on an Asset account credits it and debits "D"; a
  // positive one on a Revenue account credits it and debits "D".
  const Case cases[] = {
      {chart::kAsset, 250, 'D', 250, -250},
      {chart::kAsset, -80, 'C', -80, 80},
      {chart::kRevenue, 100, 'C', 100, 100},
      {chart::kExpense, 30.25, 'D', 30.25, -30.25},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    std::string top = "T" + std::to_string(i), mid = "M" + std::to_string(i),
                leaf = "S" + std::to_string(i);
    // The names carry the case number, so every case posts to a fresh chain whose balances start
    // at zero. "D" and the entry files are shared and add up over the cases.
    add_account(top, 1, "", c.type, 'G');
    add_account(mid, 2, top, c.type, 'G');
    add_account(leaf, 3, mid, c.type, 'D');
    close_all_files();   // the accounts, the journal and the entry files shared by one setup
    ASSERT_EQ(accounts_.open(kFileAcct, int(A::kLength)), 0);
    ledger::SetupFiles files;
    ASSERT_TRUE(files.open(accounts_.handle()).ok());
    bool posted = false;
    ASSERT_TRUE(ledger::post_setup_entry(files, account(leaf), ledger::kAccountsSetup, 20260314,
                                         c.amount, 2, &posted)
                    .ok());
    EXPECT_TRUE(posted);
    for (const std::string& n : {leaf, mid, top}) {
      EXPECT_DOUBLE_EQ(balance(n), c.account_balance) << n;
      EXPECT_DOUBLE_EQ(A::dPeriod[2].get(account(n)), c.account_balance) << n;
    }
    Entry e = read_entries();
    // Entries of earlier cases stay in the files: after case i there are i + 1 headers and two
    // lines for each, so case 2 expects 3 headers and 6 lines.
    ASSERT_EQ(e.headers.size(), size_t(i + 1));
    ASSERT_EQ(e.lines.size(), size_t(2 * (i + 1)));
    const rec::GLTH::Bytes& h = e.headers.back();
    std::string number = ledger::entry_number_text(i + 1);
    // Takes raw bytes by offset, so zero bytes and blanks between the fields are compared as well.
    auto bytes = [&h](int at, int n) { return std::string(reinterpret_cast<const char*>(h.data()) + at, size_t(n)); };
    // The explicit length 7 keeps the zero byte that ends the source. With the five digits and
    // their own zero byte that makes 7 + 5 + 1 = 13 bytes.
    EXPECT_EQ(bytes(0, 13), std::string("SU    \0", 7) + number + std::string(1, '\0'));
    EXPECT_EQ(rec::GLTH::lEntryDate.get(h), 20260314);
    // Eight characters of date and a zero byte, a blank and a zero byte, then the two flags: 9 + 2
    // + 2 = 13 bytes from offset 17.
    EXPECT_EQ(bytes(17, 13), std::string("03/14/26\0 \0YN", 13));
    EXPECT_EQ(rec::GLTH::lDate2.get(h), 20260314);
    // Amounts are stored without a sign, and the side of each line carries the direction. -80 on
    // an Asset account is therefore a credit of 80.
    EXPECT_DOUBLE_EQ(rec::GLTH::dAmount.get(h), std::fabs(c.amount));
    const rec::GLTD::Bytes& l0 = e.lines[e.lines.size() - 2];
    const rec::GLTD::Bytes& l1 = e.lines.back();
    EXPECT_EQ(rec::GLTD::caEntryNo.get(l0), number);
    EXPECT_EQ(rec::GLTD::iLine.get(l0), 0);
    EXPECT_EQ(rec::GLTD::caAcctNo.get(l0), leaf);
    EXPECT_EQ(rec::GLTD::caDesc.get(l0), "Summ. GL Accts Setup");
    EXPECT_EQ(rec::GLTD::cSide.get(l0), c.account_side);
    EXPECT_DOUBLE_EQ(rec::GLTD::dAmount.get(l0), std::fabs(c.amount));
    EXPECT_EQ(rec::GLTD::lDate.get(l0), 20260314);
    EXPECT_EQ(rec::GLTD::iLine.get(l1), 1);
    EXPECT_EQ(rec::GLTD::caAcctNo.get(l1), "D");
    // The second line takes the opposite side, which keeps the entry in balance.
    EXPECT_EQ(rec::GLTD::cSide.get(l1), chart::other_side(c.account_side));
    ++i;
  }
  double difference = 0;
  for (const Case& c : cases) difference += c.difference_balance;
  // "D" collects all four entries: -250 + 80 + 100 - 30.25 = -100.25.
  EXPECT_DOUBLE_EQ(balance("D"), difference);
}

// What must leave no trace: a zero amount, an amount too large, a header
// that exists already for the next number, a broken chain.
TEST_F(Company, AFailedSetupEntryLeavesNothing) {
  add_chain(3);
  add_account("A", 2, "B", chart::kAsset, 'D');
  add_account("B", 2, "A", chart::kAsset, 'G');
  ledger::SetupFiles files;
  ASSERT_TRUE(files.open(accounts_.handle()).ok());
  // Set to true first, so that the false checked below must have been written by the call.
  bool posted = true;
  // 0.0004 counts as zero. The call succeeds, because there is nothing wrong, but posts nothing,
  // so a caller has to look at posted to know whether an entry exists.
  EXPECT_TRUE(ledger::post_setup_entry(files, account("L3"), ledger::kAccountsSetup, 20260314,
                                       0.0004, 2, &posted)
                  .ok());
  EXPECT_FALSE(posted);
  EXPECT_EQ(ledger::post_setup_entry(files, account("L3"), ledger::kAccountsSetup, 20260314,
                                     1500000000.0, 2)
                .message,
            ledger::kMsgAmountTooLarge);
  // The loop between A and B is only noticed after both have been posted to, so this case checks
  // that postings already made are taken back.
  EXPECT_EQ(ledger::post_setup_entry(files, account("A"), ledger::kAccountsSetup, 20260314, 5, 2)
                .message,
            ledger::kMsgChainBroken);

  // The journal is still empty, so the next entry would be number 00001. This header already holds
  // that number, and the entry fails on the duplicate key.
  rec::GLTH::Bytes stray = ledger::setup_header("SU", "00001", 20260101, 1);
  ASSERT_TRUE(files.entries().add_header(stray).ok());
  ledger::Outcome o =
      ledger::post_setup_entry(files, account("L3"), ledger::kAccountsSetup, 20260314, 5, 2);
  EXPECT_EQ(o.message, ledger::kMsgEntryExists);
  EXPECT_EQ(o.status, kStatusDuplicateKey);

  Entry e = read_entries();
  EXPECT_EQ(e.headers.size(), 1u);   // the stray one
  EXPECT_TRUE(e.lines.empty());
  // No counter record remains either: the number taken for the refused entry was given back along
  // with everything else.
  EXPECT_EQ(count_records(kFileGLJL, int(rec::GLJL::kLength)), 0);
  for (const char* n : {"L1", "L2", "L3", "A", "B", "D"}) EXPECT_DOUBLE_EQ(balance(n), 0) << n;
}

// ---- A crash in the middle ------------------------------------------------------------

// Setup entries of 1.00 up a chain of five accounts while the record
// manager is killed (kill -9) at random moments, 100 times: after each
// restart the entries written, the journal counter, every account of the
// chain and "D" agree, so each entry is there whole or not at all.
TEST_F(Company, KilledRecordManagerLeavesEachSetupWholeOrAbsent) {
  add_chain(5);
  {
    ledger::SetupFiles files;
    ASSERT_TRUE(files.open(accounts_.handle()).ok());   // "D" made before the crashes
  }
  // The fixed seed repeats the same sequence of random numbers on each run. The moments of the
  // kills still vary with the speed of the machine.
  std::mt19937 random(20260314);
  // The number of entries known to be in the files at the end of the round before.
  int entries = 0;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    accounts_.close();
    // Both values are written by the posting thread and read by this one while it runs, so they
    // have to be atomic.
    std::atomic<int> done{0};
    std::atomic<long> last_posting_us{0};
    std::thread poster([&] {
      RecordFile accounts;
      // A return before the first posting leaves done at 0, and the check after the join reports
      // it.
      if (accounts.open(kFileAcct, int(A::kLength)) != 0) return;
      ledger::SetupFiles files;
      if (!files.open(accounts.handle()).ok()) return;
      chart::AccountRecord leaf{};
      if (chart::read_account(accounts.handle(), "L5", leaf) != 0) return;
      for (;;) {
        auto start = std::chrono::steady_clock::now();
        // The loop has no other way out: the first posting that fails, normally because the record
        // manager was killed, ends the thread and lets the join return.
        if (!ledger::post_setup_entry(files, leaf, ledger::kAccountsSetup, 20260314, 1.0, 2).ok()) return;
        // Stored before done is raised, so once the main thread sees done above 0 the time is that
        // of a finished posting.
        last_posting_us = long(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start).count());
        ++done;
      }
    });
    // Once a posting went through, the kill comes at a random moment of
    // the time one takes: inside one of them, wherever it stands.
    for (int spin = 0; done == 0 && spin < 200000; ++spin)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    // The + 1 avoids a division by zero when the time is still 0 and includes the full duration:
    // after a posting of 800 microseconds the wait is 0 to 800.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (last_posting_us + 1)));
    bool killed = tlv4test::kill_private_record_manager();
    // The join comes before any assertion, because leaving the function with a thread still
    // joinable would end the program.
    poster.join();
    ASSERT_GT(done, 0) << "no posting went through before the kill";
    ASSERT_TRUE(killed);
    // The open handles belong to the process that was killed. They are dropped before a new one
    // starts on the same directory, where the files have stayed.
    close_all_files();
    ASSERT_TRUE(tlv4test::start_private_record_manager(mastertest::root()));
    ASSERT_EQ(accounts_.open(kFileAcct, int(A::kLength)), 0);

    Entry e = read_entries();
    int n = int(e.headers.size());
    // With 10 entries before the round and 7 confirmed in it, 17 or 18 may be found. The last one
    // may have been kept although its answer never reached the thread.
    ASSERT_GE(n, entries + done);   // the one in flight may have been kept
    ASSERT_LE(n, entries + done + 1);
    ASSERT_EQ(e.lines.size(), size_t(2 * n));
    rec::GLJL::Bytes counter{};
    RecordFile journal;
    ASSERT_EQ(journal.open(kFileGLJL, int(rec::GLJL::kLength)), 0);
    char key[7] = "SU    ";
    if (n > 0) {
      ASSERT_EQ(journal.read(kOpGetEqual, counter, key), 0);
      ASSERT_EQ(rec::GLJL::lLastEntry.get(counter), n);
    }
    // Each entry is 1.00, so every account of the chain must show exactly the number of entries.
    // Whole numbers of this size are exact in a double.
    for (int k = 1; k <= 5; ++k) {
      chart::AccountRecord r = account("L" + std::to_string(k));
      ASSERT_DOUBLE_EQ(A::dCurBal.get(r), n) << k;
      ASSERT_DOUBLE_EQ(A::dDebits.get(r), n) << k;
    }
    chart::AccountRecord d = account("D");
    ASSERT_DOUBLE_EQ(A::dCurBal.get(d), -n);
    ASSERT_DOUBLE_EQ(A::dCredits.get(d), n);
    // Takes over an entry that was kept without an answer, so the next round starts from what is
    // really in the files.
    entries = n;
  }
}

}  // namespace
