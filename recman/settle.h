// What a record-manager file keeps besides its records, in SQL that works
// on the file alone: the counts Stat reports (rmcount) and the settling of
// a multi-file transaction's part in the file (rmundo, rmtxref).
//
// A file that committed its part of a multi-file transaction keeps the
// before-images of what the transaction changed there (rmundo) and the
// coordinator it belongs to (rmtxref) until the transaction is settled:
// forgotten when the coordinator holds the transaction's mark (rmtxmark),
// undone from the before-images otherwise.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace rm {

// What rmmeta holds under the key "magic" in every record-manager file.
constexpr char kFileMagic[] = "tlv4rm 1";

// A key as the file's tables hold it: the column c<column> of rec (and of
// rmundo), with or without duplicates.
struct KeyColumn {
  int column = 0;
  bool duplicates = false;
};

// The key columns of a file, from its segment table (rmseg). False when
// the file has none readable.
bool read_key_columns(sqlite3* db, std::vector<KeyColumn>& keys);

// Whether the file keeps its counts (the table rmcount).
bool has_counts(sqlite3* db);

// The query that counts the values of one key from the records.
std::string key_count_query(const KeyColumn& k);

// Statements that fill rmcount afresh from the records.
std::string recount_sql(const std::vector<KeyColumn>& keys);

// Statements (inside the caller's write transaction) that take transaction
// t back in the file from its before-images, and that forget it there.
std::string undo_sql(const std::vector<KeyColumn>& keys, bool counted, uint64_t t);
std::string forget_sql(uint64_t t);

}  // namespace rm
