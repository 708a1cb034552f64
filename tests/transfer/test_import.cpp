// Import and consolidation on a real record manager: the entry an import
// writes (or, on any fault, does not write), the file Consolidate writes,
// the round trip from one company to another, the two screens, and kill -9
// of the record manager in the middle of imports.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>

#include "lib/format.h"
#include "modules/files/consolidate.h"
#include "modules/files/import.h"
#include "modules/masters/ledger.h"
#include "platform/keys_bios.h"
#include "tests/support/master_company.h"
#include "tests/support/private_server.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
namespace key = plat::key;
using A = rec::Acct;
using H = rec::GLTH;
using L = rec::GLTD;

// Holds all records of the two files in key order, not just those of the latest import. Counts
// therefore add up over a test that imports more than once.
struct Entries {
  std::vector<H::Bytes> headers;
  std::vector<L::Bytes> lines;
};

// Gives each test a company with four detail accounts and one General account, and no account D,
// so D turning up later shows that an import made it. The helpers drive an import and then read
// the record files directly, so the checks do not rest on what the import reports about itself.
class Import : public mastertest::Company {
 protected:
  void SetUp() override {
    mastertest::Company::SetUp();
    // A fatal failure in the base SetUp returns only from that function. Without this test the
    // accounts below would be added to a company that was not set up.
    if (HasFatalFailure()) return;
    add_account("1000", 1, "", chart::kAsset);
    add_account("2000", 1, "", chart::kLiability);
    add_account("4000", 1, "", chart::kRevenue);
    add_account("5000", 1, "", chart::kExpense);
    // The 'G' makes this a General account, which an import must refuse as a target even though
    // its number exists.
    add_account("9000", 1, "", chart::kAsset, 'G');
  }

  std::string write_file(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    EXPECT_TRUE(tlv4test::write_file_bytes(path, {text.begin(), text.end()}));
    return path;
  }

  // The steps of an import without screens: the first problem, or none.
  static ImportProblem import(const std::string& path, TransferImport* kept = nullptr) {
    // A caller that passes its own object can ask it for the entry number or the debit total
    // afterwards. Otherwise a local one does the work and ends with this call.
    TransferImport own;
    TransferImport& im = kept ? *kept : own;
    ImportProblem p = im.open(path);
    // Each step runs only when the one before it succeeded, so the problem returned is the first
    // one met. The mark comes after posting: a file must not be marked as imported before its
    // entry exists.
    if (p.ok()) p = im.read_header();
    if (p.ok()) p = im.check();
    if (p.ok()) p = im.post();
    if (p.ok()) p = im.mark();
    return p;
  }

  // Opens both files by name, so it reads whichever company directory is set at the time of the
  // call. The round trip relies on this to look into the second company.
  static Entries entries() {
    Entries e;
    RecordFile h, l;
    EXPECT_EQ(h.open(kFileGLTH, int(H::kLength)), 0);
    EXPECT_EQ(l.open(kFileGLTD, int(L::kLength)), 0);
    H::Bytes hr{};
    uint8_t key[kKeyBufferLength] = {};
    // Walks the file from its first record, and a status other than 0 ends the walk. An empty file
    // gives no records, because the first read already fails.
    for (int s = h.read(kOpGetFirst, hr, key); s == 0; s = h.read(kOpGetNext, hr, key))
      e.headers.push_back(hr);
    L::Bytes lr{};
    for (int s = l.read(kOpGetFirst, lr, key); s == 0; s = l.read(kOpGetNext, lr, key))
      e.lines.push_back(lr);
    return e;
  }
  static int32_t journal_counter(std::string_view source) {
    RecordFile j;
    EXPECT_EQ(j.open(kFileGLJL, int(rec::GLJL::kLength)), 0);
    rec::GLJL::Bytes r{};
    char key[7];
    // The key is the source cut or padded to six characters, so "GJ" is looked up as GJ and four
    // blanks. The copy into a string supplies the terminating null that a string_view need not
    // have.
    std::snprintf(key, sizeof key, "%-6.6s", std::string(source).c_str());
    // A journal without a record and a journal whose counter is still 0 both give 0, so a result
    // of 0 does not tell the two apart.
    return j.read(kOpGetEqual, r, key) == 0 ? rec::GLJL::lLastEntry.get(r) : 0;
  }
  // Checks the four traces an import can leave: header, lines, journal number and Difference
  // account. It expects empty files, so it fits only a test in which nothing has been posted under
  // any source.
  void expect_nothing_posted(const std::string& what) {
    Entries e = entries();
    EXPECT_TRUE(e.headers.empty()) << what;
    EXPECT_TRUE(e.lines.empty()) << what;
    EXPECT_EQ(journal_counter("GJ"), 0) << what;
    EXPECT_FALSE(exists("D")) << what;
  }

