/*
 * Builds the SQL text that settles a transaction in one file, and reads the schema facts that text
 * depends on. The key columns come from read_key_columns and the counted flag from has_counts.
 * Undoing ends with the text of forget_sql and, where counts are kept, with that of recount_sql.
 */
#include "recman/settle.h"

namespace rm {

bool read_key_columns(sqlite3* db, std::vector<KeyColumn>& keys) {
  keys.clear();
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT col, flags FROM rmseg WHERE segno = 0 ORDER BY keyno", -1, &s, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(s);
    return false;
  }
  int rc;
  // Only SQLITE_DONE proves that the whole list was read; after an error midway, keys holds a
  // partial list and the answer is false.
  while ((rc = sqlite3_step(s)) == SQLITE_ROW)
    keys.push_back({sqlite3_column_int(s, 0), (sqlite3_column_int(s, 1) & 0x01) != 0});
  sqlite3_finalize(s);
  return rc == SQLITE_DONE;
}

bool has_counts(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'rmcount'", -1, &s,
                         nullptr) == SQLITE_OK)
    found = sqlite3_step(s) == SQLITE_ROW;
  sqlite3_finalize(s);
  return found;
}

std::string key_count_query(const KeyColumn& k) {
  std::string col = "c" + std::to_string(k.column);
  // With duplicates the last 8 of each stored value are left out, so two values of length 12 that
  // share their first 4 count once.
  return k.duplicates ? "SELECT count(DISTINCT substr(" + col + ", 1, length(" + col + ") - 8)) FROM rec"
                      : "SELECT count(" + col + ") FROM rec";
}

std::string recount_sql(const std::vector<KeyColumn>& keys) {
  std::string sql = "DELETE FROM rmcount; INSERT INTO rmcount(k, n) SELECT -1, count(*) FROM rec;";
  for (const KeyColumn& k : keys)
    sql += "INSERT INTO rmcount(k, n) SELECT " + std::to_string(k.column) + ", (" + key_count_query(k) + ");";
  return sql;
}

std::string undo_sql(const std::vector<KeyColumn>& keys, bool counted, uint64_t t) {
  std::string cols;
  for (const KeyColumn& k : keys) cols += ",c" + std::to_string(k.column);
  std::string id = std::to_string(t);
  // Both statements read rmundo, so it is emptied only after them; positions without existed = 1
  // stay deleted.
  return "DELETE FROM rec WHERE pos IN (SELECT pos FROM rmundo WHERE t = " + id + ");"
         "INSERT INTO rec(pos, ver, data" + cols + ") SELECT pos, ver, data" + cols +
         " FROM rmundo WHERE t = " + id + " AND existed = 1;" + forget_sql(t) +
         (counted ? recount_sql(keys) : std::string());
}

std::string forget_sql(uint64_t t) {
  std::string id = std::to_string(t);
  return "DELETE FROM rmundo WHERE t = " + id + "; DELETE FROM rmtxref WHERE t = " + id + ";";
}

}  // namespace rm
