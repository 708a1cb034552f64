/*
 * Three passes walk the source files, build for each qualifying record the open item it should
 * own, find that item in the item file or add it, and store its position back in the source
 * record. The passes differ in how they choose records, fill the item and how strictly they match
 * it; the base class does the lookup and the write-back. They share one set of claimed positions,
 * so an item taken by one pass is closed to the later ones. The first failing status ends the run.
 */
#include "modules/files/relink.h"

#include <cmath>
#include <cstring>
#include <string>

#include "lib/recmgr.h"
#include "modules/files/utilities.h"

namespace {

using Item = rec::OpenItem;
using Header = rec::TransHeader;
using Line = rec::TransLine;
using Check = rec::CheckHeader;
using CheckLine = rec::CheckLine;
using Doc = rec::DocHeader;

// Amounts are doubles, so they are compared with a margin below one cent: 100.00 and 100.01 differ
// by 0.01 and stay distinct, while a rounding remainder does not matter.
constexpr double kSameAmount = 0.009;

// Copies a text field's bytes as they are stored.
template <size_t N, size_t M>
void copy_text(Item::Bytes& item, rec::Text<Item::kLength> to, const std::array<uint8_t, N>& from,
               rec::Text<M> field) {
  // The target is cleared first and its last byte is forced to zero, so the text stays terminated
  // even when the source field is as wide or wider; an 11-byte target keeps at most 10 characters.
  std::memset(item.data() + to.offset, 0, to.width);
  std::memcpy(item.data() + to.offset, from.data() + field.offset, std::min<size_t>(to.width, field.width));
  item[to.offset + to.width - 1] = 0;
}

// The texts compare as the zero-terminated strings they are.
bool same_text(const uint8_t* a, const uint8_t* b, size_t width) {
  return std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), width) == 0;
}

bool blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// The tests go from loose to strict and stop as soon as the mode asks no more: amount and type,
// then origin, then document date. Owner and document number are not tested here, because the
// caller's walk stays within one such pair.
bool matches(MatchMode mode, const Item::Bytes& found, const Item::Bytes& built) {
  if (std::fabs(Item::dAmount.get(found) - Item::dAmount.get(built)) > kSameAmount) return false;
  if (Item::cItemType.get(found) != Item::cItemType.get(built)) return false;
  if (mode == MatchMode::kAmountAndType) return true;
  if (Item::cOrigin.get(found) != Item::cOrigin.get(built)) return false;
  return mode == MatchMode::kOrigin || Item::lDocDate.get(found) == Item::lDocDate.get(built);
}

// Each pass reads its source file from the start on key 0.
class Pass {
 public:
  Pass(const RelinkFiles& files, UtilityDialog& dialog, std::set<uint32_t>& claimed, int title)
      : files_(files), dialog_(dialog), claimed_(claimed) {
    dialog_.relink_pass(title);
  }
  // Ending the display in the destructor covers the early returns of run() as well.
  ~Pass() { dialog_.relink_pass_done(); }

 protected:
  // Finds or adds the item; when its position is not the one the source
  // keeps, the source record is written back with the new one.
  template <size_t N>
  int link(MatchMode mode, const Item::Bytes& item, std::array<uint8_t, N>& source, rec::Long<N> kept, int handle,
           void* key) {
    uint32_t position = 0;
    if (int status = find_or_add_open_item(mode, files_.items, item, position, claimed_, dialog_); status != 0)
      return status;
    if (uint32_t(kept.get(source)) == position) return 0;
    kept.set(source, int32_t(position));
    // The update names no position, so it relies on the record last read through this handle. The
    // lookups made in between use other files, which leaves that record current.
    int status = write_record(int(N), source.data(), key, handle, kOpUpdate);
    if (status != 0) dialog_.status(status);
    return status;
  }

  const RelinkFiles& files_;
  UtilityDialog& dialog_;
  std::set<uint32_t>& claimed_;
};

class TransactionPass : Pass {
 public:
  TransactionPass(const RelinkFiles& f, UtilityDialog& d, std::set<uint32_t>& c)
      : Pass(f, d, c, f.payables ? kTextTransactionsAP : kTextTransactionsAR) {}

  int run() {
    select_key(files_.headers, 0, -1);
    select_key(files_.lines, 0, -1);
    Header::Bytes h{};
    uint8_t key[kKeyBufferLength] = {};
    int status = read_record(int(h.size()), h.data(), key, files_.headers, kOpGetFirst);
    while (status == 0) {
      // Only a header marked 'N' owns an item, and one whose text starts with DELETED is passed
      // over, so no item is added for it.
      if (Header::cOwnsItem.get(h) == 'N' && Header::caText.raw(h).rfind("DELETED", 0) != 0) {
        dialog_.relink_record(Header::caTransNo.raw(h));
        Item::Bytes item = build(h);
        if (int s = link(MatchMode::kOrigin, item, h, Header::lItemPos, files_.headers, key); s != 0) return s;
      }
      status = read_record(int(h.size()), h.data(), key, files_.headers, kOpGetNext);
    }
    return status == kStatusEndOfFile ? 0 : report(status);
  }