  // A second company beside ACME, with the same new-company records.
  std::string make_company(const std::string& name) {
    std::string dir = (dir_ / name).string();
    fs::create_directories(dir);
    const fs::path shipped = fs::path(TLV4_TEST_PROGDIR) / "TLV4BASE";
    EXPECT_EQ(create_files_from_definition(dir, (shipped / "Tlv4File.dat").string()), 0);
    // The general file is opened by name alone, so the new directory has to be current while its
    // records are inserted. The old one is put back before returning, and a caller that wants to
    // work in the new company must switch to the returned path.
    std::string saved = company_directory();
    set_company_directory(dir);
    NewCompanyRecords records;
    build_new_company_records(records, kWorkingDate);
    RecordFile general;
    EXPECT_EQ(general.open(kFileGnrl, kGeneralLongestRecord), 0);
    EXPECT_EQ(insert_new_company_records(general.handle(), records), 0);
    set_company_directory(saved);
    return dir;
  }
};

const std::string kHead = "GJ,Payroll,20260331\r\n";

// ---- Import ------------------------------------------------------------------------

TEST_F(Import, ACommaFileBecomesOneEntry) {
  // The debits are 1500.00 and -100.00, together 1400.00, which equals the one credit. The quoted
  // fields hold a comma and doubled quotes, to show that both reach the stored texts.
  std::string path = write_file("T.TRF", "GJ,\"Pay, Mar\",20260331\r\n"
                                         "5000,Wages March,D,1500.00\r\n"
                                         "5000,\"Wages, \"\"bonus\"\"\",D,-100.00\r\n"
                                         "2000,Payable,C,1400.00\r\n");
  TransferImport im;
  ASSERT_TRUE(import(path, &im).ok());
  EXPECT_EQ(im.entry_number(), "00001");
  Entries e = entries();
  ASSERT_EQ(e.headers.size(), 1u);
  const H::Bytes& h = e.headers[0];
  EXPECT_EQ(H::caSource.get(h), "GJ");
  EXPECT_EQ(H::caEntryNo.get(h), "00001");
  EXPECT_EQ(H::lEntryDate.get(h), 20260331) << "the date keeps its century";
  EXPECT_EQ(H::caText.get(h), "Pay, Mar");
  EXPECT_EQ(H::cMark1.get(h), 'N');
  EXPECT_EQ(H::cMark2.get(h), 'N');
  // The negative debit lowers the total instead of counting as a credit: 1500 - 100 = 1400.
  EXPECT_DOUBLE_EQ(H::dAmount.get(h), 1400.0) << "the total of the debit lines";
  ASSERT_EQ(e.lines.size(), 3u);
  const char* accounts[] = {"5000", "5000", "2000"};
  const double amounts[] = {1500, -100, 1400};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(L::caSource.get(e.lines[i]), "GJ");
    EXPECT_EQ(L::caEntryNo.get(e.lines[i]), "00001");
    // Lines are numbered from 1 in the order of the file, so the line at index 0 carries number 1.
    EXPECT_EQ(L::iLine.get(e.lines[i]), i + 1);
    EXPECT_EQ(L::caAcctNo.get(e.lines[i]), accounts[i]);
    EXPECT_DOUBLE_EQ(L::dAmount.get(e.lines[i]), amounts[i]);
    EXPECT_EQ(L::lDate.get(e.lines[i]), 20260331);
  }
  EXPECT_EQ(L::caDesc.get(e.lines[1]), "Wages, \"bonus\"");
  EXPECT_EQ(journal_counter("GJ"), 1);
  // The first import lets go of the file before the same path is imported again.
  im.close();
  // A comma-separated file carries no mark: a second import is a second entry.
  ASSERT_TRUE(import(path).ok());
  EXPECT_EQ(entries().headers.size(), 2u);
}

