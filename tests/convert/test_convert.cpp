// Conversion of version-3 companies on a real record manager: the small
// and the large generated company checked record class by record class
// against the data they were made from, the passwords at every level, and
// each way a conversion stops (with the old directory as it was and the
// new company gone).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "lib/dictionary.h"
#include "lib/format.h"
#include "modules/files/company.h"
#include "modules/files/convert.h"
#include "modules/masters/chart.h"
#include "modules/masters/ledger.h"
#include "platform/keys_bios.h"
#include "tests/support/master_company.h"
#include "tests/support/test_files.h"
#include "tools/v3gen.h"

namespace {

namespace fs = std::filesystem;
using A = rec::Acct;

// The YYYYMMDD of a generator's YYMMDD (the expected value, worked out here).
Date full(int32_t yymmdd) {
  // Zero means no date and has to stay zero; without this test it would fall into the 2000s and
  // come out as 20000000.
  if (yymmdd == 0) return 0;
  int32_t a = std::abs(yymmdd);
  // The year part picks the century, with 80 as the turning point: 260210 gives 26 and so
  // 20260210, while 901022 gives 90 and so 19901022. The work is done on the absolute value and
  // the sign put back afterwards, because check_ledger() reads a meaning from a negative date.
  Date d = (a / 10000 < 80 ? 20000000 : 19000000) + a;
  return yymmdd < 0 ? -d : d;
}
// Sums and products of doubles are rounded to two decimals before they are compared with stored
// amounts.
double cents(double x) { return round_to(x, 2); }

// Every record of a file in key order.
template <typename R>
std::vector<typename R::Bytes> all_records(int file) {
  // Collects copies, so the records stay valid after the file object is gone. Callers rely on the
  // key order of the result: check_ledger() for the lines within an entry, check_purchases() for
  // the whole file.
  std::vector<typename R::Bytes> out;
  RecordFile f;
  EXPECT_EQ(f.open(file, int(R::kLength)), 0) << file;
  typename R::Bytes r{};
  uint8_t key[kKeyBufferLength] = {};
  // The walk ends at the first nonzero status, whatever it is, so the result alone does not show
  // that the whole file was read. That is why the checks compare the number of records with the
  // source data before they look at contents.
  for (int s = f.read(kOpGetFirst, r, key); s == 0; s = f.read(kOpGetNext, r, key)) out.push_back(r);
  return out;
}

// Indexes a file by the text of one field. Two records with the same text leave one map entry, the
// later in key order, so a size compared with the source data also shows up duplicates.
template <typename R>
std::map<std::string, typename R::Bytes> by_text(int file, const rec::Text<R::kLength>& field) {
  std::map<std::string, typename R::Bytes> out;
  for (const auto& r : all_records<R>(file)) out[field.get(r)] = r;
  return out;
}

// Fixture for conversions from short_/OLD to short_/NEW. A test writes a generated company to
// old_, runs convert(), and compares the new files with the same generator data through the check_
// methods, which have to run inside in_new_company().
class Convert : public mastertest::Company {
 protected:
  void SetUp() override {
    mastertest::Company::SetUp();
    // A failed ASSERT in the base SetUp() only returns from that function, so it has to be asked
    // for here before its directories are used.
    if (HasFatalFailure()) return;
    // These files are added to the BASE directory the base fixture made. copy_file() without
    // options fails on a target that exists, so the base fixture must not bring them itself.
    const fs::path shipped = fs::path(TLV4_TEST_PROGDIR) / "TLV4BASE";
    for (const char* f : {"Tlv4File.dat", "Tlv4REPH.db", "Tlv4REPD.db"})
      fs::copy_file(shipped / f, dir_ / "BASE" / f);
    // A short directory, so that the company list can hold the new
    // company's (35 characters at most).
    short_ = tlv4test::make_temp_dir("cv");
    // Both forms start out equal. They are kept apart so that a test can send the conversion
    // elsewhere through new_dos_ while new_ still names the usual directory.
    old_ = old_dos_ = short_ + "/OLD";
    new_ = new_dos_ = short_ + "/NEW";
  }
  void TearDown() override {
    tlv4test::remove_temp_dir(short_);
    mastertest::Company::TearDown();
  }