 private:
  int report(int status) {
    dialog_.status(status);
    return status;
  }

  Item::Bytes build(const Header::Bytes& h) {
    Item::Bytes item{};
    copy_text(item, Item::caOwner, h, Header::caOwner);
    copy_text(item, Item::caDocNo, h, Header::caDocNo);
    Item::lDueDate.set(item, Header::lDueDate.get(h));
    Item::lDate.set(item, Header::lDate.get(h));
    copy_text(item, Item::caText, h, Header::caText);
    float rate = Header::fDiscRate.get(h);
    Item::fDiscRate.set(item, rate);
    uint8_t type = Header::cItemType.get(h);
    Item::cItemType.set(item, type);
    Item::cOrigin.set(item, 'N');
    Item::lDocDate.set(item, Header::lDocDate.get(h));
    double amount = first_line_amount(h);
    Item::dAmount.set(item, amount);
    // One type per ledger carries no discount: 'D' in payables, 'C' in receivables. For the others
    // the rate is a percentage, so 2 on 500.00 gives 10.00.
    bool no_discount = files_.payables ? type == 'D' : type == 'C';
    Item::dDiscount.set(item, no_discount ? 0.0 : rate * amount / 100.0);
    return item;
  }

  // The amount of the transaction's first line; a line of another
  // transaction is none of its own.
  double first_line_amount(const Header::Bytes& h) {
    Line::Bytes line{};
    uint8_t key[kKeyBufferLength] = {};
    // Only the transaction number is put in the key and the rest stays zero, so the search lands
    // on the first line of that number, or on a later transaction's line when it has none; the
    // comparison below catches that.
    std::memcpy(key, h.data() + Header::caTransNo.offset, Header::caTransNo.width);
    if (read_record(int(line.size()), line.data(), key, files_.lines, kOpGetGreaterOrEqual) != 0) return 0.0;
    if (std::memcmp(line.data() + Line::caTransNo.offset, h.data() + Header::caTransNo.offset,
                    Header::caTransNo.width) != 0)
      return 0.0;
    return Line::dAmount.get(line);
  }
};

class CheckPass : Pass {
 public:
  CheckPass(const RelinkFiles& f, UtilityDialog& d, std::set<uint32_t>& c)
      : Pass(f, d, c, f.payables ? kTextChecksAP : kTextChecksAR) {}

  int run() {
    select_key(files_.checks, 0, -1);
    select_key(files_.check_lines, 0, -1);
    Check::Bytes h{};
    uint8_t key[kKeyBufferLength] = {};
    int status = read_record(int(h.size()), h.data(), key, files_.checks, kOpGetFirst);
    char payee = files_.payables ? 'V' : 'C';
    while (status == 0) {
      uint8_t pays = Check::cPays.get(h);
      if (Check::caDeleted.raw(h) != "DELETED" && Check::cPayee.get(h) == payee && (pays == 'O' || pays == 'B')) {
        dialog_.relink_record(Check::caCheckKey.raw(h));
        if (int s = lines_of(h); s != 0) return s;
      }
      status = read_record(int(h.size()), h.data(), key, files_.checks, kOpGetNext);
    }
    if (status == kStatusEndOfFile) return 0;
    dialog_.status(status);
    return status;
  }

 private:
  int lines_of(const Check::Bytes& h) {
    CheckLine::Bytes line{};
    uint8_t key[kKeyBufferLength] = {};
    // The search starts at the check key with the rest zero, and the loop runs until a line
    // carries another key, so a check without lines does nothing.
    std::memcpy(key, h.data() + Check::caCheckKey.offset, Check::caCheckKey.width);
    int status = read_record(int(line.size()), line.data(), key, files_.check_lines, kOpGetGreaterOrEqual);
    while (status == 0 && same_text(line.data() + CheckLine::caCheckKey.offset, h.data() + Check::caCheckKey.offset,
                                    Check::caCheckKey.width)) {
      Item::Bytes item{};
      copy_text(item, Item::caOwner, h, Check::caOwner);
      copy_text(item, Item::caDocNo, line, CheckLine::caDocNo);
      copy_text(item, Item::caText, line, CheckLine::caText);
      Item::cItemType.set(item, 'P');
      // The lower-case 'u' differs from the 'U' of the document pass, and this pass compares
      // origins, so a check line cannot take an item that carries 'U'.
      Item::cOrigin.set(item, 'u');
      Item::lDate.set(item, Check::lCheckDate.get(h));
      Item::lDocDate.set(item, Check::lCheckDate.get(h));
      Item::dAmount.set(item, CheckLine::dAmount.get(line));
      Item::dTaken.set(item, CheckLine::dSecond.get(line));
      if (int s = link(MatchMode::kOriginAndDate, item, line, CheckLine::lItemPos, files_.check_lines, key); s != 0)
        return s;
      status = read_record(int(line.size()), line.data(), key, files_.check_lines, kOpGetNext);
    }
    if (status == 0 || status == kStatusEndOfFile) return 0;
    dialog_.status(status);
    return status;
  }
};

class DocumentPass : Pass {
 public:
  DocumentPass(const RelinkFiles& f, UtilityDialog& d, std::set<uint32_t>& c)
      : Pass(f, d, c, f.payables ? kTextOrdersAP : kTextInvoicesAR) {}