TEST_F(Import, AnyFaultPostsNothing) {
  struct Case {
    const char* what;
    std::string text;
    int message;
  };
  // Many cases put a good line ahead of the bad one, so an import that wrote as it read would
  // leave a record behind. An unquoted 5,00 makes a fifth field and fails on the field count,
  // while a quoted one stays a single field and fails as a number. With carriage returns only, the
  // whole file is one line, so the header has too many fields.
  const Case cases[] = {
      {"unknown account", kHead + "1000,Cash,D,5\r\n1234,Nowhere,C,5\r\n", kMsgAccountNotFound},
      {"side neither D nor C", kHead + "1000,Cash,D,5\r\n2000,Bank,X,5\r\n", kMsgBadSide},
      {"a General account", kHead + "1000,Cash,D,5\r\n9000,Group,C,5\r\n", kMsgNotDetail},
      {"a cent apart", kHead + "1000,Cash,D,5.01\r\n2000,Bank,C,5\r\n", kMsgNotBalanced},
      {"missing fields", kHead + "1000,Cash,D,5\r\n2000,Bank,C\r\n", kMsgFieldsMissing},
      {"81 bytes", kHead + "1000,Cash,D,5\r\n2000," + std::string(74, 'x') + ",C,5\r\n", kMsgLineTooLong},
      {"carriage returns only", "GJ,Payroll,20260331\r1000,Cash,D,5\r2000,Bank,C,5\r", kMsgTooManyFields},
      {"a quote not closed", kHead + "1000,\"Cash,D,5\r\n2000,Bank,C,5\r\n", kMsgQuoteNotClosed},
      {"a decimal comma", kHead + "1000,Cash,D,5,00\r\n2000,Bank,C,5\r\n", kMsgTooManyFields},
      {"a quoted decimal comma", kHead + "1000,Cash,D,\"5,00\"\r\n2000,Bank,C,5\r\n", kMsgBadNumber},
      {"header only", kHead, kMsgNoLines},
      {"a date that is no day", "GJ,Payroll,20260231\r\n1000,Cash,D,5\r\n2000,Bank,C,5\r\n", kMsgBadDate},
      {"a date outside the periods", "GJ,Payroll,20250331\r\n1000,Cash,D,5\r\n2000,Bank,C,5\r\n",
       kMsgOutsidePeriods},
      {"a full stop in the source", "G.J,Payroll,20260331\r\n1000,Cash,D,5\r\n2000,Bank,C,5\r\n",
       kMsgBadSource},
  };
  // The same file name is written anew for each case. The cases share one company, which works
  // because each must leave it as empty as it found it.
  for (const Case& c : cases) {
    ImportProblem p = import(write_file("BAD.TRF", c.text));
    EXPECT_EQ(p.message, c.message) << c.what;
    expect_nothing_posted(c.what);
  }
  // Within 0.009 the totals are equal.
  EXPECT_TRUE(import(write_file("OK.TRF", kHead + "1000,Cash,D,5.005\r\n2000,Bank,C,5\r\n")).ok());
}

// The D line needs no account beforehand: the import adds D to the chart as a detail account and
// posts the line to it.
TEST_F(Import, TheDifferenceAccountIsMadeInsideTheEntry) {
  ASSERT_FALSE(exists("D"));
  ASSERT_TRUE(import(write_file("T.TRF", kHead + "1000,Cash,D,7\r\nD,Difference,C,7\r\n")).ok());
  ASSERT_TRUE(exists("D"));
  EXPECT_EQ(rec::Acct::cGenDet.get(account("D")), 'D');
  EXPECT_EQ(entries().lines.size(), 2u);
}

// The last write of an entry failing (its header's key is taken) takes
// back everything before it: the lines, the number, the Difference account.
TEST_F(Import, AHeaderThatCannotBeWrittenTakesTheWholeEntryBack) {
  {
    // Plants the header that the import will want to write. The journal counter is still 0, so the
    // next number is 00001, and this insert takes that key without touching the counter. The block
    // ends the handle's life before the import starts.
    RecordFile headers;
    ASSERT_EQ(headers.open(kFileGLTH, int(H::kLength)), 0);
    H::Bytes h{};
    H::caSource.set(h, "GJ");
    H::caEntryNo.set(h, "00001");
    uint8_t key[kKeyBufferLength] = {};
    ASSERT_EQ(headers.write(kOpInsert, h, key), 0);
  }
  // The file names D so that the import has an account to create, and therefore one more thing to
  // undo when the header is refused.
  ImportProblem p = import(write_file("T.TRF", kHead + "1000,Cash,D,7\r\nD,Difference,C,7\r\n"));
  EXPECT_EQ(p.message, ledger::kMsgEntryExists);
  Entries e = entries();
  // The one header left is the planted one.
  EXPECT_EQ(e.headers.size(), 1u);
  EXPECT_TRUE(e.lines.empty());
  EXPECT_EQ(journal_counter("GJ"), 0);
  EXPECT_FALSE(exists("D"));
}

