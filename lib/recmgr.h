// Record-manager interface: the one door to the resident record manager.
// The numbered file table (file number -> path), twenty open-file slots
// (handle = slot + 1, so handles 1..20) with shared opens from the company
// and data base directories, the wait-and-retry rules for locked records and
// files, position-keeping reads, transactions, supplementary indexes, file
// creation from the text definition file.
//
// Every function answers an integer status: 0 success, a record-manager
// status (positive), or one of the library's own negative statuses. Nothing
// here shows a screen (a batch program links it alone); lib/file_messages.h
// turns statuses into messages and file-in-use boxes.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Operation codes, lock biases, key flags, file flags and the record
// manager's statuses: recman/protocol.h, here by their plain names.
#include "recman/protocol.h"
using namespace rm::protocol;
namespace rm {
class Engine;   // recman/engine.h
}

// The library's own values on top of them.
constexpr int kBiasTransaction = kBiasMultipleNoWait;  // added to 19/20/21 by `transaction`
constexpr int kKeepPosition = 0x200;      // read_record: keep the file's position

// Open flags: the high byte is the open mode, negated.
constexpr int open_mode_flags(int mode) { return -mode << 8; }
constexpr int kOpenNormal = open_mode_flags(kModeNormal);             // 0x000
constexpr int kOpenAccelerated = open_mode_flags(kModeAccelerated);   // 0x100
constexpr int kOpenReadOnly = open_mode_flags(kModeReadOnly);         // 0x200
constexpr int kOpenVerify = open_mode_flags(kModeVerify);             // 0x300
constexpr int kOpenExclusive = open_mode_flags(kModeExclusive);       // 0x400

// unlock modes (kUnlockAllMultiple, -2, is sent as it is).
constexpr int kUnlockSingle = 27;         // key number 0

// record_position modes.
constexpr int kPositionTake = 23;         // store the current record's position
constexpr int kPositionRestore = 0;       // fetch the record at the position

// The library's own statuses.
constexpr int kStatusBadHandle = -1;      // handle outside 1..20 or slot not open
constexpr int kStatusNoFreeSlot = -2;
constexpr int kStatusNoDefinition = -3;   // definition file cannot be opened
constexpr int kStatusBadDefinition = -4;  // definition file unreadable / bad values
constexpr int kStatusNoScratch = -5;      // no scratch buffer

// ---- Sizes ----------------------------------------------------------------
constexpr int kMaxSlots = 20;
constexpr int kScratchSize = 4096;
constexpr int kStatBufferSize = 667;      // Stat answer; its length follows as 2 bytes
constexpr int kStatBufferTotal = kStatBufferSize + 2;
constexpr int kMaxOpenFilesList = 25;

// ---- File numbers ---------------------------------------------------------
constexpr int kFileBad = 0;
constexpr int kFileGnrl = 1;
constexpr int kFileGnrA = 2;
constexpr int kFileAcct = 3;
constexpr int kFileBank = 4;
constexpr int kFileCust = 5;
constexpr int kFileVend = 6;
constexpr int kFileCusA = 7;
constexpr int kFileVenA = 8;
constexpr int kFileTxTb = 9;
constexpr int kFileMsgs = 10;
constexpr int kFileTerm = 11;
constexpr int kFileProd = 12;
constexpr int kFilePrBk = 13;
constexpr int kFileAssm = 14;
constexpr int kFileGLJL = 15;
constexpr int kFileGLTH = 16;
constexpr int kFileGLTD = 17;
constexpr int kFileGLRH = 18;
constexpr int kFileGLRD = 19;
constexpr int kFileARTH = 20;
constexpr int kFileARTD = 21;
constexpr int kFileAROP = 22;
constexpr int kFileAPTH = 23;
constexpr int kFileAPTD = 24;
constexpr int kFileAPOP = 25;
constexpr int kFileCHTH = 26;
constexpr int kFileCHTD = 27;
constexpr int kFileCHRH = 28;
constexpr int kFileCHRD = 29;
constexpr int kFileChck = 30;
constexpr int kFileAsTH = 31;
constexpr int kFileAsTD = 32;
constexpr int kFilePhys = 33;
constexpr int kFilePOCd = 34;
constexpr int kFilePOHD = 35;
constexpr int kFilePODT = 36;
constexpr int kFilePORH = 37;
constexpr int kFilePORD = 38;
constexpr int kFileBICd = 39;
constexpr int kFileINHD = 40;
constexpr int kFileINDT = 41;
constexpr int kFileINGH = 42;
constexpr int kFileINGD = 43;
constexpr int kFileSLHD = 44;
constexpr int kFileSLDT = 45;
constexpr int kFileDefinition = 46;   // Tlv4File.dat
constexpr int kFileCIDDat = 47;
constexpr int kFileSTNDat = 48;
constexpr int kFileScr = 49;
constexpr int kFileDtl = 50;
constexpr int kFileNdx = 51;
constexpr int kFileDBCL = 52;
constexpr int kFileDBTB = 53;
constexpr int kFileDBIX = 54;
constexpr int kFilePRNT = 55;
constexpr int kFileREPH = 56;
constexpr int kFileREPD = 57;
constexpr int kFileCID = 58;
constexpr int kFileSTN = 59;
constexpr int kFileGRX = 60;
constexpr int kFileCount = 61;        // numbers 0..60
constexpr int kLastCompanyFile = 45;  // 1..45 company directory, 46..60 data base