  int run() {
    select_key(files_.documents, 0, -1);
    Doc::Bytes h{};
    uint8_t key[kKeyBufferLength] = {};
    int status = read_record(int(h.size()), h.data(), key, files_.documents, kOpGetFirst);
    while (status == 0) {
      uint8_t state = Doc::cState.get(h);
      if (state != 'D' && state != 'P') {
        dialog_.relink_record(Doc::caNumber.raw(h));
        Item::Bytes item{};
        copy_text(item, Item::caOwner, h, Doc::caOwner);
        copy_text(item, Item::caDocNo, h, document_number(h));
        float rate = Doc::fDiscRate.get(h);
        Item::fDiscRate.set(item, rate);
        Item::cItemType.set(item, state == 'R' ? (files_.payables ? 'D' : 'C') : 'I');
        // The mode of this pass does not compare origins, so 'U' matters only when the item is
        // added.
        Item::cOrigin.set(item, 'U');
        Item::lDate.set(item, Doc::lDate.get(h));
        Item::lDocDate.set(item, Doc::lDate.get(h));
        double amount = Doc::dAmount.get(h);
        Item::dAmount.set(item, amount);
        Item::dDiscount.set(item, rate * amount / 100.0);
        if (int s = link(MatchMode::kAmountAndType, item, h, Doc::lItemPos, files_.documents, key); s != 0) return s;
      }
      status = read_record(int(h.size()), h.data(), key, files_.documents, kOpGetNext);
    }
    if (status == kStatusEndOfFile) return 0;
    dialog_.status(status);
    return status;
  }

 private:
  // The document number the item is filed under.
  rec::Text<Doc::kLength> document_number(const Doc::Bytes& h) const {
    // The number becomes part of the lookup key, so the order of choice matters. Payables prefer
    // the first alternative number, then the second; receivables use the document's own number for
    // kind 'I' and otherwise prefer the second, then the first. With both alternatives blank the
    // own number is left.
    bool first = !blank(Doc::caAltNo1.raw(h)), second = !blank(Doc::caAltNo2.raw(h));
    if (files_.payables) return first ? Doc::caAltNo1 : second ? Doc::caAltNo2 : Doc::caNumber;
    if (Doc::cKind.get(h) == 'I') return Doc::caNumber;
    return second ? Doc::caAltNo2 : first ? Doc::caAltNo1 : Doc::caNumber;
  }
};

}  // namespace

int find_or_add_open_item(MatchMode mode, int items, const Item::Bytes& item, uint32_t& position,
                          std::set<uint32_t>& claimed, UtilityDialog& dialog) {
  select_key(items, 0, -1);
  uint8_t key[kKeyBufferLength] = {};
  // Owner and document number side by side form the search key, so the items of one document
  // follow each other and the loop can stop at the first that differs.
  std::memcpy(key, item.data() + Item::caOwner.offset, Item::caOwner.width);
  std::memcpy(key + Item::caOwner.width, item.data() + Item::caDocNo.offset, Item::caDocNo.width);
  Item::Bytes found{};
  int status = read_record(int(found.size()), found.data(), key, items, kOpGetGreaterOrEqual);
  while (status == 0 && same_text(found.data() + Item::caOwner.offset, item.data() + Item::caOwner.offset, 11) &&
         same_text(found.data() + Item::caDocNo.offset, item.data() + Item::caDocNo.offset, 11)) {
    if (matches(mode, found, item)) {
      uint32_t at = 0;
      if ((status = record_position(at, items, kPositionTake)) != 0) break;
      // insert() reports false when an earlier source record already took this position, and the
      // walk goes on: of two equal records for 50.00, the first takes the first item and the
      // second the next one.
      if (claimed.insert(at).second) {
        position = at;
        return 0;
      }
    }
    status = read_record(int(found.size()), found.data(), key, items, kOpGetNext);
  }
  // A status of 0 (the walk left the group) and the end of the file both mean that nothing
  // matched; another status, also from the position call above, is an error.
  if (status != 0 && status != kStatusEndOfFile) {
    dialog.status(status);
    return status;
  }
  dialog.missing_item(Item::caDocNo.raw(item), Item::caOwner.raw(item));
  Item::Bytes added = item;
  status = write_record(int(added.size()), added.data(), key, items, kOpInsert);
  if (status == 0) status = record_position(position, items, kPositionTake);
  if (status != 0) {
    dialog.status(status);
    return status;
  }
  // The new item is claimed too, or a later equal record would find it and share it.
  claimed.insert(position);
  return 0;
}

int relink_open_items(const RelinkFiles& files, UtilityDialog& dialog) {
  std::set<uint32_t> claimed;
  // The document pass has the loosest match and comes last, when the items of transactions and
  // checks are already claimed. Running it earlier could let it take an item that belongs to one
  // of them.
  if (int s = TransactionPass(files, dialog, claimed).run(); s != 0) return s;
  if (int s = CheckPass(files, dialog, claimed).run(); s != 0) return s;
  return DocumentPass(files, dialog, claimed).run();
}