TEST_F(Import, DatesKeepTheirCentury) {
  // A company of 1985: a file dated 2085 is not taken for 1985 (cut to
  // MM/DD/YY and widened with the working date's century it would be).
  set_working_date(19850314);
  RecordFile general;
  ASSERT_EQ(general.open(kFileGnrl, kGeneralLongestRecord), 0);
  NewCompanyRecords old;
  build_new_company_records(old, 19850314);
  uint8_t key[16] = {};
  std::memcpy(key, kKindPeriods, 15);
  PeriodsRecord p{};
  // The read comes first because the update replaces the record the file is positioned on. What it
  // reads into p is not used.
  ASSERT_EQ(general.read(kOpGetEqual, p, key), 0);
  ASSERT_EQ(general.write(kOpUpdate, old.periods, key), 0);
  const std::string lines = "1000,Cash,D,1\r\n2000,Bank,C,1\r\n";
  EXPECT_EQ(import(write_file("T.TRF", "GJ,Later,20850630\r\n" + lines)).message, kMsgOutsidePeriods);
  ASSERT_TRUE(import(write_file("T.TRF", "GJ,Old,19850630\r\n" + lines)).ok());
  EXPECT_EQ(H::lEntryDate.get(entries().headers.at(0)), 19850630);
}

TEST_F(Import, AFixedRecordFileIsPostedOnceAndMarked) {
  auto record = [](std::initializer_list<std::pair<int, std::string_view>> fields) {
    std::string r(128, ' ');
    // Each text replaces as many blanks as it is long, so the record stays at 128 bytes as long as
    // every text ends within it.
    for (auto [at, text] : fields) r.replace(size_t(at), text.size(), text);
    return r;
  };
  // The count says 2 but three entry records follow. The third names account 1234, which the chart
  // does not have, so reading past the count would make the whole import fail.
  std::string file = record({{0, "GLXFER"}, {12, "03/31/26"}, {20, "     2"}}) +
                     record({{8, "1000"}, {23, "Time, March"}, {53, "      250.00"}, {65, "        0.00"}}) +
                     record({{8, "4000"}, {23, "Time, March"}, {53, "        0.00"}, {65, "      250.00"}}) +
                     record({{8, "1234"}, {23, "past the count"}, {53, "        9.00"}});
  std::string path = write_file("TS.DAT", file);
  ASSERT_TRUE(import(path).ok());
  Entries e = entries();
  ASSERT_EQ(e.headers.size(), 1u);
  EXPECT_EQ(H::caSource.get(e.headers[0]), "TS");
  EXPECT_EQ(H::caText.get(e.headers[0]), "Timeslips");
  EXPECT_EQ(H::lEntryDate.get(e.headers[0]), 20260331);
  ASSERT_EQ(e.lines.size(), 2u) << "only the counted records";
  EXPECT_EQ(L::cSide.get(e.lines[1]), 'C');
  EXPECT_DOUBLE_EQ(L::dAmount.get(e.lines[1]), 250.0);
  // Reads the file back to see the mark: the six characters at offset 20 go from 2 to 0. The
  // comparison with the original starts at 26, right behind them, and covers the rest of the
  // header and the entry records.
  std::string after = tlv4test::read_file_text(path);
  EXPECT_EQ(after.substr(20, 6), "     0");
  EXPECT_EQ(after.substr(26), file.substr(26)) << "only the count changes";
  // The count of 0 is what refuses the second import, and the ledger still holds one header.
  EXPECT_EQ(import(path).message, kMsgAlreadyImported);
  EXPECT_EQ(entries().headers.size(), 1u);
}

TEST_F(Import, AFileBeingImportedCannotBeOpenedForAnotherImport) {
  std::string path = write_file("T.TRF", kHead + "1000,Cash,D,1\r\n2000,Bank,C,1\r\n");
  plat::DosFile held;
  // Another handle that denies writing stands in for a running import. The file itself is well
  // formed, and the import after the close shows that only the held handle was in the way.
  ASSERT_EQ(held.open(path, plat::OpenMode::kReadWrite, plat::Share::kDenyWrite), 0);
  EXPECT_EQ(import(path).message, kMsgTransferNotOpened);
  held.close();
  EXPECT_TRUE(import(path).ok());
}