  // Every step of a conversion without screens: the first message, or 0.
  int convert(int closed = 2, convert::Conversion* kept = nullptr) {
    // Progress lines are kept as the message number, a space and the name, the form line_seen()
    // searches for. The notice callback is left empty.
    convert::Conversion own({.notice = {}, .line = [this](int text, std::string_view name) {
      lines_.push_back(std::to_string(text) + " " + std::string(name));
    }});
    // A caller that passes its own object can question it after the run, for example for
    // finished() or kept_reports(). Its own callbacks then apply, so lines_ fills only if the
    // caller wired them to it.
    convert::Conversion& c = kept ? *kept : own;
    // The steps run in this order and the first nonzero message skips all later ones.
    // create_company() comes before the periods and entries are checked, so a refusal from there
    // on happens when the new company already exists and has to be taken away again.
    int m = c.check_old(old_dos_);
    if (m == 0) m = c.check_new(new_dos_);
    if (m == 0) m = c.read_old_settings();
    if (m == 0) m = c.create_company();
    if (m == 0) m = c.close_periods(closed);
    if (m == 0) m = c.check_old_entries();
    if (m == 0) m = c.convert_tables();
    if (m == 0) m = c.finish();
    // Kept for the failure text of the tests, since the message number alone does not carry the
    // status.
    status_ = c.status();
    return m;
  }
  // The record-manager layer on the new company while `work` runs.
  template <typename Work>
  void in_new_company(Work work) {
    // The company directory is shared state of the record-manager layer, so it is put back
    // afterwards. A failed ASSERT inside the work only returns from the lambda or helper it stands
    // in, and the line that restores the directory still runs.
    std::string saved = company_directory();
    set_company_directory(new_dos_);
    work();
    set_company_directory(saved);
  }
  // A set makes the comparison independent of the order in which the directory is listed. It holds
  // names only, so it shows files that vanished or appeared, not changed contents.
  std::set<std::string> old_files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(old_)) names.insert(e.path().filename().string());
    return names;
  }
  // The space after the number is part of the prefix, so a search for 12 finds "12 NAME" but not
  // "123 NAME".
  bool line_seen(int text) const {
    for (const std::string& l : lines_)
      if (l.rfind(std::to_string(text) + " ", 0) == 0) return true;
    return false;
  }

  // The argument closed is the number of closed periods given to convert(); it decides in which
  // slots the old balance and the later change are expected.
  void check_accounts(const v3gen::Company& c, int closed) {
    auto accounts = by_text<A>(kFileAcct, A::caAcctNo);
    ASSERT_EQ(accounts.size(), c.accounts.size());
    // Position 3 of the old interface accounts is the bank account. It is not among the ten
    // positions check_settings() compares; it shows instead as the account's bank mark and as a
    // record in the bank file.
    const std::string bank = c.settings.accounts[3];
    const char letters[] = "ALCREO";
    // The position of a letter in letters picks the type here: A gives 1, R gives 4, and O, the
    // sixth, gives 7, as 6 is left out. Both arrays must change together, and the generator may
    // use no other letter.
    const int types[] = {1, 2, 3, 4, 5, 7};
    for (const v3gen::Account& a : c.accounts) {
      SCOPED_TRACE(a.number);
      const auto& r = accounts.at(a.number);
      int type = types[std::strchr(letters, a.type) - letters];
      EXPECT_EQ(A::caName.get(r), a.name);
      EXPECT_EQ(A::cAcctType.get(r), type);
      EXPECT_EQ(A::caTypeDesc.get(r), chart::type_name(type));
      // The level is stored as a character, so level 3 is '3'. Level 10 has no single digit, and
      // the test of the stops expects such an account to be refused.
      EXPECT_EQ(A::cLevel.get(r), '0' + a.level);
      EXPECT_EQ(A::cGenDet.get(r), a.gen_det);
      EXPECT_EQ(A::caGenAcctNo.get(r), a.general);
      EXPECT_EQ(A::cBank.get(r), a.number == bank ? 'Y' : 'N');
      double current = cents(a.balance + a.change);
      EXPECT_DOUBLE_EQ(A::dCurBal.get(r), current);
      // With two periods closed, the old balance is expected in dPeriod[1], the last closed one,
      // and the change since then in dPeriod[2], the first open one, with a beginning balance of
      // 0. With none closed, the old balance is itself the beginning balance and the change goes
      // to dPeriod[0].
      if (closed >= 1) {
        EXPECT_DOUBLE_EQ(A::dPeriod[size_t(closed - 1)].get(r), cents(a.balance));
        EXPECT_DOUBLE_EQ(A::dPeriod[size_t(closed)].get(r), cents(a.change));
        EXPECT_DOUBLE_EQ(A::dBegBal.get(r), 0);
      } else {
        EXPECT_DOUBLE_EQ(A::dBegBal.get(r), cents(a.balance));
        EXPECT_DOUBLE_EQ(A::dPeriod[0].get(r), cents(a.change));
      }
      // Accounts of types 4 and 5 start each year from nothing, so a last-year beginning balance
      // in the old data is expected to be dropped for them.
      EXPECT_DOUBLE_EQ(A::dLYBegBal.get(r), type == 4 || type == 5 ? 0 : cents(a.last_year_begin));
      EXPECT_DOUBLE_EQ(A::dLYTotal.get(r), cents(a.last_year));
      // The whole of last year's figure is expected in the twelfth slot, index 11, the same amount
      // as in the total.
      EXPECT_DOUBLE_EQ(A::dLYPeriod[11].get(r), cents(a.last_year));
      // The debits less the credits are the balance on the debit side.
      double net = A::dDebits.get(r) - A::dCredits.get(r);
      // For types 5 and 4 one side alone must equal the balance. For the others only the
      // difference is checked, with its sign turned for credit types: a credit account at 100 must
      // give -100. The small tolerance allows for the subtraction of two doubles.
      if (type == 5) EXPECT_DOUBLE_EQ(A::dDebits.get(r), current);
      else if (type == 4) EXPECT_DOUBLE_EQ(A::dCredits.get(r), current);
      else EXPECT_NEAR(net, chart::is_debit_type(type) ? current : -current, 1e-9);
    }
    // The settings may name no bank account; only when they do must the bank file hold a record
    // under that number.
    if (!bank.empty()) {
      auto banks = by_text<rec::Bank>(kFileBank, rec::Bank::caAcctNo);
      ASSERT_EQ(banks.count(bank), 1u);
    }
  }

  // The cut at 14 fits a full number exactly: "(604) 555-1234" has 14 characters. An empty area
  // with a number still gets its brackets, and only when both parts are empty is the result empty.
  static std::string phone(const std::string& area, const std::string& number) {
    return area.empty() && number.empty() ? "" : ("(" + area + ") " + number).substr(0, 14);
  }

  // Customers and vendors share the generator's Party type. Terms and tax rates stand as figures
  // in the old data but as codes in the new records, so these checks follow each code into its
  // table and compare the figures there.
  void check_parties(const v3gen::Company& c) {
    using C = rec::Cust;
    using V = rec::Vend;
    auto customers = by_text<C>(kFileCust, C::caCustNo);
    auto vendors = by_text<V>(kFileVend, V::caVendNo);
    ASSERT_EQ(customers.size(), c.customers.size());
    ASSERT_EQ(vendors.size(), c.vendors.size());
    auto terms = by_text<rec::Term>(kFileTerm, rec::Term::caTermNo);
    auto taxes = by_text<rec::TxTb>(kFileTxTb, rec::TxTb::caTaxNo);
    auto check_terms = [&](const std::string& code, const v3gen::Party& p) {
      // Terms of three zeros mean no terms, and the party must then carry an empty code instead of
      // one that leads to a record of zeros.
      if (p.terms_percent == 0 && p.discount_days == 0 && p.due_days == 0) {
        EXPECT_EQ(code, "");
        return;
      }
      // The code must exist before at() is used, which would throw. A failure here leaves only
      // this lambda, and the other fields of the party are still checked.
      ASSERT_EQ(terms.count(code), 1u) << code;
      const auto& t = terms.at(code);
      EXPECT_EQ(rec::Term::cKind.get(t), 'N');
      EXPECT_EQ(rec::Term::fDiscount.get(t), p.terms_percent);
      EXPECT_EQ(rec::Term::iDiscDays.get(t), p.discount_days);
      EXPECT_EQ(rec::Term::iDueDays.get(t), p.due_days);
    };
    auto message = [&](const std::string& line) {
      // Text that does not begin with a number gives 0 and so no message. A number counts only if
      // it is from 1 to 40 and that message has text: "7" stays "7" when message 7 is filled and
      // becomes empty when it is blank.
      int n = std::atoi(line.c_str());
      return n >= 1 && n <= 40 && !c.settings.messages[size_t(n - 1)].empty() ? std::to_string(n) : "";
    };
    for (const v3gen::Party& p : c.customers) {
      SCOPED_TRACE(p.number);
      const auto& r = customers.at(p.number);
      EXPECT_EQ(C::caName.get(r), p.name);
      EXPECT_EQ(C::caAddress1.get(r), p.address1);
      EXPECT_EQ(C::caAddress2.get(r), p.address2);
      EXPECT_EQ(C::caCity.get(r), p.city);
      EXPECT_EQ(C::caState.get(r), p.state);
      EXPECT_EQ(C::caZip.get(r), p.postal);
      EXPECT_EQ(C::caPhone.get(r), phone(p.area, p.phone));
      EXPECT_EQ(C::caPhone2.get(r), phone(p.area2, p.phone2));
      EXPECT_EQ(C::caMsgNo.get(r), message(p.message_line));
      EXPECT_EQ(C::caEntry21.get(r), p.code);
      EXPECT_EQ(C::caEntry20.get(r), p.code20);
      EXPECT_EQ(C::caDeptNo.get(r), p.department);
      check_terms(C::caTermNo.get(r), p);
      EXPECT_EQ(C::cAcctKind.get(r), p.balance_forward ? 'B' : 'O');
      EXPECT_EQ(C::dCreditLimit.get(r), p.credit_limit);
      EXPECT_EQ(C::dTotal1.get(r), p.balance);
      EXPECT_EQ(C::dCurBal.get(r), p.balance);
      // The balance is also split by sign into two positive figures: 250 gives 250 and 0, while
      // -40 gives 0 and 40. The signed balance itself stays in dTotal1 and dCurBal.
      EXPECT_EQ(C::dTotal2.get(r), p.balance > 0 ? p.balance : 0);
      EXPECT_EQ(C::dTotal3.get(r), p.balance < 0 ? -p.balance : 0);
      EXPECT_EQ(C::lDate1.get(r), full(p.date1));
      EXPECT_EQ(C::lDate2.get(r), full(p.date2));
      EXPECT_EQ(C::fRate.get(r), p.rate);
      std::string tax = C::caTaxNo.get(r);
      // A rate of zero must give an empty tax code, not a code for a zero rate.
      if (p.tax_rate == 0) {
        EXPECT_EQ(tax, "");
      } else {
        ASSERT_EQ(taxes.count(tax), 1u) << tax;
        EXPECT_EQ(rec::TxTb::fRate.get(taxes.at(tax)), p.tax_rate);
      }
      for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(C::lCount1[i].get(r), p.counts[i]);
        // These old figures have decimals and the new ones are whole numbers. lround() takes
        // halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
        EXPECT_EQ(C::lCount3[i].get(r), std::lround(p.row3[i]));
        EXPECT_EQ(C::lCount4[i].get(r), std::lround(p.row4[i]));
      }
    }
    for (const v3gen::Party& p : c.vendors) {
      SCOPED_TRACE(p.number);
      const auto& r = vendors.at(p.number);
      EXPECT_EQ(V::caName.get(r), p.name);
      EXPECT_EQ(V::caAddress1.get(r), p.address1);
      EXPECT_EQ(V::caCity.get(r), p.city);
      EXPECT_EQ(V::caZip.get(r), p.postal);
      EXPECT_EQ(V::caPhone.get(r), phone(p.area, p.phone));
      EXPECT_EQ(V::caEntry18.get(r), p.code);
      EXPECT_EQ(V::caEntry19.get(r), p.department);
      check_terms(V::caTermNo.get(r), p);
      EXPECT_EQ(V::cAcctKind.get(r), p.balance_forward ? 'B' : 'O');
      EXPECT_EQ(V::dCreditLimit.get(r), p.credit_limit);
      EXPECT_EQ(V::dTotal1.get(r), p.balance);
      EXPECT_EQ(V::dCurBal.get(r), p.balance);
      EXPECT_EQ(V::dTotal2.get(r), p.balance > 0 ? p.balance : 0);
      EXPECT_EQ(V::dTotal3.get(r), p.balance < 0 ? -p.balance : 0);
      EXPECT_EQ(V::lDate1.get(r), full(p.date1));
      EXPECT_EQ(V::lDate2.get(r), full(p.date2));
      EXPECT_EQ(V::caMsgNo.get(r), message(p.message_line));
      for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(V::lCount1[i].get(r), p.counts[i]);
        EXPECT_EQ(V::lCount3[i].get(r), std::lround(p.row3[i]));
        EXPECT_EQ(V::lCount4[i].get(r), 0) << "vendors carry no fourth row";
      }
    }
  }

  // Every old product is looked up by its number, after the equal sizes have shown that nothing
  // was added, lost or doubled.
  void check_products(const v3gen::Company& c) {
    using P = rec::Prod;
    auto products = by_text<P>(kFileProd, P::caItemNo);
    ASSERT_EQ(products.size(), c.products.size());
    for (const v3gen::Product& p : c.products) {
      SCOPED_TRACE(p.number);
      const auto& r = products.at(p.number);
      EXPECT_EQ(P::cType.get(r), p.service ? 'S' : 'P');
      EXPECT_EQ(P::cAssembly.get(r), 'N');
      EXPECT_EQ(P::caDesc.get(r), p.description);
      // One old code fills two new fields, caEntry14 here and caEntry18 below.
      EXPECT_EQ(P::caEntry14.get(r), p.code1);
      EXPECT_EQ(P::caEntry18.get(r), p.code1);
      // Pack sizes below 1 count as 1, so 0 becomes 1 and 12 stays 12. The same figure must stand
      // in both iPackSize and iFactor.
      int pack = p.pack_size < 1 ? 1 : p.pack_size;
      EXPECT_EQ(P::iPackSize.get(r), pack);
      EXPECT_EQ(P::iFactor.get(r), pack);
      EXPECT_EQ(P::caDept.get(r), p.department);
      EXPECT_EQ(P::caEntry7.get(r), p.code2);
      EXPECT_EQ(P::caVendNo1.get(r), p.vendor);
      EXPECT_EQ(P::dAmount21.get(r), p.amount21);
      EXPECT_EQ(P::cFlag.get(r), p.flag);
      EXPECT_EQ(P::lActivity1.get(r), full(p.date1));
      EXPECT_EQ(P::lActivity2.get(r), full(p.date2));
      EXPECT_EQ(P::lNumber9.get(r), p.number9);
      EXPECT_EQ(P::lNumber10.get(r), p.number10);
      EXPECT_EQ(P::dAmount17.get(r), p.amount17);
      EXPECT_EQ(P::dAmount28.get(r), p.amount28);
      EXPECT_EQ(P::dAmount29.get(r), p.amount29);
      EXPECT_EQ(P::dOnHand.get(r), p.on_hand);
      EXPECT_EQ(P::dStock1.get(r), p.stock[0]);
      EXPECT_EQ(P::dStock2.get(r), p.stock[1]);
      EXPECT_EQ(P::dStock3.get(r), p.stock[2]);
      // Pointers to the five row descriptors let one loop walk them beside p.history[row]. Each
      // row has five slots, of which the first four are compared with the old figures.
      const rec::Repeated<rec::Long<P::kLength>, 5>* rows[5] = {&P::lHist1, &P::lHist2, &P::lHist3,
                                                               &P::lHist4, &P::lHist5};
      for (size_t row = 0; row < 5; ++row)
        for (size_t i = 0; i < 4; ++i) {
          double x = p.history[row][i];
          EXPECT_EQ((*rows[row])[i].get(r), std::fabs(x) < 0.001 ? 0 : std::lround(x)) << row << i;
        }
    }
  }

  void check_open_items(const v3gen::Company& c) {
    using O = rec::AROP;
    using I = rec::OpenItem;
    // Receivables and payables are read through the same record layout, so one pass serves both;
    // only the file, the source list and the type letters differ.
    for (bool payables : {false, true}) {
      const std::vector<v3gen::OpenItem>& items = payables ? c.payables : c.receivables;
      auto stored = all_records<O>(payables ? kFileAPOP : kFileAROP);
      ASSERT_EQ(stored.size(), items.size());
      std::map<std::string, O::Bytes> by_document;
      for (const auto& r : stored) by_document[O::caDocNo.get(r)] = r;
      // The old type code, 1 to 7, is the index; position 0 only fills the place. Codes 2 and 5
      // trade letters between the two lists, and code 3 is 'F' for receivables but 'P' for
      // payables, the same as code 4. The last value is the number 7, not the digit.
      const char receivable[] = {0, 'I', 'D', 'F', 'P', 'C', 'K', 7};
      const char payable[] = {0, 'I', 'C', 'P', 'P', 'D', 'K', 7};
      for (const v3gen::OpenItem& o : items) {
        SCOPED_TRACE(o.document);
        const auto& r = by_document.at(o.document);
        EXPECT_EQ(O::caOwner.get(r), o.owner);
        EXPECT_EQ(O::caText.get(r), o.text);
        EXPECT_EQ(I::cItemType.get(r), (payables ? payable : receivable)[o.type_code]);
        EXPECT_EQ(I::cOrigin.get(r), o.origin);
        EXPECT_EQ(I::lDocDate.get(r), full(o.document_date));
        EXPECT_EQ(I::lDate.get(r), full(o.date));
        EXPECT_EQ(I::lDueDate.get(r), full(o.due_date));
        EXPECT_EQ(I::dAmount.get(r), o.amount);
        EXPECT_EQ(I::dDiscount.get(r), o.discount);
        EXPECT_EQ(I::dTaken.get(r), o.taken);
      }
    }
  }

  // Old ledger lines carry the entry's source and number themselves; the new files have a header
  // and numbered lines per entry. The expected entries are therefore first gathered from the old
  // lines and then matched with what was stored.
  void check_ledger(const v3gen::Company& c) {
    using H = rec::GLTH;
    using L = rec::GLTD;
    // The old entries in the order the old file holds them.
    std::vector<std::pair<std::string, std::string>> order;
    std::map<std::pair<std::string, std::string>, std::vector<const v3gen::LedgerLine*>> lines;
    for (const v3gen::LedgerLine& l : c.ledger) {
      auto id = std::make_pair(l.source, l.number);
      // Looking up an unknown id creates an empty list, so an empty list means the entry is met
      // for the first time. Later lines of the same entry join it without changing its place in
      // the order.
      if (lines[id].empty()) order.push_back(id);
      lines[id].push_back(&l);
    }
    auto headers = all_records<H>(kFileGLTH);
    auto details = all_records<L>(kFileGLTD);
    ASSERT_EQ(headers.size(), order.size());
    ASSERT_EQ(details.size(), c.ledger.size());
    std::map<std::string, H::Bytes> header_of;
    for (const auto& h : headers) header_of[H::caSource.get(h) + "/" + H::caEntryNo.get(h)] = h;
    std::map<std::string, std::vector<L::Bytes>> lines_of;
    // Reading in key order and appending keeps the lines of each entry in their stored sequence,
    // which the comparison by position further down depends on.
    for (const auto& l : details) lines_of[L::caSource.get(l) + "/" + L::caEntryNo.get(l)].push_back(l);
    std::map<std::string, int> counter;
    for (const auto& id : order) {
      // Entries are renumbered within each source by first appearance. If the old file holds GJ/A,
      // AR/X, GJ/B, they become GJ 1, AR 1 and GJ 2; the old number survives as the header's text.
      std::string number = ledger::entry_number_text(++counter[id.first]);
      std::string key = id.first + "/" + number;
      SCOPED_TRACE(key);
      ASSERT_EQ(header_of.count(key), 1u);
      const H::Bytes& h = header_of.at(key);
      const std::vector<const v3gen::LedgerLine*>& old = lines.at(id);
      // The first line's date stands for the entry. Its sign is a mark, not part of the day:
      // -260115 must give the entry date 20260115, cMark1 'Y' and the same day in lDate2, while a
      // positive date leaves 'N' and 0.
      int32_t date = old.front()->date;
      EXPECT_EQ(H::lEntryDate.get(h), std::abs(full(date)));
      EXPECT_EQ(H::caText.get(h), id.second);
      EXPECT_EQ(H::cMark1.get(h), date < 0 ? 'Y' : 'N');
      EXPECT_EQ(H::cMark2.get(h), 'N');
      EXPECT_EQ(H::lDate2.get(h), date < 0 ? std::abs(full(date)) : 0);
      double amount = 0;
      const std::vector<L::Bytes>& stored = lines_of.at(key);
      ASSERT_EQ(stored.size(), old.size());
      for (size_t k = 0; k < old.size(); ++k) {
        const L::Bytes& l = stored[k];
        EXPECT_EQ(L::iLine.get(l), int(k + 1));
        EXPECT_EQ(L::caAcctNo.get(l), old[k]->account);
        EXPECT_EQ(L::caDesc.get(l), old[k]->description);
        EXPECT_EQ(L::cSide.get(l), old[k]->side);
        EXPECT_EQ(L::dAmount.get(l), old[k]->amount);
        EXPECT_EQ(L::lDate.get(l), std::abs(full(old[k]->date)));
        // The header amount is the plain sum of the line amounts, whatever side they are on.
        amount += old[k]->amount;
      }
      EXPECT_DOUBLE_EQ(H::dAmount.get(h), amount);
    }
  }

  // The argument next_year tells whether the conversion closed all the periods and so should have
  // opened the following year.
  void check_settings(const v3gen::Company& c, bool next_year) {
    const v3gen::Settings& s = c.settings;
    CompanyRecord company{};
    ASSERT_EQ(get_setting_record(kKindCompany, company.data(), kCompanyLength), 0);
    EXPECT_EQ(rec::Company::caName.get(company), trim(s.company[0], 3));
    EXPECT_EQ(rec::Company::caAddress3.get(company), s.company[3]);
    InterfaceRecord i{};
    ASSERT_EQ(get_setting_record(kKindInterface, i.data(), kInterfaceLength), 0);
    // Maps new interface accounts to old ones: new account k comes from old position from[k - 1],
    // so account 1 comes from position 0 and account 4 from position 8. Old position 3, the bank
    // account, is handled in check_accounts().
    const int from[10] = {0, 1, 2, 8, 10, 4, 9, 7, 11, 5};
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(trimmed(interface_account(i, k)), s.accounts[size_t(from[k - 1])]) << k;
    EXPECT_EQ(rec::Interface::cCosting.get(i), s.costing == "ST" ? 'S' : 'A');
    EXPECT_EQ(rec::Interface::cDeptMode.get(i), s.department_mode);
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(interface_counter(i, j), s.counters[size_t(j - 1)]);
    EXPECT_EQ(rec::Interface::cSalesAnalysis.get(i), 2);
    EXPECT_EQ(rec::Interface::cNextYearOpen.get(i), next_year ? 1 : 0);
    EXPECT_EQ(rec::Interface::cLookupCustVend.get(i), 1) << "the new company's own bytes stay";

    PasswordsRecord p{};
    ASSERT_EQ(get_setting_record(kKindPasswords, p.data(), kPasswordsLength), 0);
    // The expected passwords come from the conversion's own function, so this part proves that
    // they were stored and can be matched at each level, not how they are derived from the old
    // ones.
    std::array<std::string, 6> levels = convert::converted_passwords(s.passwords);
    for (int level = 1; level <= 6; ++level) {
      SCOPED_TRACE(level);
      EXPECT_FALSE(password_blank(p, level));
      EXPECT_TRUE(password_matches(p, level, levels[size_t(level - 1)]));
      // Each level must refuse the empty password too, so that no level is left open by the
      // conversion.
      EXPECT_FALSE(password_matches(p, level, ""));
      EXPECT_FALSE(password_matches(p, level, "WRONG"));
    }

    StatementsRecord st{};
    ASSERT_EQ(get_setting_record(kKindStatements, st.data(), kStatementsLength), 0);
    // The raw field is compared, so padding blanks count as well as the text.
    for (size_t m = 0; m < 10; ++m) EXPECT_EQ(rec::Statements::caLine[m].raw(st), s.statements[m]) << m;
    ScheduleRecord sc{};
    ASSERT_EQ(get_setting_record(kKindSchedule, sc.data(), kScheduleLength), 0);
    const int16_t standard[7] = {9999, 60, 30, 0, -31, -61, -91};
    for (size_t k = 0; k < 7; ++k) {
      // A first bound of 0 means that the old table was not filled in, and the standard bounds are
      // then expected in all seven places. The second table is always the standard one.
      int16_t upper = s.aging[0][0] == 0 ? standard[k] : s.aging[0][k];
      EXPECT_EQ(rec::Schedule::iTable1Upper[k].get(sc), upper) << k;
      EXPECT_EQ(rec::Schedule::iTable2Upper[k].get(sc), standard[k]) << k;
    }
    // Each lower bound lies one above the next upper bound, so the first range starts at 61
    // because the second ends at 60. The last range has no follower and runs down to -9999.
    EXPECT_EQ(rec::Schedule::iTable2Lower[0].get(sc), 61);
    EXPECT_EQ(rec::Schedule::iTable2Lower[6].get(sc), -9999);

    auto messages = by_text<rec::Msgs>(kFileMsgs, rec::Msgs::caMsgNo);
    size_t filled = 0;
    for (size_t m = 0; m < 40; ++m) {
      // Blank messages get no record, but the others keep their numbers: with message 3 blank,
      // message 4 is still stored as "4". The count after the loop shows that no blank one was
      // stored.
      if (s.messages[m].empty()) continue;
      ++filled;
      EXPECT_EQ(rec::Msgs::caDescription.get(messages.at(std::to_string(m + 1))), s.messages[m]);
    }
    EXPECT_EQ(messages.size(), filled);
    // Billing and purchase codes share one record layout. As with the messages, a code without a
    // description is left out and the rest keep their position as number.
    for (bool billing : {false, true}) {
      auto codes = by_text<rec::POCd>(billing ? kFileBICd : kFilePOCd, rec::POCd::caCodeNo);
      const std::vector<v3gen::Code>& list = billing ? s.billing_codes : s.purchase_codes;
      size_t n = 0;
      for (size_t k = 0; k < list.size(); ++k) {
        if (list[k].description.empty()) continue;
        ++n;
        const auto& r = codes.at(std::to_string(k + 1));
        EXPECT_EQ(rec::POCd::caDesc.get(r), list[k].description);
        EXPECT_EQ(rec::POCd::caAcctNo.get(r), list[k].account);
        EXPECT_EQ(rec::POCd::cOption1.get(r), 'N');
      }
      EXPECT_EQ(codes.size(), n);
    }
  }

  // The old data has order lines only, so one header is expected for each distinct order number,
  // with a total worked out from its lines.
  void check_purchases(const v3gen::Company& c) {
    using D = rec::DocHeader;
    using L = rec::PurchaseLine;
    auto headers = all_records<D>(kFilePOHD);
    auto lines = all_records<L>(kFilePODT);
    std::set<std::string> orders;
    for (const v3gen::PurchaseLine& p : c.purchases) orders.insert(p.order);
    ASSERT_EQ(headers.size(), orders.size());
    ASSERT_EQ(lines.size(), c.purchases.size());
    std::map<std::string, double> totals;
    // Each line is rounded before it is added. Two lines of 1.004 make 2.00 this way, where
    // rounding their sum would make 2.01.
    for (const v3gen::PurchaseLine& p : c.purchases) totals[p.order] += cents(p.ordered * p.unit_cost);
    for (const auto& h : headers) {
      std::string order = D::caNumber.get(h);
      EXPECT_EQ(D::cKind.get(h), 'P');
      EXPECT_EQ(D::cState.get(h), 'P');
      EXPECT_DOUBLE_EQ(D::dAmount.get(h), totals.at(order)) << order;
    }
    size_t i = 0;
    for (const v3gen::PurchaseLine& p : c.purchases) {
      // Lines are matched by position, so the new file's key order must be the order in which the
      // generator lists them.
      const auto& l = lines[i++];
      EXPECT_EQ(L::caNumber.get(l), p.order);
      EXPECT_EQ(L::caItemNo.get(l), p.item);
      EXPECT_EQ(L::caDesc.get(l), p.description);
      EXPECT_EQ(L::dOrdered.get(l), p.ordered);
      EXPECT_EQ(L::dReceived.get(l), p.received);
      EXPECT_EQ(L::dUnitCost.get(l), p.unit_cost);
      EXPECT_EQ(L::caCode.get(l), p.code);
    }
  }

  // Runs all the checks under one switch of the company directory. A failed ASSERT ends only the
  // check it stands in, so one broken file does not hide the state of the others.
  void check_everything(const v3gen::Company& c, int closed, bool next_year) {
    in_new_company([&] {
      check_accounts(c, closed);
      check_parties(c);
      check_products(c);
      check_open_items(c);
      check_ledger(c);
      check_settings(c, next_year);
      check_purchases(c);
    });
  }

  std::string short_;
  std::string old_, new_;           // host paths
  std::string old_dos_, new_dos_;   // as typed
  // One entry for each progress line, as "number name". Tests that run several conversions must
  // clear it in between.
  std::vector<std::string> lines_;
  int status_ = 0;
};