// The file table: kFileNames[n] is the bare name of file n ("Bad File Nbr" for 0).
extern const char* const kFileNames[kFileCount];

// ---- The call -------------------------------------------------------------
// The one place that talks to the record manager. key is the key buffer (its
// length is always sent as 255), key_num the key number or the open mode.
int record_manager_call(int op, uint8_t* pos_block, void* data,
                        uint16_t& data_len, void* key, int key_num);

// Tests: install a stand-in for the record manager (an empty function puts
// the real one back).
using RecordManagerCallFn = std::function<int(int op, uint8_t* pos_block, void* data,
                                              uint16_t& data_len, void* key, int key_num)>;
void set_record_manager_call_for_tests(RecordManagerCallFn fn);
// Every call of this process goes to a record manager's engine in this
// process (the build's tools, tests), as client 1; nullptr puts the
// station's record manager back.
void use_engine_in_process(rm::Engine* engine);

// What to do when a call answers 20 (no record manager answers, or it went
// away): a module program installs the end of its run here, so that it
// ends at once rather than meeting 20 at every call that follows. The
// handler is taken away before it runs; if it returns, the call answers 20.
void set_record_manager_gone_handler(std::function<void()> handler);

// ---- Start ----------------------------------------------------------------
// Clears the 20 slots, allocates the scratch buffer (scratch_size bytes) and
// remembers the data base and company directories. Returns 0, or -5 when no
// scratch buffer can be had.
int start_record_manager(int scratch_size, std::string_view base_dir,
                         std::string_view company_dir);
// The directories remembered by start_record_manager (the company directory
// changes when another company is opened).
void set_company_directory(std::string_view company_dir);
const char* company_directory();
const char* base_directory();
uint8_t* scratch_buffer();   // nullptr before start_record_manager

// ---- File table -----------------------------------------------------------
const char* file_path(int file_number);       // static buffer, overwritten by the next call
const char* file_directory(int file_number);  // with a trailing "\" (static buffer)
const char* file_name(int file_number);       // bare name; "Bad File Nbr" outside 0..60

// ---- Existence checks -----------------------------------------------------
int directory_exists(std::string_view path, int floppy_check);  // 1 or 0
int file_exists(std::string_view path);                         // 1 or 0
int program_files_present();   // 0, or the first missing file among 46, 49..57
int company_files_present();   // 1 when files 1..45 all exist in the company directory
int general_file_present(const char* directory);  // nullptr: the company directory
int company_list_present();    // 21002 when file 58 exists, else 0

// ---- Opening and closing --------------------------------------------------
// record_length 0 takes the length Stat reports; open_flags select the open
// mode by their high byte (kOpen*); bias is added to Open and to the reads,
// writes and positioning of this file (0 or kBiasSingleNoWait).
int open_file(int& handle, std::string_view path, int record_length,
              int open_flags, int bias);
int close_file(int handle);
int close_all_files();