TEST_F(Import, TheScreenChecksThePathAndImports) {
  std::string path = write_file("T.TRF", kHead + "1000,Cash,D,1\r\n2000,Bank,C,1\r\n");
  // Receives the path in its normal form: upper case, with a blank in the name turned into an
  // underscore. It is checked only for the path that is accepted.
  std::string normalised;
  EXPECT_EQ(check_transfer_path("", normalised), kMsgPathBlank);
  EXPECT_EQ(check_transfer_path("T.TRF", normalised), kMsgPathForm);
  EXPECT_EQ(check_transfer_path("C:\\NO\\SUCH\\T.TRF", normalised), kMsgDirectoryMissing);
  EXPECT_EQ(check_transfer_path("c:\\prn", normalised), kMsgDeviceName);
  EXPECT_EQ(check_transfer_path("c:\\my file.trf", normalised), 0);
  EXPECT_EQ(normalised, "C:\\MY_FILE.TRF");
  // The screen takes the host path of the test directory as typed.
  setenv("TLV4DRIVES", ("T=" + dir_.string()).c_str(), 1);
  // The input is queued before the screen is called, since file_import does not return until the
  // screen is left. The drive letter T leads to the test directory through TLV4DRIVES.
  type("T:\\T.TRF");
  keys({key::kF10, key::kEnter});   // import, and the message's OK
  EXPECT_EQ(file_import(), 27);
  // The variable belongs to the whole process, so it is removed before another test can see it.
  unsetenv("TLV4DRIVES");
  EXPECT_TRUE(seen("posted as one journal entry"));
  EXPECT_EQ(entries().headers.size(), 1u);
}

// ---- Consolidate -------------------------------------------------------------------

class Consolidate : public Import {
 protected:
  // Also writes the reference, which is blank unless given. Calling it again without one therefore
  // clears a target set earlier.
  void set_balance(std::string_view number, double balance, std::string_view reference = "") {
    change(number, [&](chart::AccountRecord& r) {
      A::dCurBal.set(r, balance);
      A::caAcctRef.set(r, reference);
    });
  }
  // Returns the text of the file written, or an empty string when none was left. An earlier
  // OUT.TRF is removed first, because writing refuses a file that exists, and the accounts are
  // opened again afterwards so that a test can go on changing them.
  std::string run(const ConsolidateChoices& c, ConsolidateOutcome* outcome = nullptr) {
    std::string path = (dir_ / "OUT.TRF").string();
    fs::remove(path);
    accounts_.close();   // the run holds the accounts exclusively
    ConsolidateOutcome o = write_transfer_file(path, c);
    EXPECT_EQ(accounts_.open(kFileAcct, int(A::kLength)), 0);
    if (outcome) *outcome = o;
    return fs::exists(path) ? tlv4test::read_file_text(path) : std::string();
  }
  // The fields not set here keep their defaults: current balances, in full, for accounts with or
  // without a reference.
  static ConsolidateChoices choices() {
    ConsolidateChoices c;
    c.source = "CONS";
    c.description = "March";
    c.date = 20260331;
    return c;
  }
};

TEST_F(Consolidate, WritesEachDetailAccountWithItsSideAndPercentage) {
  set_balance("1000", 1200.00);
  set_balance("2000", -40.00);    // a debit balance on a liability
  set_balance("4000", 1160.00);
  change("4000", [](chart::AccountRecord& r) { A::caName.set(r, "Sales, \"best\" line"); });
  ConsolidateChoices c = choices();
  c.percentage = 25;
  // A quarter of 1200, -40 and 1160 is 300, -10 and 290. The debits are 300 and the credits 290 -
  // 10 = 280, so the Difference line is a credit of 20. The side follows the account's type and
  // the sign stays with the amount. Accounts without a balance are left out.
  EXPECT_EQ(run(c), "CONS,March,20260331\r\n"
                    "1000,Account 1000,D,300.00\r\n"
                    "2000,Account 2000,C,-10.00\r\n"
                    "4000,\"Sales, \"\"best\"\" line\",C,290.00\r\n"
                    "D,Difference,C,20.00\r\n");
  // A credit balance on an asset account goes as a debit with its minus sign.
  set_balance("1000", -5.00);
  set_balance("2000", 0);
  set_balance("4000", -5.00);
  // Both sides now come to -5.00, so no Difference line is written, and account 2000 drops out
  // with its zero balance.
  EXPECT_EQ(run(choices()), "CONS,March,20260331\r\n1000,Account 1000,D,-5.00\r\n"
                            "4000,\"Sales, \"\"best\"\" line\",C,-5.00\r\n");
}

TEST_F(Consolidate, SelectWritesOnlyAccountsWithATargetUnderIt) {
  set_balance("1000", 10, "CASH");
  set_balance("5000", 10);
  ConsolidateChoices c = choices();
  c.select = true;
  ConsolidateOutcome o;
  std::string file = run(c, &o);
  // The reference takes the place of the account number, while the name stays the account's own.
  // Account 5000 has a balance but no reference, so it is left out and the Difference line makes
  // up the full 10.
  EXPECT_EQ(file, "CONS,March,20260331\r\nCASH,Account 1000,D,10.00\r\nD,Difference,C,10.00\r\n");
  // The count covers the account lines and leaves out the Difference line.
  EXPECT_EQ(o.lines, 1);
}