TEST_F(Convert, TheSmallCompanyArrivesWhole) {
  v3gen::Company c = v3gen::small_company(v3gen::Family::kTlv);
  ASSERT_TRUE(v3gen::write_company(c, old_));
  // Two extra files that the conversion must leave alone, one of them named like the old data
  // files.
  std::ofstream(fs::path(old_) / "TLV-F12.DAT").put('x');   // no file of ours: it stays
  std::ofstream(fs::path(old_) / "NOTES.TXT").put('x');
  convert::Conversion conversion;
  ASSERT_EQ(convert(2, &conversion), 0) << status_;
  EXPECT_TRUE(conversion.finished());
  EXPECT_EQ(conversion.family(), v3::Family::kTlv);
  check_everything(c, 2, false);
  // The company list names it; the old files read are gone, the others stay.
  std::vector<CompanyEntry> list;
  ASSERT_EQ(read_company_list(list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Acme Widgets of Vi");
  EXPECT_EQ(list[0].directory, new_);
  EXPECT_EQ(old_files(), (std::set<std::string>{"NOTES.TXT", "TLV-F12.DAT"}));
  // The reports: a listing of customers and a financial statement.
  ReportFiles files;
  ASSERT_EQ(open_report_files(files), 0);
  ReportHeader h;
  bool existing = false;
  ASSERT_EQ(load_report(files, "CUSTLIST", h, existing), 0);
  ASSERT_TRUE(existing);
  EXPECT_EQ(h.cType, kReportListing);
  EXPECT_EQ(h.iPrimaryFile, kFileCust);
  EXPECT_EQ(h.cPrintMode, 2);
  EXPECT_EQ(h.cOwnHeading, 2);
  EXPECT_EQ(trim(h.columns[1].caTitle, 2), "Name");
  EXPECT_EQ(h.columns[1].cKind, kColumnField);
  DictColumn column;
  int dictionary = 0;
  ASSERT_EQ(open_file(dictionary, file_path(kFileDBCL), kDictRecordLength, kOpenReadOnly, 0), 0);
  // A report column holds the position of a field in the dictionary, not its name, so the name has
  // to be read back through that position to prove that the right field was chosen.
  ASSERT_EQ(read_field_by_position(dictionary, h.columns[2].lPosition, column), 0);
  EXPECT_EQ(trim(std::string_view(column.caColumn, 18), 3), "dCurBal");
  ASSERT_EQ(load_report(files, "BALANCE", h, existing), 0);
  ASSERT_TRUE(existing);
  EXPECT_EQ(h.cType, kReportFinancial);
  ASSERT_EQ(read_field_by_position(dictionary, h.columns[0].lPosition, column), 0);
  EXPECT_EQ(trim(std::string_view(column.caColumn, 18), 3), "caAcctNo");
  std::vector<uint8_t> detail(kReportDetailLength);
  // The line read is the third of the statement, two after kFirstStatementLine.
  ASSERT_EQ(read_detail(files, "BALANCE", kFirstStatementLine + 2, detail), 0);
  StatementLine line;
  decode_statement_line(detail, line);
  EXPECT_EQ(trim(line.caDescription, 2), "Bank, main");
  EXPECT_EQ(trim(line.caPrintControl, 2), "NO");
  close_file(dictionary);
  close_report_files(files);
}

TEST_F(Convert, TheLargeCompanyArrivesWhole) {
  v3gen::Company c = v3gen::large_company(v3gen::Family::kTl3);
  // Guards the purpose of the test: if the generator were cut down, this would fail instead of
  // letting a small company pass for a large one.
  ASSERT_GE(c.record_count(), 50000);
  ASSERT_TRUE(v3gen::write_company(c, old_));
  // No period closed: the old balances are the beginning balances.
  ASSERT_EQ(convert(0), 0) << status_;
  check_everything(c, 0, false);
}

TEST_F(Convert, AllPeriodsClosedOpensTheNextYear) {
  v3gen::Company c = v3gen::small_company(v3gen::Family::kTlv);
  c.ledger.clear();   // every period is closed: no entry may be in one
  ASSERT_TRUE(v3gen::write_company(c, old_));
  ASSERT_EQ(convert(12), 0) << status_;
  in_new_company([&] {
    PeriodsRecord p{};
    ASSERT_EQ(get_setting_record(kKindPeriods, p.data(), kPeriodsLength), 0);
    // Slots 0 to 11 are the year just closed and slots from 12 on belong to the next one. Slot 12
    // therefore ends on 31 January 2027 and slot 17 on 30 June, and slot 13 has status 0, not
    // closed.
    for (int slot = 0; slot < 12; ++slot) EXPECT_EQ(period_status(p, slot), kPeriodClosed) << slot;
    EXPECT_EQ(period_end(p, 12), 20270131);
    EXPECT_EQ(period_end(p, 13), 20270228);
    EXPECT_EQ(period_end(p, 17), 20270630);
    EXPECT_EQ(period_status(p, 13), 0);
    check_settings(c, true);
  });
  // 13 of 12 periods is refused.
  fs::remove_all(new_);
  // The first conversion removed the old files it had read, so the company has to be written again
  // before the second try.
  ASSERT_TRUE(v3gen::write_company(c, old_));
  // The number is handed over after create_company() has run, so the check below also shows that a
  // new directory made by then is taken away.
  EXPECT_EQ(convert(13), convert::kMsgClosedPeriods);
  EXPECT_FALSE(fs::exists(new_));
}

TEST_F(Convert, StopsLeaveTheOldDataAsItWas) {
  // A case spoils the company either in memory through change or on disk through after_writing; an
  // empty function means that this stage is left as it is.
  struct Case {
    const char* what;
    std::function<void(v3gen::Company&)> change;
    std::function<void()> after_writing;
    int closed;
    int message;
  };
  // With two periods closed, 260210 falls in February 2026 and so in a closed period, while 250315
  // lies in the year before. 260230 names a day February does not have, and 3e9 is more than a
  // signed 32-bit number can hold.
  const Case cases[] = {
      {"an unposted entry in file 05", [](v3gen::Company& c) { c.live_unposted_entry = true; }, {}, 2,
       convert::kMsgStopped},
      {"an entry outside the fiscal year", [](v3gen::Company& c) { c.ledger[0].date = 250315; }, {}, 2,
       convert::kMsgEntryOutsideYear},
      {"an entry in a closed period", [](v3gen::Company& c) { c.ledger[0].date = 260210; }, {}, 2,
       convert::kMsgEntryInClosedPeriod},
      {"an account of level 10", [](v3gen::Company& c) { c.accounts[1].level = 10; }, {}, 2,
       convert::kMsgAccountsFailed},
      {"a customer date that is no day", [](v3gen::Company& c) { c.customers[0].date1 = 260230; }, {}, 2,
       convert::kMsgCustomersFailed},
      {"a product figure too large", [](v3gen::Company& c) { c.products[0].history[0][0] = 3e9; }, {}, 2,
       convert::kMsgProductsFailed},
      {"a vendor key file shorter than its data",
       {}, [this] { fs::resize_file(fs::path(old_) / "TLV-F02.KEY", fs::file_size(fs::path(old_) / "TLV-F02.KEY") - 8); },
       2, convert::kMsgVendorsFailed},
      {"the old accounts unreadable", {}, [this] { fs::remove(fs::path(old_) / "TLV-F00.KEY"); }, 2,
       convert::kMsgNothingToConvert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from fresh directories and an empty line list, so nothing left by one case
    // can satisfy or spoil the next.
    fs::remove_all(old_);
    fs::remove_all(new_);
    lines_.clear();
    v3gen::Company company = v3gen::small_company(v3gen::Family::kTlv);
    if (c.change) c.change(company);
    ASSERT_TRUE(v3gen::write_company(company, old_));
    if (c.after_writing) c.after_writing();
    // Taken after the files have been tampered with, so that a file removed by the case itself is
    // not counted as a loss.
    std::set<std::string> before = old_files();
    EXPECT_EQ(convert(c.closed), c.message);
    if (c.message == convert::kMsgVendorsFailed) {
      EXPECT_TRUE(line_seen(convert::kLineCounts));
    }
    EXPECT_EQ(old_files(), before);
    EXPECT_FALSE(fs::exists(new_)) << "the new directory was made by the run";
    std::vector<CompanyEntry> list;
    read_company_list(list);
    // A stopped run must not leave an entry in the company list that points to a directory no
    // longer there.
    EXPECT_TRUE(list.empty());
  }
}

TEST_F(Convert, ADirectoryHoldingACompanyIsRefused) {
  ASSERT_TRUE(v3gen::write_company(v3gen::small_company(v3gen::Family::kTlv), old_));
  // Only the typed path changes. The conversion is sent to the company the fixture already has,
  // whose files must still be there afterwards.
  new_dos_ = company_;   // ACME
  auto before = old_files();
  EXPECT_EQ(convert(), convert::kMsgCompanyThere);
  EXPECT_EQ(old_files(), before);
  EXPECT_TRUE(fs::exists(fs::path(company_) / "Tlv4Gnrl.db"));
  // A directory that exists and is empty stays when the run fails.
  new_ = new_dos_ = short_ + "/EMPTY";
  fs::create_directories(new_);
  // Replaces the whole key file with text that makes the conversion stop with the same message as
  // an unposted entry. This comes late enough for the new company's files to have been created.
  std::ofstream(fs::path(old_) / "TLV-F05.KEY", std::ios::trunc) << "1UNPOSTED";
  EXPECT_EQ(convert(), convert::kMsgStopped);
  // Unlike a directory made by the run, one that was there before is kept, and only what the run
  // put into it is removed.
  EXPECT_TRUE(fs::exists(new_));
  EXPECT_TRUE(fs::is_empty(new_));
}

TEST_F(Convert, NamesAndItemTypesAndReportsTakenByOthers) {
  v3gen::Company c = v3gen::small_company(v3gen::Family::kTlv);
  // A company name of blanks cannot serve in the company list, which must then show "TVO CONVERT"
  // instead.
  c.settings.company[0] = "   ";
  // Type code 3 is the one that differs between the files without a counterpart: 'F' for
  // receivables and 'P' for payables.
  c.receivables[0].type_code = 3;
  c.payables[0].type_code = 3;
  c.customers[0].date1 = 901022;
  ASSERT_TRUE(v3gen::write_company(c, old_));
  // Another company's report already has the name of the listing.
  ReportFiles files;
  ASSERT_EQ(open_report_files(files), 0);
  ReportHeader other;
  new_report_header(other, "CUSTLIST");
  // The report files are shared between companies, so the name is taken before the conversion
  // starts. The old CUSTLIST report must then be kept on disk and named in kept_reports(), while
  // BALANCE is converted as usual.
  ASSERT_EQ(save_report(files, other, false), 0);
  close_report_files(files);
  // convert() does not wire its own callbacks to an object passed in, so this one records its
  // lines itself; line_seen() would find nothing otherwise.
  convert::Conversion conversion({.notice = {}, .line = [this](int t, std::string_view n) {
    lines_.push_back(std::to_string(t) + " " + std::string(n));
  }});
  ASSERT_EQ(convert(2, &conversion), 0);
  std::vector<CompanyEntry> list;
  ASSERT_EQ(read_company_list(list), 0);
  EXPECT_EQ(list.at(0).name, "TVO CONVERT");
  EXPECT_EQ(conversion.kept_reports(), std::vector<std::string>{"CUSTLIST.REP"});
  EXPECT_TRUE(line_seen(convert::kLineReportName));
  EXPECT_TRUE(fs::exists(fs::path(old_) / "CUSTLIST.REP")) << "kept";
  EXPECT_FALSE(fs::exists(fs::path(old_) / "BALANCE.REP")) << "converted";
  in_new_company([&] {
    auto ar = all_records<rec::AROP>(kFileAROP);
    auto ap = all_records<rec::APOP>(kFileAPOP);
    // Works for both record types because each is viewed as the same 81 bytes and read through the
    // receivables layout. An unknown document gives 0, which matches no letter and fails the
    // comparison.
    auto find = [](const auto& records, const std::string& document) {
      for (const auto& r : records)
        if (rec::AROP::caDocNo.get(std::span<const uint8_t, 81>(r)) == document) return rec::OpenItem::cItemType.get(r);
      return uint8_t(0);
    };
    EXPECT_EQ(find(ar, c.receivables[0].document), 'F');
    EXPECT_EQ(find(ap, c.payables[0].document), 'P');
    auto customers = by_text<rec::Cust>(kFileCust, rec::Cust::caCustNo);
    EXPECT_EQ(rec::Cust::lDate1.get(customers.at(c.customers[0].number)), 19901022);
  });
}

}  // namespace

namespace {

namespace key = plat::key;

TEST_F(Convert, TheScreenConvertsAndUnderTheGateOpensTheNewCompany) {
  ASSERT_TRUE(v3gen::write_company(v3gen::small_company(v3gen::Family::kTlv), old_));
  // The new company's directory as a DOS user types it: from the root.
  std::string typed = new_;
  std::replace(typed.begin(), typed.end(), '/', '\\');
  // The module state is shared by the whole program. Both values are saved because the conversion
  // under the gate opens the new company and so changes them.
  int saved_table = g_module.menu_table;
  std::string saved_company = g_module.company_dir;
  g_module.menu_table = -1;   // no company open: the conversion gate
  // Input is queued before file_convert() runs and is used up screen by screen, so the order here
  // must follow the order of the screens. A screen added to the conversion needs its keys in all
  // three runs of this test.
  type(old_);
  keys({key::kEnter, key::kCtrlBackspace});
  type(typed);
  keys({key::kF10});
  keys({key::kF10});             // the Periods screen: the year as proposed
  keys({key::kCtrlBackspace});   // form 315: the last closed period
  type("2");
  keys({key::kF10, key::kEnter});
  EXPECT_EQ(file_convert(), convert::kFinished) << last_screen();
  EXPECT_TRUE(seen("The conversion is finished")) << last_screen();
  EXPECT_TRUE(seen("Number of the last period closed"));
  EXPECT_TRUE(seen("First day of the year"));
  // The comparison ignores case, since only the directory meant matters and not how its letters
  // are written.
  EXPECT_EQ(upper_case(g_module.company_dir), upper_case(typed));
  EXPECT_EQ(upper_case(company_directory()), upper_case(typed));
  // Puts the fixture's company back, so that the runs below start with a company open and not
  // under the gate.
  set_company_directory(company_);
  g_module.menu_table = saved_table;
  g_module.company_dir = saved_company;
  // Esc on the Periods screen stops it: 29004, and nothing stays.
  fs::remove_all(new_);
  fs::remove_all(old_);
  ASSERT_TRUE(v3gen::write_company(v3gen::small_company(v3gen::Family::kTlv), old_));
  type(old_);
  keys({key::kEnter, key::kCtrlBackspace});
  type(typed);
  keys({key::kF10, key::kEsc, key::kEnter});
  EXPECT_EQ(file_convert(), convert::kNotConverted);
  EXPECT_FALSE(fs::exists(new_));
  // With a company open, a finished conversion leaves that company open.
  type(old_);
  keys({key::kEnter, key::kCtrlBackspace});
  // A directory of its own keeps this run apart from the one the cancelled run used.
  type(typed + "2");
  keys({key::kF10, key::kF10, key::kCtrlBackspace});
  type("2");
  keys({key::kF10, key::kEnter});
  EXPECT_EQ(file_convert(), convert::kFinished) << last_screen();
  EXPECT_TRUE(fs::exists(fs::path(new_ + "2") / "Tlv4Gnrl.db"));
  // Both the module's company and the record-manager layer's directory must be as before, though
  // the new company's files now exist.
  EXPECT_EQ(g_module.company_dir, saved_company);
  EXPECT_EQ(company_directory(), company_);
}

}  // namespace

namespace {

// The routine Defaults > Open Next Year shares with the conversion: the
// next-year slots by the month-end rule, and the Interface record re-read
// so that a counter another station advanced meanwhile stays.
TEST_F(Convert, OpeningTheNextYearKeepsWhatOthersWrote) {
  RecordFile general;
  // The file holds records of several kinds and lengths, so it is opened with the longest.
  ASSERT_EQ(general.open(kFileGnrl, kGeneralLongestRecord), 0);
  NewCompanyRecords y2027;
  // Makes a set of records for the year around 14 March 2027, from which only the periods are
  // used.
  build_new_company_records(y2027, 20270314);
  uint8_t key[16] = {};
  std::memcpy(key, kKindPeriods, 15);
  PeriodsRecord p{};
  // The read comes first because the update replaces the record the file is positioned on. The
  // company's own periods thus give way to those of 2027.
  ASSERT_EQ(general.read(kOpGetEqual, p, key), 0);
  ASSERT_EQ(general.write(kOpUpdate, y2027.periods, key), 0);
  InterfaceRecord i{};
  std::memcpy(key, kKindInterface, 15);
  ASSERT_EQ(general.read(kOpGetEqual, i, key), 0);
  // Written through the file directly, as another station would do it. open_next_year() must add
  // its mark to the record as it now stands; writing back an older copy would lose the 77.
  set_interface_counter(i, 30, 77);   // another station's counter
  ASSERT_EQ(general.write(kOpUpdate, i, key), 0);

  ASSERT_EQ(open_next_year(general.handle()), 0);
  ASSERT_EQ(get_setting_record(kKindInterface, i.data(), kInterfaceLength, general.handle()), 0);
  EXPECT_EQ(interface_counter(i, 30), 77);
  EXPECT_EQ(rec::Interface::cNextYearOpen.get(i), 1);
  ASSERT_EQ(get_setting_record(kKindPeriods, p.data(), kPeriodsLength, general.handle()), 0);
  // Month ends are worked out for the new year, not copied with the year raised by one: 2028 is a
  // leap year, so February ends on the 29th, where 2027 has the 28th.
  const Date ends[6] = {20280131, 20280229, 20280331, 20280430, 20280531, 20280630};
  for (int k = 0; k < 6; ++k) {
    // Index k counts from the first next-year slot, so k = 1 is slot 13 and must end on 20280229.
    EXPECT_EQ(period_end(p, 12 + k), ends[k]) << k;
    EXPECT_EQ(period_status(p, 12 + k), 0);
  }
  EXPECT_EQ(period_name(p, 13), period_name(y2027.periods, 13)) << "names stay";
}

}  // namespace