// ---- Records --------------------------------------------------------------
// length 0 means the slot's record length. op: 5..13 on the current key, 23
// Get Direct (record position in the first 4 bytes of key), 33/24/34/35 the
// Steps; + kKeepPosition keeps the file's position. The key buffer needs
// the current key's length (at least 4 bytes for Get Direct); only that
// many bytes of it are read and written (the record manager itself always
// gets a full 255-byte buffer). key may be nullptr.
int read_record(int length, void* data, void* key, int handle, int op);
// op: 2 Insert, 3 Update, 4 Delete. Delete with a key first reads the record
// with Get Equal on the current key; when that fails the answer is 4 and
// nothing is deleted (84, 85 and 20 are answered as they are: a locked
// record or an absent record manager is not a missing key).
int write_record(int length, void* data, void* key, int handle, int op);
// The data length the last read_record / write_record / file_statistics
// returned (the length of a variable-length record just read).
int last_data_length();
// mode kPositionTake (23) stores the current record's position; mode 0
// re-reads the record at position (the first record when 0) into the scratch
// buffer, making it the current record again.
int record_position(uint32_t& position, int handle, int mode);
// mode 27: single-record lock (key number 0); other modes are sent as the key
// number (-2: all multiple-record locks). position may be nullptr.
int unlock(const uint32_t* position, int handle, int mode);
// op 19 begin, 20 end, 21 abort (sent + 400); enabled 0 sends nothing.
int transaction(int op, int handle, int enabled);
// Stat into buffer (kStatBufferTotal bytes): the 667-byte answer, then the
// returned data length as 2 bytes little-endian at offset 667.
int file_statistics(int handle, uint8_t* buffer);
int stat_data_length(const uint8_t* buffer);   // the length stored behind the answer
// The number of records in the open file (from its Stat answer): 0 or the status.
int record_count(int handle, int32_t& count);

// ---- Indexes and keys -----------------------------------------------------
// key_spec: the 16-byte segment definitions of the new key, length bytes.
int add_index(int handle, const void* key_spec, int length);
int drop_index(int handle);                 // drops the current key
int select_key(int handle, int key_number, int bias);  // -1 leaves a value as it is
int key_and_bias(int handle, int& key_number, int& bias);
int record_length(int handle);              // the slot's default data length, or -1

// The lock bias to add to a read on `handle`: `wanted`, unless the slot
// carries a bias of its own (a shared open made with one), which the
// library adds to every read already.
inline int lock_bias_for(int handle, int wanted) {
  int key = 0, bias = 0;
  key_and_bias(handle, key, bias);
  return bias == 0 ? wanted : 0;
}

// ---- A scoped handle ------------------------------------------------------
// One of the twenty slots, closed when the object goes out of scope (an
// early return cannot leak a slot and end in "too many files"). Moved, not
// copied; release() hands the open handle over to code that closes it.
//
//   RecordFile file;
//   if (int status = file.open(kFileCID, rec::CompanyEntry::kLength); status != 0) return status;
//   rec::CompanyEntry::Bytes entry{};
//   int status = file.read(kOpGetFirst, entry, key);
class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile() { close(); }
  RecordFile(RecordFile&& other) noexcept : handle_(other.release()) {}
  RecordFile& operator=(RecordFile&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.release();
    }
    return *this;
  }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // open_file: the status (0: open). A file open before is closed first.
  int open(std::string_view path, int record_length, int open_flags = kOpenNormal, int bias = 0) {
    close();
    return open_file(handle_, path, record_length, open_flags, bias);
  }
  // The file of the file table (file_path) in its directory.
  int open(int file_number, int record_length, int open_flags = kOpenNormal, int bias = 0) {
    return open(std::string_view(file_path(file_number)), record_length, open_flags, bias);
  }
  bool is_open() const { return handle_ != 0; }
  int handle() const { return handle_; }
  // close_file's status; 0 when nothing is open.
  int close() {
    int status = handle_ != 0 ? close_file(handle_) : 0;
    handle_ = 0;
    return status;
  }
  // The handle, left open for the caller; the object holds none after.
  int release() {
    int h = handle_;
    handle_ = 0;
    return h;
  }

  // read_record and write_record with the record's bytes (its length).
  int read(int op, std::span<uint8_t> record, void* key = nullptr) {
    return read_record(int(record.size()), record.data(), key, handle_, op);
  }
  int write(int op, std::span<uint8_t> record, void* key = nullptr) {
    return write_record(int(record.size()), record.data(), key, handle_, op);
  }

 private:
  int handle_ = 0;
};