TEST_F(Consolidate, PeriodsSumTheirAmountsAndAreBounded) {
  change("5000", [](chart::AccountRecord& r) {
    for (int n = 1; n <= 19; ++n) A::dPeriod[n - 1].set(r, n);   // period n holds n
  });
  ConsolidateChoices c = choices();
  c.current_balances = false;
  c.first_period = 3;
  c.last_period = 5;
  ConsolidateOutcome o;
  std::string file = run(c, &o);
  // Periods 3 to 5 hold 3, 4 and 5, which makes 12. Account 5000 is an expense, so the sum goes
  // out as a debit and the Difference line as a credit.
  EXPECT_NE(file.find("5000,Account 5000,D,12.00\r\n"), std::string::npos) << file;
  EXPECT_TRUE(o.difference_line);
  EXPECT_NE(file.find("D,Difference,C,12.00\r\n"), std::string::npos) << file;
  // Twelve periods and no next year: 0 and 13 are refused.
  for (auto [first, last, message] : {std::tuple{0, 2, kMsgPeriodRange}, std::tuple{1, 13, kMsgPeriodRange},
                                      std::tuple{5, 3, kMsgLastBeforeFirst}}) {
    c.first_period = first;
    c.last_period = last;
    // A refused range leaves no file at all, so the text is empty and the reason is in the
    // outcome.
    EXPECT_EQ(run(c, &o), "");
    EXPECT_EQ(o.message, message) << first << ".." << last;
  }
}

TEST_F(Consolidate, TheDifferenceLineBalancesTheRoundedAmounts) {
  // Two debits of 33.335 are written as 33.34 each: the Difference line is
  // the sum of what was written (0.02), not of the balances (0.01).
  set_balance("1000", 33.335);
  set_balance("5000", 33.335);
  set_balance("2000", 66.66);
  ConsolidateOutcome o;
  std::string file = run(choices(), &o);
  EXPECT_TRUE(o.difference_line);
  EXPECT_NE(file.find("D,Difference,C,0.02\r\n"), std::string::npos) << file;
  // The file is read back with the reader that imports use, so the balance is checked on the
  // amounts as written, the Difference line included.
  transfer::Contents c = transfer::read_all(transfer::memory_source(std::span(
      reinterpret_cast<const uint8_t*>(file.data()), file.size())));
  double d = 0, k = 0;
  for (const transfer::Line& l : c.lines) (l.side == 'D' ? d : k) += l.amount;
  EXPECT_TRUE(amounts_equal(d, k));
  // The printout of such a file: the file as written, then a form feed
  // (no printer named in the first slot: no codes before it).
  const std::string printed = (dir_ / "LPT1.OUT").string();
  // Sends the printer's output to a file, where it can be compared byte for byte.
  setenv("TLV4LPT1", printed.c_str(), 1);
  EXPECT_TRUE(print_transfer_file((dir_ / "OUT.TRF").string()));
  unsetenv("TLV4LPT1");
  EXPECT_EQ(tlv4test::read_file_text(printed), file + "\f");
}

TEST_F(Consolidate, NothingIsLeftBehindWhenNothingIsWrittenOrTheFileExists) {
  ConsolidateOutcome o;
  EXPECT_EQ(run(choices(), &o), "") << "no account has an amount";
  EXPECT_EQ(o.message, kMsgNoAccountExported);
  std::string path = write_file("OLD.TRF", "keep me");
  set_balance("1000", 1);
  // From here the writer is called directly, so the accounts are closed by hand. The run helper
  // would not do: it uses a fixed path and deletes what is there first.
  accounts_.close();
  EXPECT_EQ(write_transfer_file(path, choices()).message, kMsgFileExists);
  EXPECT_EQ(tlv4test::read_file_text(path), "keep me");
  ConsolidateChoices c = choices();
  // A full stop in the source would make a file the reader refuses, so it is turned down before
  // any file is made.
  c.source = "C.NS";
  EXPECT_EQ(write_transfer_file((dir_ / "N.TRF").string(), c).message, kMsgSourceNotWritable);
  EXPECT_FALSE(fs::exists(dir_ / "N.TRF"));
}

// Consolidate a company whose names hold commas and quotes and whose
// amounts need rounding; import the file into another company; every
// account arrives with the amount written.
TEST_F(Consolidate, RoundTripIntoAnotherCompany) {
  struct Account {
    const char* number;
    int type;
    const char* name;
    double balance;
  };
  // The percentage used below turns -20.004 into -13.34 and 999.995 into 666.70, so rounding
  // matters on both signs. The names mix commas and quotes, and the one for 5000 is 25 characters
  // long, one more than the entry line keeps.
  const Account accounts[] = {
      {"1000", chart::kAsset, "Cash, petty", 1234.565},
      {"1100", chart::kAsset, "Bank \"main\"", -20.004},
      {"2000", chart::kLiability, "Loans, \"short\", term", 999.995},
      {"3000", chart::kCapital, "Capital", 10000},
      {"4000", chart::kRevenue, "Sales", 7777.777},
      {"5000", chart::kExpense, "Rent, Office, Main Street", 3333.333},
      {"7000", chart::kOtherDr, "Other", 0.0004},   // counts as zero: not written
  };
  // The second company gets the same account numbers, since an import refuses unknown ones. Each
  // is named "Parent", so a description found in the entry can only have come from the file.
  std::string parent = make_company("PARENT");
  set_company_directory(parent);
  {
    RecordFile parent_accounts;
    ASSERT_EQ(parent_accounts.open(kFileAcct, int(A::kLength)), 0);
    for (const Account& a : accounts) {
      chart::AccountRecord r = chart::new_account_record();
      A::caAcctNo.set(r, a.number);
      A::caName.set(r, "Parent");
      A::cLevel.set(r, '1');
      A::cGenDet.set(r, 'D');
      chart::set_account_type(r, a.type);
      char key[11];
      chart::number_key(a.number, key);
      ASSERT_EQ(parent_accounts.write(kOpInsert, r, key), 0);
    }
  }
  set_company_directory(company_);
  for (const Account& a : accounts) {
    // The fixture has already made 1000, 2000, 4000 and 5000, so only the missing numbers are
    // added. All of them then get the type, name and balance of the table.
    if (!exists(a.number)) add_account(a.number, 1, "", a.type);
    change(a.number, [&](chart::AccountRecord& r) {
      chart::set_account_type(r, a.type);
      A::caName.set(r, a.name);
      A::dCurBal.set(r, a.balance);
    });
  }
  ConsolidateChoices c = choices();
  c.percentage = 66.67;
  std::string path = (dir_ / "RT.TRF").string();
  accounts_.close();
  ASSERT_TRUE(write_transfer_file(path, c).ok());

  // From here until the directory is set back, both the import and the reading of its entry work
  // on the second company.
  set_company_directory(parent);
  TransferImport im;
  ASSERT_TRUE(import(path, &im).ok());
  Entries e = entries();
  // Set back before the checks that follow, because a failing ASSERT returns from the test at
  // once.
  set_company_directory(company_);
  ASSERT_EQ(e.headers.size(), 1u);
  EXPECT_EQ(H::caSource.get(e.headers[0]), "CONS");
  EXPECT_EQ(H::caText.get(e.headers[0]), "March");
  EXPECT_EQ(H::lEntryDate.get(e.headers[0]), 20260331);
  size_t line = 0;
  double debits = 0, credits = 0;
  for (const Account& a : accounts) {
    // An account that was not written must not use up an entry line, so it is skipped before the
    // index moves on. This keeps the table and the lines in step.
    if (std::fabs(a.balance) < 0.001) continue;
    ASSERT_LT(line, e.lines.size());
    const L::Bytes& l = e.lines[line++];
    EXPECT_EQ(L::caAcctNo.get(l), a.number);
    EXPECT_EQ(L::caDesc.get(l), std::string(a.name).substr(0, 24));
    EXPECT_EQ(L::cSide.get(l), chart::normal_side(a.type)) << a.number;
    // The expected amount is rounded after the percentage is applied: 1234.565 * 0.6667 is about
    // 823.085 and is stored as 823.08.
    EXPECT_DOUBLE_EQ(L::dAmount.get(l), round_to(a.balance * (c.percentage / 100.0), 2)) << a.number;
    (L::cSide.get(l) == 'D' ? debits : credits) += L::dAmount.get(l);
  }
  // Six of the seven accounts are written, and the Difference line makes seven lines.
  ASSERT_EQ(e.lines.size(), line + 1) << "and the Difference line";
  const L::Bytes& difference = e.lines.back();
  EXPECT_EQ(L::caAcctNo.get(difference), "D");
  (L::cSide.get(difference) == 'D' ? debits : credits) += L::dAmount.get(difference);
  EXPECT_TRUE(amounts_equal(debits, credits));
  EXPECT_DOUBLE_EQ(H::dAmount.get(e.headers[0]), im.debit_total());
}