// ---- A scoped transaction -------------------------------------------------
// Begin, then End with commit(); aborted when the object goes without a
// commit (an early return, a failed write). Built with enabled false (the
// company's transaction switch is off) it sends nothing and every call
// answers 0.
//
//   Transaction txn(company_uses_transactions());
//   if (int status = txn.begin(); status != 0) return status;
//   ... reads and writes ...
//   return txn.commit();
class Transaction {
 public:
  explicit Transaction(bool enabled = true) : enabled_(enabled) {}
  ~Transaction() { abort(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  int begin() {
    if (active_) return kStatusTransactionActive;
    int status = transaction(kOpBeginTransaction, 0, enabled_);
    active_ = status == 0;
    return status;
  }
  // End: 0, or its status (the transaction is then aborted: nothing of it stays).
  int commit() {
    if (!active_) return 0;
    int status = transaction(kOpEndTransaction, 0, enabled_);
    if (status == 0) active_ = false;
    else abort();
    return status;
  }
  void abort() {
    if (active_) transaction(kOpAbortTransaction, 0, enabled_);
    active_ = false;
  }
  bool active() const { return active_; }

 private:
  bool enabled_;
  bool active_ = false;
};

// ---- File lists -----------------------------------------------------------
// list: words ended by 0; the low byte is the file number, the high byte the
// open flags (e.g. kFileGLTH | kOpenExclusive); file number 1 is followed by
// its record length. handles receives one handle per file. Returns 0, or the number of
// the file that failed (its status in status, the files opened so far closed).
// failed_flags (when given) receives the failing file's open flags.
// Nothing is shown; open_files (lib/file_messages.h) shows the failure.
int open_file_list(int* handles, int& status, const int* list, int* failed_flags = nullptr);
int close_files(int* handles);   // up to 20 entries or an entry -1; zeroes them

// ---- Creation -------------------------------------------------------------
// The definition file is text: the number of files; then for each file its
// name (a word; written "#Tlv4Acct.db", the marker line that
// create_file_from_definition looks for), seven integers of the file
// definition (record length, page size, number of indexes, record count,
// file flags, reserved, preallocation), the number of key segments, and
// seven integers per segment (position, length, key flags, reserved,
// extended type, null value, reserved). Integers may be written in decimal
// or as 0x hexadecimal. A key flag 0x20 adds the upper-case collating
// sequence. A file has at most 40 segments (24 with the collating
// sequence), so that its Stat answer fits the 667-byte buffer; names are
// bare names. Create replaces an existing file (key number 0).
// Returns 0, the status of the first Create that fails, -3 when
// the definition file cannot be opened, -4 when its text is not a valid
// definition (or the named file is not in it).
constexpr char kDefinitionMarker = '#';
int create_files_from_definition(std::string_view directory, std::string_view definition_path);
int create_file_from_definition(std::string_view directory, std::string_view name,
                                std::string_view definition_path);
// Create with a definition the caller made (file definition, segments, the
// collating sequence when a segment asks for it); replace false refuses an
// existing file (59), so that a new name is never another's file.
int create_file(std::string_view path, std::span<const uint8_t> definition, bool replace);
int create_station_file();        // file 59 in the data base directory
int create_company_list_file();   // file 58 in the data base directory
// File 60 (the chart definitions) in the data base directory, never over
// an existing one (59: another station made it first).
int create_chart_file();

// ---- Status messages --------------------------------------------------------
// The number of the message that tells a status: 471 + s (0..79), 531 +
// s - 80 (80 on), 546 - s - 1 for the library's negative statuses. Shown by
// show_file_status (lib/file_messages.h).
int file_status_message(int status);

// ---- Whole files ------------------------------------------------------------
// Pairs of paths (DOS paths or host paths), the first of each pair the
// source or the replacement.
using FilePairs = std::vector<std::pair<std::string, std::string>>;
// Snapshot: each source copied to its target as of one committed state of
// all of them, while other stations keep working; the copies appear all
// or none. replace: an existing target that no station has open is
// replaced (otherwise 59). at_fault (when given) names the pair a failure
// concerns.
int snapshot_files(const FilePairs& pairs, bool replace, size_t* at_fault = nullptr);
// Swap Files: each replacement renamed over its target (a missing target
// is simply made), all or none, while no other station or program has
// either open (85). This program's own handles on a target are closed by
// it: close their slots afterwards (the close answers 3).
int swap_files(const FilePairs& pairs, size_t* at_fault = nullptr);