TEST_F(Consolidate, TheScreenWritesTheFile) {
  set_balance("1000", 50);
  set_balance("2000", 50);
  setenv("TLV4DRIVES", ("T=" + dir_.string()).c_str(), 1);
  accounts_.close();
  type("CONS");
  // The second Enter passes a field without typing anything. No date is typed anywhere, and the
  // file carries 20260314 in its header.
  keys({key::kEnter});
  keys({key::kEnter});
  type("March");
  keys({key::kEnter});
  type("T:\\SCREEN.TRF");
  keys({key::kF10, key::kEnter});
  EXPECT_EQ(file_consolidate(), 27);
  unsetenv("TLV4DRIVES");
  EXPECT_TRUE(seen("debits and credits")) << last_screen();
  // The two amounts of 50 balance, so the file ends without a Difference line.
  EXPECT_EQ(tlv4test::read_file_text((dir_ / "SCREEN.TRF").string()),
            "CONS,March,20260314\r\n1000,Account 1000,D,50.00\r\n2000,Account 2000,C,50.00\r\n");
}

// ---- A crash in the middle ----------------------------------------------------------

// kill -9 of the record manager while imports run, 100 times: after each
// restart every entry is whole (its header, all its lines, its number
// counted) or not there at all.
TEST_F(Import, KilledInTheMiddleAnEntryIsWholeOrAbsent) {
  constexpr int kLines = 200;
  std::string text = kHead;
  // One hundred pairs of 1.25 on each side make 200 lines and totals of 125.00, so the file is
  // balanced and only the kill can stop it.
  for (int i = 0; i < kLines / 2; ++i) text += "1000,Cash,D,1.25\r\n2000,Loan,C,1.25\r\n";
  std::string path = write_file("BIG.TRF", text);
  std::mt19937 rng(20260314);
  int posted = 0, cut = 0;
  // The rounds share one company and nothing is cleared between them, so the counts below grow
  // with each import that gets through.
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    accounts_.close();
    // Written by the import thread and read here, hence atomic. The first says that the file has
    // been read as far as its header, the second that posting reported success.
    std::atomic<bool> started{false}, finished{false};
    std::thread importer([&] {
      TransferImport im;
      if (!im.open(path).ok() || !im.read_header().ok()) return;
      started = true;
      if (im.check().ok() && im.post().ok()) finished = true;
    });
    // Waits until the import is under way, but gives up after 200000 naps of at least 20
    // microseconds, about 4 seconds, so that an import that never starts cannot hang the test.
    for (int spin = 0; !started && spin < 200000; ++spin)
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    // The first round's import is let finish, so that kills after a commit
    // are seen however slow the machine is; the others are cut at random.
    for (int spin = 0; round == 0 && !finished && spin < 10000; ++spin)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Adds a delay of 0 to just under 40 milliseconds, so that the kill falls at a different point
    // of the checking or posting in each round.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
    bool killed = tlv4test::kill_private_record_manager();
    // The thread is joined before the first ASSERT, because leaving the scope with a running
    // thread would end the whole program. After the join the value of finished is final.
    importer.join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(killed);
    // The open handles belong to the record manager that was killed. They are dropped before the
    // new one starts, and the accounts are opened afresh.
    close_all_files();
    ASSERT_TRUE(tlv4test::start_private_record_manager(mastertest::root()));
    ASSERT_EQ(accounts_.open(kFileAcct, int(A::kLength)), 0);

    Entries e = entries();
    int n = int(e.headers.size());
    // An import that reported success must have survived the kill. One that did not may still be
    // there, when the commit was done but the answer never arrived, so a round adds either nothing
    // or one entry.
    ASSERT_GE(n, posted + (finished ? 1 : 0));
    ASSERT_LE(n, posted + 1);
    if (n == posted) ++cut;
    // Every header must have its 200 lines, and no lines may be left over from an import that was
    // cut off. The journal counter must agree as well, so a number taken by a lost entry has to be
    // given back.
    ASSERT_EQ(e.lines.size(), size_t(kLines) * size_t(n));
    ASSERT_EQ(journal_counter("GJ"), n);
    posted = n;
  }
  // The kills came both before and after commits.
  EXPECT_GT(posted, 0);
  // Without at least one cut round the test would have shown nothing about taking back a
  // half-written entry.
  EXPECT_GT(cut, 0);
}

}  // namespace
