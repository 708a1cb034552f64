// Record-manager interface: file table, open-file slots, retries, creation
// from the definition file.
#include "lib/recmgr.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/format.h"
#include "lib/record.h"
#include "lib/resnum.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "recman/engine.h"
#include "recman/rmcall.h"
#include "recman/snapshot.h"
#include "recman/wire.h"

// The position in this table is the file number used throughout, so a new name in the middle would
// shift the numbers after it. Entry 0 doubles as the text handed out for numbers outside the
// table. The order also decides the directory: numbers up to kLastCompanyFile belong to the
// company, later ones to the base directory.
const char* const kFileNames[kFileCount] = {
    "Bad File Nbr", "Tlv4Gnrl.db", "Tlv4GnrA.db", "Tlv4Acct.db", "Tlv4Bank.db",
    "Tlv4Cust.db",  "Tlv4Vend.db", "Tlv4CusA.db", "Tlv4VenA.db", "Tlv4TxTb.db",
    "Tlv4Msgs.db",  "Tlv4Term.db", "Tlv4Prod.db", "Tlv4PrBk.db", "Tlv4Assm.db",
    "Tlv4GLJL.db",  "Tlv4GLTH.db", "Tlv4GLTD.db", "Tlv4GLRH.db", "Tlv4GLRD.db",
    "Tlv4ARTH.db",  "Tlv4ARTD.db", "Tlv4AROP.db", "Tlv4APTH.db", "Tlv4APTD.db",
    "Tlv4APOP.db",  "Tlv4CHTH.db", "Tlv4CHTD.db", "Tlv4CHRH.db", "Tlv4CHRD.db",
    "Tlv4Chck.db",  "Tlv4AsTH.db", "Tlv4AsTD.db", "Tlv4Phys.db", "Tlv4POCd.db",
    "Tlv4POHD.db",  "Tlv4PODT.db", "Tlv4PORH.db", "Tlv4PORD.db", "Tlv4BICd.db",
    "Tlv4INHD.db",  "Tlv4INDT.db", "Tlv4INGH.db", "Tlv4INGD.db", "Tlv4SLHD.db",
    "Tlv4SLDT.db",  "Tlv4File.dat", "Tlv4CID.dat", "Tlv4STN.dat", "Tlv4Scr.dat",
    "Tlv4Dtl.dat",  "Tlv4Ndx.dat", "Tlv4DBCL.db", "Tlv4DBTB.db", "Tlv4DBIX.db",
    "Tlv4PRNT.db",  "Tlv4REPH.db", "Tlv4REPD.db", "Tlv4CID.db",  "Tlv4STN.db",
    "Tlv4GRX.db",
};

namespace {

// Ten tries with a wait before each but the first: a request that stays blocked costs 9 waits of 3
// ticks, 27 ticks in all, before its status goes back to the caller.
constexpr int kTries = 10;
constexpr int kRetryTicks = 3;

// One open-file slot. The directory is kept beside the name so that two
// files of the same name in different directories never share a slot.
struct Slot {
  std::string name;
  std::string directory;   // normalised, for the sharing test
  // The record manager's own state for the open file. It is passed with the requests for this file
  // and must stay with the slot until the file is closed.
  uint8_t pos_block[kPositionBlockSize] = {};
  uint8_t open_count = 0;  // 0: free
  int16_t open_mode = 0;
  // Sent as the key number of record requests. All users of a shared slot see the same value, so
  // select_key through one handle affects them all.
  int16_t key_number = 0;
  // Used when a caller passes a length of 0 or less. It stays 0 for a variable-length file unless
  // the opener gave a length.
  uint16_t record_length = 0;
  // Added to the operation code of record reads, writes and positioning. Stat, Close, Unlock and
  // the index requests go out without it.
  int16_t bias = 0;
  std::vector<uint16_t> key_lengths;   // by key number, from Stat
};

// The module's only state, shared by all callers without locking. A handle is the index into slots
// plus one.
struct State {
  Slot slots[kMaxSlots];
  // Empty until start_record_manager gets a positive size. Functions that need it test for that
  // and return kStatusNoScratch.
  std::vector<uint8_t> scratch;
  std::string base_dir;
  std::string company_dir;
  int last_length = 0;
  RecordManagerCallFn test_call;
  std::function<void()> gone_handler;
  // Backs the pointer returned by file_path. It is separate from dir_buffer so that a directory
  // and a path can be held at the same time.
  std::string path_buffer;
  std::string dir_buffer;
};

// Built on first use, so it is ready even if another file's static initialiser calls into this
// module.
State& state() {
  static State s;
  return s;
}

// Handles run from 1, which leaves 0 free to mean no file. A handle whose slot has been freed
// gives null just like one out of range, so callers need only one test.
Slot* slot_of(int handle) {
  if (handle < 1 || handle > kMaxSlots) return nullptr;
  Slot& slot = state().slots[handle - 1];
  return slot.open_count ? &slot : nullptr;
}

// Low byte first whatever the processor: 0x1234 is stored as 34 12. Higher bits of the value are
// dropped.
void put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}
// The result is 0 to 65535, never negative, even for fields the caller later narrows to int16_t.
int get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A directory in the form used to compare directories: "/" as "\", no
// trailing separator (except a root), upper case (DOS names have no case).
std::string normalised_directory(std::string_view dir) {
  // Example: "c:/data/" becomes "C:\DATA", while "c:/" stays a root as "C:\".
  std::string out;
  for (char c : dir) out += is_separator(c) ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (out.size() > 1 && out.back() == '\\' && !(out.size() == 3 && out[1] == ':')) out.pop_back();
  return out;
}

// Splits a path into its directory (without the last separator) and name.
void split_path(std::string_view path, std::string& dir, std::string& name) {
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    // Without a separator only a drive prefix can be the directory: "C:X.DB" gives "C:" and
    // "X.DB", and "X.DB" gives an empty directory.
    cut = (path.size() >= 2 && path[1] == ':') ? 1 : std::string_view::npos;
    if (cut == std::string_view::npos) {
      dir.clear();
      name = std::string(path);
      return;
    }
    dir = std::string(path.substr(0, 2));
    name = std::string(path.substr(2));
    return;
  }
  // A separator at the very start is the root itself and is kept: "\X.DB" gives "\".
  dir = std::string(path.substr(0, cut == 0 ? 1 : cut));
  // "C:\X.DB" has its last separator at 2. The directory must stay "C:\", because "C:" alone means
  // the current directory of that drive.
  if (cut == 2 && path[1] == ':') dir = std::string(path.substr(0, 3));
  name = std::string(path.substr(cut + 1));
}

// An empty directory stays empty, so a name joined to it is relative to the current directory and
// not to the root.
std::string with_separator(std::string_view dir) {
  std::string out(dir);
  if (!out.empty() && !is_separator(out.back())) out += '\\';
  return out;
}

// Sends one request, retrying while the record or file is in use.
int call_with_retries(int op, Slot& slot, void* data, uint16_t length, void* key,
                      uint16_t& returned) {
  int status = 0;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (attempt > 0) plat::wait_ticks(kRetryTicks);
    // The call overwrites this with the length of the answer, so each try must start again from
    // the length the caller asked for.
    returned = length;
    status = record_manager_call(op, slot.pos_block, data, returned, key, slot.key_number);
    // Only the two in-use statuses are worth waiting for. Success and every other error end the
    // loop at once, and after the last try the in-use status itself is returned.
    if (status != kStatusRecordInUse && status != kStatusFileInUse) break;
  }
  return status;
}

// The key lengths of a file, by key number, from its Stat answer.
void learn_key_lengths(Slot& slot, const uint8_t* stat, int length) {
  // Cleared first, so an answer that cannot be read leaves the lengths unknown and not out of
  // date.
  slot.key_lengths.clear();
  if (length < 16) return;
  int rest = length - 16;
  // After the 16-byte file part come segments of 16 bytes each, so an odd remainder shows that a
  // collating sequence follows them. With two segments and a sequence of 1 + 8 + 256 = 265 bytes
  // the remainder is 297, and taking off 265 leaves 32, which is two segments.
  if (rest % 2) rest -= kCollatingSequenceSize;
  if (rest < 0) return;
  int segments = rest / 16;
  int sum = 0;
  for (int i = 0; i < segments; ++i) {
    const uint8_t* seg = stat + 16 + 16 * i;
    sum += get16(seg + 2);
    // A segment with kKeySegmented continues in the next one, so the sum is stored only at the
    // last segment of a key. Lengths 1 (flagged), 19 and 1 give two keys, of 20 and 1 bytes.
    if (!(get16(seg + 4) & kKeySegmented)) {
      // The cap keeps the copies in call_with_key within its local buffer.
      slot.key_lengths.push_back(static_cast<uint16_t>(std::min(sum, kKeyBufferLength)));
      sum = 0;
    }
  }
}

// How many bytes of the caller's key buffer a request reads and writes
// back: the key's length (at least 4 where the buffer carries a record
// position), or -1 when the file's keys are not known.
int key_bytes(const Slot& slot, int op) {
  // The bias is carried in the hundreds, so 123 is judged as operation 23.
  int base = op % 100;
  // A key number that is negative or beyond the learned keys counts as unknown, since select_key
  // does not check what it is given.
  int known = slot.key_number >= 0 && static_cast<size_t>(slot.key_number) < slot.key_lengths.size()
                  ? slot.key_lengths[slot.key_number]
                  : -1;
  // The position takes four bytes even if the key is shorter or unknown, so these requests never
  // yield -1.
  if (base == kOpGetDirect || base == kOpGetPosition) return std::max(known, 4);
  return known;
}

// A request with the caller's key buffer: the record manager always gets a
// full 255-byte key buffer, and the caller's buffer is read and written
// only over the key's length.
int call_with_key(int op, Slot& slot, void* data, uint16_t length, void* key, uint16_t& returned) {
  uint8_t local[kKeyBufferLength] = {};
  // With no key from the caller, the zeroed local buffer is sent and nothing is copied back.
  int bytes = key ? key_bytes(slot, op) : 0;
  // With unknown key lengths the caller's buffer is passed on directly, so here it must be a full
  // kKeyBufferLength bytes long.
  if (key && bytes < 0) return call_with_retries(op, slot, data, length, key, returned);
  if (bytes > 0) std::memcpy(local, key, static_cast<size_t>(bytes));
  int status = call_with_retries(op, slot, data, length, local, returned);
  // Copied back whatever the status, so the caller's key may change even when the request fails.
  if (bytes > 0) std::memcpy(key, local, static_cast<size_t>(bytes));
  return status;
}

// Sends the request once, without waiting; record_position adds its own retries. On failure the
// caller's position is left as it was.
int take_position(Slot& slot, int op, uint32_t& position) {
  uint8_t data[4] = {};
  uint8_t key[kKeyBufferLength] = {};
  uint16_t length = 4;
  int status = record_manager_call(op, slot.pos_block, data, length, key, slot.key_number);
  if (status == 0) position = get32(data);
  return status;
}

// Get Direct into the scratch buffer; the position goes in the first four
// bytes of both the data and the key buffer.
int fetch_direct(Slot& slot, int op, uint32_t position) {
  State& s = state();
  uint8_t key[kKeyBufferLength] = {};
  put32(key, position);
  put32(s.scratch.data(), position);
  uint16_t returned = 0;
  // The length travels in 16 bits. Without the cap a scratch buffer of 70000 bytes would be
  // announced as 4464.
  uint16_t length = static_cast<uint16_t>(std::min<size_t>(s.scratch.size(), 0xFFFF));
  return call_with_retries(op, slot, s.scratch.data(), length, key, returned);
}

}  // namespace

// ---- The call ------------------------------------------------------------------

void use_engine_in_process(rm::Engine* engine) {
  if (engine == nullptr) {
    set_record_manager_call_for_tests(nullptr);
    return;
  }
  // The lambda keeps only the pointer, so the engine must outlive this redirection. Call again
  // with null before destroying it.
  set_record_manager_call_for_tests([engine](int op, uint8_t* pos_block, void* data,
                                             uint16_t& data_len, void* key, int key_num) {
    // These replace null pointers, so that the engine receives a real address for each buffer.
    uint8_t spare_pos[kPositionBlockSize] = {}, spare_key[kKeyBufferLength] = {}, spare_data[1] = {};
    rm::Call call;
    call.op = int16_t(op);
    call.key_num = int8_t(key_num);
    call.pos_block = pos_block ? pos_block : spare_pos;
    call.key = key ? static_cast<uint8_t*>(key) : spare_key;
    call.data = data ? static_cast<uint8_t*>(data) : spare_data;
    // With no data buffer the capacity is 0, which tells the engine that the one-byte spare is no
    // room for an answer, while data_len still carries the caller's value.
    call.capacity = data ? data_len : 0;
    call.data_len = data_len;
    int status = engine->call(1, call);
    data_len = call.data_len;
    return status;
  });
}

// Every request of this module passes through here, so the test redirection and the handling of a
// vanished record manager apply to all of them.
int record_manager_call(int op, uint8_t* pos_block, void* data, uint16_t& data_len,
                        void* key, int key_num) {
  State& s = state();
  int status = s.test_call ? s.test_call(op, pos_block, data, data_len, key, key_num)
                           : rm::record_manager_call(static_cast<int16_t>(op), pos_block, data,
                                                     data_len, key, static_cast<int8_t>(key_num));
  if (status == kStatusNotLoaded && s.gone_handler) {
    // The handler is taken out and cleared before it runs. If it makes requests of its own and
    // they meet the same status, it is not entered again. It therefore fires once per
    // installation, and one that it installs itself stays in place.
    std::function<void()> gone = std::move(s.gone_handler);
    s.gone_handler = nullptr;
    gone();
  }
  return status;
}

// An empty function restores the real record manager.
void set_record_manager_call_for_tests(RecordManagerCallFn fn) { state().test_call = std::move(fn); }

void set_record_manager_gone_handler(std::function<void()> handler) {
  state().gone_handler = std::move(handler);
}

// ---- Start -----------------------------------------------------------------

int start_record_manager(int scratch_size, std::string_view base_dir,
                         std::string_view company_dir) {
  State& s = state();
  // The slots are emptied without sending Close, so files from an earlier start should be closed
  // with close_all_files first.
  for (Slot& slot : s.slots) slot = Slot{};
  s.base_dir = std::string(base_dir);
  s.company_dir = std::string(company_dir);
  s.scratch.clear();
  // The directories are already stored at this point, so file_path and the existence checks work
  // even after this error. Only the requests that use the scratch buffer refuse.
  if (scratch_size <= 0) return kStatusNoScratch;
  s.scratch.assign(static_cast<size_t>(scratch_size), 0);
  return 0;
}

// Open slots keep the directory they were opened in. After a change, the same file name leads to a
// different slot, and files of the former company stay open until closed.
void set_company_directory(std::string_view company_dir) { state().company_dir = std::string(company_dir); }
const char* company_directory() { return state().company_dir.c_str(); }
const char* base_directory() { return state().base_dir.c_str(); }
uint8_t* scratch_buffer() { return state().scratch.empty() ? nullptr : state().scratch.data(); }

// ---- File table ---------------------------------------------------------------

const char* file_name(int file_number) {
  if (file_number < 0 || file_number >= kFileCount) return kFileNames[0];
  return kFileNames[file_number];
}

const char* file_directory(int file_number) {
  State& s = state();
  if (file_number < 1 || file_number >= kFileCount) {
    s.dir_buffer.clear();
  } else {
    // Numbers from 1 to kLastCompanyFile lie in the company directory and the rest in the base
    // directory. file_path uses the same rule, and the two must agree.
    const std::string& dir = file_number <= kLastCompanyFile ? s.company_dir : s.base_dir;
    s.dir_buffer = with_separator(dir);
  }
  return s.dir_buffer.c_str();
}

const char* file_path(int file_number) {
  State& s = state();
  if (file_number < 1 || file_number >= kFileCount) {
    // A bad number yields the text of entry 0 without a directory, not null or an empty string, so
    // the caller always has something to show.
    s.path_buffer = kFileNames[0];
  } else {
    const std::string& dir = file_number <= kLastCompanyFile ? s.company_dir : s.base_dir;
    s.path_buffer = with_separator(dir) + kFileNames[file_number];
  }
  return s.path_buffer.c_str();
}

// ---- Existence checks ------------------------------------------------------------

int directory_exists(std::string_view path, int floppy_check) {
  std::string p(path);
  // The drive letter is raised so that the floppy test below also catches "a:" and "b:".
  if (p.size() >= 2 && p[1] == ':') p[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
  // With this flag the path is that of a file. Drives A and B are answered with 0 before any disk
  // access, and otherwise the last part is cut off: "C:\DATA\X.DB" asks about "C:\DATA".
  if (floppy_check) {
    if (p.size() >= 2 && p[1] == ':' && (p[0] == 'A' || p[0] == 'B')) return 0;
    size_t cut = p.find_last_of("\\/");
    if (cut != std::string::npos) p.erase(cut);
  }
  bool added = false;
  // A bare drive is asked about as its root. This also serves "C:\X.DB", which the cut above has
  // shortened to "C:".
  if (p.size() == 2 && p[1] == ':') {
    p += '\\';
    added = true;
  }
  if (p.empty()) return 0;
  if (plat::directory_exists(p)) return 1;
  // If the root form was not found, the drive is tried once more as it was before the separator
  // was added.
  if (added && plat::directory_exists(p.substr(0, p.size() - 1))) return 1;
  return 0;
}

int file_exists(std::string_view path) { return plat::file_exists(path) ? 1 : 0; }

// Returns 0 when nothing is missing, otherwise the number of the first missing file. This is the
// reverse of company_files_present, where 1 means complete.
int program_files_present() {
  for (int n = kFileDefinition; n <= kFileREPD; ++n) {
    if (n == kFileCIDDat || n == kFileSTNDat) continue;
    if (!file_exists(file_path(n))) return n;
  }
  return 0;
}

int company_files_present() {
  for (int n = 1; n <= kLastCompanyFile; ++n)
    if (!file_exists(file_path(n))) return 0;
  return 1;
}

int general_file_present(const char* directory) {
  // Null selects the current company. An empty string does not: it looks in the current directory.
  std::string dir = directory ? std::string(directory) : state().company_dir;
  return file_exists(with_separator(dir) + kFileNames[kFileGnrl]);
}

int company_list_present() { return file_exists(file_path(kFileCID)) ? 21002 : 0; }

// ---- Opening and closing --------------------------------------------------------

int open_file(int& handle, std::string_view path, int record_length, int open_flags,
              int bias) {
  State& s = state();
  // Cleared first, so every failing return leaves the caller with a handle that slot_of refuses.
  handle = 0;
  std::string dir, name;
  split_path(path, dir, name);
  std::string norm = normalised_directory(dir);
  // Slots are shared only for files in the company or base directory. A file elsewhere gets a slot
  // of its own at each open.
  bool known = norm == normalised_directory(s.company_dir) || norm == normalised_directory(s.base_dir);
  if (known) {
    for (int i = 0; i < kMaxSlots; ++i) {
      Slot& slot = s.slots[i];
      if (slot.open_count && slot.directory == norm && same_text_ignoring_case(slot.name, name)) {
        // A shared open sends no request, so the length, flags and bias passed this time are
        // ignored. The key number and position are shared with the earlier users too.
        if (slot.open_count < 255) ++slot.open_count;
        handle = i + 1;
        return 0;
      }
    }
  }
  int free_slot = -1;
  for (int i = 0; i < kMaxSlots; ++i)
    if (!s.slots[i].open_count) {
      free_slot = i;
      break;
    }
  if (free_slot < 0) return kStatusNoFreeSlot;
  // A path of exactly the buffer's size is refused as well, because the zero byte that ends it
  // must still fit.
  if (path.size() >= static_cast<size_t>(kKeyBufferLength)) return kStatusInvalidFileName;

  int mode = kModeNormal;
  // Only the high byte holds flags; in file lists the low byte is the file number. A combination
  // that matches no single flag opens in normal mode.
  switch (open_flags & 0xFF00) {
    case kOpenAccelerated: mode = kModeAccelerated; break;
    case kOpenReadOnly: mode = kModeReadOnly; break;
    case kOpenVerify: mode = kModeVerify; break;
    case kOpenExclusive: mode = kModeExclusive; break;
    default: break;
  }

  Slot& slot = s.slots[free_slot];
  // open_count stays 0 until everything has succeeded, so any error return below leaves the slot
  // free.
  slot = Slot{};
  int status = 0;
  // Unlike call_with_retries, this loop repeats after any failing status, not just the in-use
  // ones.
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (attempt > 0) plat::wait_ticks(kRetryTicks);
    uint8_t key[kKeyBufferLength] = {};
    std::memcpy(key, path.data(), path.size());
    uint8_t data[1] = {};
    uint16_t length = 0;
    // Zeroed for each try, so nothing left by a failed open is sent with the next one.
    std::memset(slot.pos_block, 0, sizeof slot.pos_block);
    // For Open the key buffer carries the path and the key number carries the mode.
    status = record_manager_call(kOpOpen + bias, slot.pos_block, data, length, key, mode);
    if (status == 0) break;
    // The record manager reports the file as missing although it is on disk, so the answer becomes
    // a permission error, and waiting is skipped.
    if (status == kStatusFileNotFound && file_exists(path)) return kStatusPermission;
  }
  if (status != 0) return status;

  slot.open_mode = static_cast<int16_t>(mode);
  uint8_t stat[kStatBufferSize] = {};
  uint8_t key[kKeyBufferLength] = {};
  uint16_t length = kStatBufferSize;
  // A failing Stat does not fail the open. The key lengths then stay unknown and call_with_key
  // hands over the caller's own buffer.
  if (record_manager_call(kOpStat, slot.pos_block, stat, length, key, 0) == 0 && length >= kFileSpecSize) {
    if (!(get16(stat + kSpecFileFlags) & kFileVariableLength)) slot.record_length = static_cast<uint16_t>(get16(stat));
    learn_key_lengths(slot, stat, std::min<int>(length, kStatBufferSize));
  }
  // A length from the caller takes precedence over the one Stat reported.
  if (record_length > 0) slot.record_length = static_cast<uint16_t>(record_length);
  slot.name = name;
  slot.directory = norm;
  slot.key_number = 0;
  slot.bias = static_cast<int16_t>(bias);
  slot.open_count = 1;
  handle = free_slot + 1;
  return 0;
}

int close_file(int handle) {
  Slot* slot = slot_of(handle);
  if (!slot) return kStatusBadHandle;
  // Only the last user's close reaches the record manager.
  if (--slot->open_count > 0) return 0;
  uint8_t data[1] = {};
  uint8_t key[kKeyBufferLength] = {};
  uint16_t length = 0;
  // The slot is freed below whatever this returns, so the handle is dead even after a failed close
  // and must not be closed again.
  int status = record_manager_call(kOpClose, slot->pos_block, data, length, key, 0);
  *slot = Slot{};
  return status;
}

int close_all_files() {
  for (int handle = 1; handle <= kMaxSlots; ++handle) {
    Slot* slot = slot_of(handle);
    if (!slot) continue;
    // Drops the other users' claims, so that the single close_file call really closes the file.
    slot->open_count = 1;
    int status = close_file(handle);
    // Stops at the first error with later files still open. The failing slot is already free, so
    // calling again carries on with the rest.
    if (status != 0) return status;
  }
  return 0;
}

// ---- Records ----------------------------------------------------------------------

int read_record(int length, void* data, void* key, int handle, int op) {
  Slot* slot = slot_of(handle);
  if (!slot) return kStatusBadHandle;
  // kKeepPosition is added on top of the operation code. It asks for a read that leaves the file's
  // current record where it was.
  bool keep = op >= kKeepPosition;
  if (keep) op -= kKeepPosition;
  uint16_t len = static_cast<uint16_t>(length > 0 ? length : slot->record_length);
  uint32_t kept = 0;
  bool have_position = false;
  if (keep) {
    if (state().scratch.empty()) return kStatusNoScratch;
    // If there is no position to take, the read still goes ahead and the restoring step is
    // skipped.
    have_position = take_position(*slot, kOpGetPosition, kept) == 0;
  }
  // Get Direct expects the record position in the data buffer, while callers of this function pass
  // it in the key.
  if (op % 100 == kOpGetDirect && key && data && len >= 4) std::memcpy(data, key, 4);
  uint16_t returned = 0;
  int status = call_with_key(op + slot->bias, *slot, data, len, key, returned);
  // Stored before the position is restored, so last_data_length tells the length of the record
  // read and not of the one returned to.
  state().last_length = returned;
  if (have_position) {
    int again = fetch_direct(*slot, kOpGetDirect, kept);
    // The read's own error wins over a failure to return. An invalid address on the way back is
    // not reported at all.
    if (status == 0 && again != 0 && again != kStatusInvalidRecordAddress) status = again;
  }
  return status;
}

int write_record(int length, void* data, void* key, int handle, int op) {
  Slot* slot = slot_of(handle);
  if (!slot) return kStatusBadHandle;
  uint16_t len = static_cast<uint16_t>(length > 0 ? length : slot->record_length);
  uint16_t returned = 0;
  if (op == kOpDelete && key) {
    // The record to delete is the one the key names: position on it first.
    std::vector<uint8_t> found(std::max<size_t>(len, 4096));
    int status = call_with_key(kOpGetEqual + slot->bias, *slot, found.data(),
                               static_cast<uint16_t>(std::min<size_t>(found.size(), 0xFFFF)), key,
                               returned);
    // A locked record or a missing record manager is not a missing key.
    if (status == kStatusRecordInUse || status == kStatusFileInUse || status == kStatusNotLoaded)
      return status;
    // Any other failure of the search is reported as a missing key. Without a key this search is
    // skipped and the delete applies to the current record.
    if (status != 0) return kStatusKeyNotFound;
  }
  int status = call_with_key(op + slot->bias, *slot, data, len, key, returned);
  state().last_length = returned;
  return status;
}

int last_data_length() { return state().last_length; }

int record_position(uint32_t& position, int handle, int mode) {
  Slot* slot = slot_of(handle);
  if (!slot) return kStatusBadHandle;
  State& s = state();
  if (s.scratch.empty()) return kStatusNoScratch;
  if (mode == kPositionTake) {
    int status = 0;
    // take_position tries only once, so the waiting for a busy record is done here.
    for (int attempt = 0; attempt < kTries; ++attempt) {
      if (attempt > 0) plat::wait_ticks(kRetryTicks);
      status = take_position(*slot, kOpGetPosition + slot->bias, position);
      if (status != kStatusRecordInUse && status != kStatusFileInUse) break;
    }
    return status;
  }
  int status = 0;
  // Position 0 stands for the start of the file and reads the first record in the order of the
  // current key.
  if (position == 0) {
    uint8_t key[kKeyBufferLength] = {};
    uint16_t returned = 0;
    uint16_t length = static_cast<uint16_t>(std::min<size_t>(s.scratch.size(), 0xFFFF));
    status = call_with_retries(kOpGetFirst + slot->bias, *slot, s.scratch.data(), length, key, returned);
  } else {
    status = fetch_direct(*slot, kOpGetDirect + slot->bias, position);
  }
  // An invalid address is reported as 0, so a result of 0 does not prove that a record was found
  // there.
  return status == kStatusInvalidRecordAddress ? 0 : status;
}

int unlock(const uint32_t* position, int handle, int mode) {
  Slot* slot = slot_of(handle);
  if (!slot) return kStatusBadHandle;
  uint8_t data[4] = {};
  uint8_t key[kKeyBufferLength] = {};
  uint16_t length = 0;
  // A given position is sent as four bytes of data; without one the data length is 0.
  if (position) {
    put32(data, *position);
    length = 4;
  }
  return record_manager_call(kOpUnlock, slot->pos_block, data, length, key,
                             mode == kUnlockSingle ? 0 : mode);
}

int transaction(int op, int handle, int enabled) {
  // With transactions switched off each request counts as done, so callers can begin and end them
  // without testing the setting.
  if (!enabled) return 0;
  State& s = state();
  if (s.scratch.empty()) return kStatusNoScratch;
  // Transactions belong to the station, not to a file: any handle will do.
  uint8_t spare[kPositionBlockSize] = {};
  Slot* slot = slot_of(handle);
  uint8_t key[kKeyBufferLength] = {};
  uint16_t length = 0;
  return record_manager_call(op + kBiasTransaction, slot ? slot->pos_block : spare, s.scratch.data(),
                             length, key, 0);
}

// The buffer must hold kStatBufferTotal bytes: the answer itself and, behind kStatBufferSize, two
// bytes for its length, which stat_data_length reads. A bad handle returns before the buffer is
// touched.
int file_statistics(int handle, uint8_t* buffer) {
  Slot* slot = slot_of(handle);
  if (!slot) return kStatusBadHandle;
  uint8_t key[kKeyBufferLength] = {};
  uint16_t length = kStatBufferSize;
  int status = record_manager_call(kOpStat, slot->pos_block, buffer, length, key, 0);
  // After a failure the stored length is 0, so a reader of the buffer does not take old bytes for
  // an answer.
  if (status != 0) length = 0;
  put16(buffer + kStatBufferSize, length);
  state().last_length = length;
  return status;
}

int record_count(int handle, int32_t& count) {
  count = 0;
  uint8_t stat[kStatBufferTotal] = {};
  int status = file_statistics(handle, stat);
  if (status == 0) count = get_i32(stat + 6);   // the record count of the Stat answer
  return status;
}

int stat_data_length(const uint8_t* buffer) { return get16(buffer + kStatBufferSize); }

// ---- Indexes and keys ---------------------------------------------------------------

int add_index(int handle, const void* key_spec, int length) {
  Slot* slot = slot_of(handle);
  if (!slot) return kStatusBadHandle;
  if (length < 0 || length > 0xFFFF) return kStatusBadDefinition;
  // Copied because the call takes a writable buffer, while the caller's specification is const.
  std::vector<uint8_t> spec(static_cast<const uint8_t*>(key_spec),
                            static_cast<const uint8_t*>(key_spec) + length);
  uint8_t key[kKeyBufferLength] = {};
  uint16_t len = static_cast<uint16_t>(length);
  int status = record_manager_call(kOpCreateIndex, slot->pos_block, spec.data(), len, key, 0);
  if (status != 0) return status;
  uint8_t stat[kStatBufferTotal] = {};
  if (file_statistics(handle, stat) == 0) {
    // The new index becomes the current key, taken as the last one: with 3 indexes in the file the
    // key number is 2.
    slot->key_number = static_cast<int16_t>(get16(stat + 4) - 1);
    // Without this refresh key_bytes would not know the new key, and requests would go out with
    // the caller's buffer directly.
    learn_key_lengths(*slot, stat, stat_data_length(stat));
  }
  return 0;
}

// Drops the index that is currently selected, so call select_key first to choose another one.
int drop_index(int handle) {
  Slot* slot = slot_of(handle);
  if (!slot) return kStatusBadHandle;
  uint8_t data[1] = {};
  uint8_t key[kKeyBufferLength] = {};
  uint16_t length = 0;
  int status = record_manager_call(kOpDropIndex, slot->pos_block, data, length, key, slot->key_number);
  if (status == 0) {
    // Moves to the key before the dropped one; key 0 stays selected.
    if (slot->key_number > 0) --slot->key_number;
    uint8_t stat[kStatBufferTotal] = {};
    if (file_statistics(handle, stat) == 0) learn_key_lengths(*slot, stat, stat_data_length(stat));
  }
  return status;
}

// A negative argument leaves that setting unchanged, so either can be set alone. The key number is
// not checked against the file.
int select_key(int handle, int key_number, int bias) {
  Slot* slot = slot_of(handle);
  if (!slot) return kStatusBadHandle;
  if (key_number >= 0) slot->key_number = static_cast<int16_t>(key_number);
  if (bias >= 0) slot->bias = static_cast<int16_t>(bias);
  return 0;
}

int key_and_bias(int handle, int& key_number, int& bias) {
  Slot* slot = slot_of(handle);
  if (!slot) return kStatusBadHandle;
  key_number = slot->key_number;
  bias = slot->bias;
  return 0;
}

// -1 means a bad handle, while 0 is a valid answer for a variable-length file opened without a
// length.
int record_length(int handle) {
  Slot* slot = slot_of(handle);
  return slot ? slot->record_length : -1;
}

// ---- File lists -------------------------------------------------------------------------

int open_file_list(int* handles, int& status, const int* list, int* failed_flags) {
  status = 0;
  int opened = 0;
  // Each entry holds a file number in the low byte and open flags in the high byte, and a 0 ends
  // the list. The General file's entry is followed by one more entry, its record length.
  for (int i = 0; list[i] != 0 && opened < kMaxOpenFilesList; ++i) {
    int file = list[i] & 0xFF;
    int flags = list[i] & 0xFF00;
    int length = 0;
    bool ends_here = false;
    if (file == kFileGnrl) {
      length = list[++i];
      // In a list of just the General file and 0, that 0 serves as both length and end mark. Going
      // on would read beyond the list.
      ends_here = length == 0;   // a list that ends right after the General file
    }
    std::string path = file_path(file);   // the table's buffer is overwritten by the next call
    int result = open_file(handles[opened], path, length, flags, 0);
    if (result != 0) {
      // All or nothing: the files opened so far are closed again, and the number of the file that
      // failed is returned, with its status in status.
      for (int k = 0; k < opened; ++k) {
        close_file(handles[k]);
        handles[k] = 0;
      }
      handles[opened] = 0;
      status = result;
      if (failed_flags) *failed_flags = flags;
      return file;
    }
    ++opened;
    if (ends_here) break;
  }
  return 0;
}

int close_files(int* handles) {
  int result = 0;
  // The array ends at -1 or after kMaxSlots entries, and open_file_list does not write that -1.
  // Zero entries are skipped.
  for (int i = 0; i < kMaxSlots && handles[i] != -1; ++i) {
    if (handles[i] != 0) {
      int status = close_file(handles[i]);
      // Unlike close_all_files, this goes on after an error and returns the first one.
      if (status != 0 && result == 0) result = status;
    }
    handles[i] = 0;
  }
  return result;
}

// ---- Creation --------------------------------------------------------------------------

namespace {

// The upper-case alternate collating sequence: 0xAC, the name, 256 codes.
void append_upper_sequence(std::vector<uint8_t>& data) {
  data.push_back(0xAC);
  // The name field is eight characters, filled up with blanks. With the leading byte and the 256
  // codes the sequence is 265 bytes.
  for (char c : std::string_view("UPPER   ")) data.push_back(static_cast<uint8_t>(c));
  for (int code = 0; code < 256; ++code)
    data.push_back(static_cast<uint8_t>(code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code));
}

// The fields stand in the order of the numbers in the definition text and are filled by position,
// so reordering them would silently mix up values.
struct FileSpec {
  int record_length = 0, page_size = 0, indexes = 0;
  uint32_t record_count = 0;
  int file_flags = 0, reserved = 0, preallocation = 0;
};
// Filled by position like FileSpec, seven numbers per segment.
struct SegmentSpec {
  int position = 0, length = 0, flags = 0;
  uint32_t reserved = 0;
  int extended_type = 0, null_value = 0;
  uint32_t reserved2 = 0;
};

// Builds the data buffer of a Create request: 16 bytes for the file, 16 for each segment and, if
// needed, one collating sequence. Three segments without a sequence make 64 bytes.
// learn_key_lengths reads the same layout back from Stat.
std::vector<uint8_t> create_data(const FileSpec& f, const std::vector<SegmentSpec>& segments) {
  std::vector<uint8_t> data(16 + 16 * segments.size(), 0);
  uint8_t* p = data.data();
  put16(p, f.record_length);
  put16(p + 2, f.page_size);
  put16(p + 4, f.indexes);
  put32(p + 6, f.record_count);
  put16(p + 10, f.file_flags);
  put16(p + 12, f.reserved);
  put16(p + 14, f.preallocation);
  bool alternate = false;
  for (size_t i = 0; i < segments.size(); ++i) {
    const SegmentSpec& s = segments[i];
    uint8_t* q = p + 16 + 16 * i;
    put16(q, s.position);
    put16(q + 2, s.length);
    put16(q + 4, s.flags);
    put32(q + 6, s.reserved);
    q[10] = static_cast<uint8_t>(s.extended_type);
    q[11] = static_cast<uint8_t>(s.null_value);
    put32(q + 12, s.reserved2);
    // However many segments carry the flag, the sequence is appended once, after the last segment.
    if (s.flags & kKeyAltCollating) alternate = true;
  }
  if (alternate) append_upper_sequence(data);
  return data;
}

// The position block is discarded afterwards, so a created file must still be opened with
// open_file. By default an existing file is replaced.
int send_create(std::string_view path, std::vector<uint8_t>& data, int key_num = kCreateReplace) {
  if (path.size() >= static_cast<size_t>(kKeyBufferLength)) return kStatusInvalidFileName;
  uint8_t key[kKeyBufferLength] = {};
  std::memcpy(key, path.data(), path.size());
  uint8_t pos_block[kPositionBlockSize] = {};
  uint16_t length = static_cast<uint16_t>(data.size());
  return record_manager_call(kOpCreate, pos_block, data.data(), length, key, key_num);
}

// Reads the definition text as whitespace-separated words.
class DefinitionReader {
 public:
  explicit DefinitionReader(std::string text) : text_(std::move(text)) {}
  bool word(std::string& out) {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ >= text_.size()) return false;
    size_t start = pos_;
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    out = text_.substr(start, pos_ - start);
    return true;
  }
  bool number(long long& out, long long low, long long high) {
    std::string w;
    if (!word(w)) return false;
    char* end = nullptr;
    // Base 0 accepts decimal, 0x and leading-zero octal: "0x13" is 19 and "010" is 8.
    long long v = std::strtoll(w.c_str(), &end, 0);
    // The whole word must be a number within the inclusive limits; "12a" is refused. On failure
    // out is unchanged, but the word has been consumed.
    if (end == w.c_str() || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
  }
  // Moves behind the name of the line that begins with the marker and the
  // name (compared over at most 12 characters).
  bool find_marker(std::string_view name) {
    // The search begins at the start of the text, wherever earlier reading stopped.
    size_t at = 0;
    while (at < text_.size()) {
      size_t end = text_.find('\n', at);
      if (end == std::string::npos) end = text_.size();
      std::string_view line(text_.data() + at, end - at);
      if (!line.empty() && line[0] == kDefinitionMarker) {
        std::string_view rest = line.substr(1);
        size_t w = 0;
        while (w < rest.size() && !std::isspace(static_cast<unsigned char>(rest[w]))) ++w;
        // Both names are cut to 12 characters, so of two names that differ only later the first in
        // the text is found.
        if (same_text_ignoring_case(rest.substr(0, std::min<size_t>(w, 12)), name.substr(0, std::min<size_t>(name.size(), 12)))) {
          // Skips the marker and the whole name, even beyond 12 characters, so the next word is
          // the first number of the definition.
          pos_ = at + 1 + w;
          return true;
        }
      }
      at = end + 1;
    }
    return false;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

// Reads one file's definition and segments (after its name).
bool read_definition(DefinitionReader& in, FileSpec& f, std::vector<SegmentSpec>& segments) {
  long long v[7];
  // The limits match the widths that create_data writes, so no accepted number is cut short there.
  const long long highs[7] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFFLL, 0xFFFF, 0xFFFF, 0xFFFF};
  for (int i = 0; i < 7; ++i)
    if (!in.number(v[i], 0, highs[i])) return false;
  f = FileSpec{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
               static_cast<uint32_t>(v[3]), static_cast<int>(v[4]), static_cast<int>(v[5]),
               static_cast<int>(v[6])};
  long long count = 0;
  // The whole definition must fit the Stat answer of the file later.
  if (!in.number(count, 0, (kStatBufferSize - 16) / 16)) return false;
  segments.assign(static_cast<size_t>(count), SegmentSpec{});
  bool alternate = false;
  for (SegmentSpec& s : segments) {
    const long long seg_highs[7] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFFLL, 0xFF, 0xFF, 0xFFFFFFFFLL};
    for (int i = 0; i < 7; ++i)
      if (!in.number(v[i], 0, seg_highs[i])) return false;
    s = SegmentSpec{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                    static_cast<uint32_t>(v[3]), static_cast<int>(v[4]), static_cast<int>(v[5]),
                    static_cast<uint32_t>(v[6])};
    if (s.flags & kKeyAltCollating) alternate = true;
  }
  // The segment limit above leaves out the sequence, so a definition that needs one is checked
  // again with it included.
  if (alternate && 16 + 16 * count + kCollatingSequenceSize > kStatBufferSize) return false;
  return true;
}

// A file name of the definition: a bare name, the marker taken off.
bool definition_name(std::string word, std::string& name) {
  if (!word.empty() && word[0] == kDefinitionMarker) word.erase(0, 1);
  // Separators and colons are refused, because the name is appended to the target directory and
  // must not lead out of it.
  if (word.empty() || word == "." || word == ".." || word.find_first_of("\\/:") != std::string::npos)
    return false;
  name = word;
  return true;
}

int read_definition_text(std::string_view path, std::string& text) {
  plat::DosFile file;
  if (file.open(path, plat::OpenMode::kRead) != 0) return kStatusNoDefinition;
  text.clear();
  uint8_t buffer[4096];
  for (;;) {
    size_t done = 0;
    // A read error gives the same status as a missing file. The text may then hold a part, which
    // callers drop.
    if (file.read(buffer, done) != 0) return kStatusNoDefinition;
    if (done == 0) break;
    text.append(reinterpret_cast<const char*>(buffer), done);
  }
  return 0;
}

}  // namespace

// The text begins with the number of files, then each name with its definition. Each file is
// created as soon as its definition is read, so an error further on leaves the earlier ones in
// place. Existing files are replaced.
int create_files_from_definition(std::string_view directory, std::string_view definition_path) {
  std::string text;
  if (int status = read_definition_text(definition_path, text)) return status;
  DefinitionReader in(std::move(text));
  std::string dir = with_separator(directory);
  long long count = 0;
  if (!in.number(count, 0, 0xFFFF)) return kStatusBadDefinition;
  for (long long i = 0; i < count; ++i) {
    std::string word, name;
    if (!in.word(word) || !definition_name(word, name)) return kStatusBadDefinition;
    FileSpec f;
    std::vector<SegmentSpec> segments;
    if (!read_definition(in, f, segments)) return kStatusBadDefinition;
    std::vector<uint8_t> data = create_data(f, segments);
    if (int status = send_create(dir + name, data)) return status;
  }
  return 0;
}

// Finds the one definition by its marker line and ignores the file count at the top. The file gets
// the spelling of the name passed in, not that of the text.
int create_file_from_definition(std::string_view directory, std::string_view name,
                                std::string_view definition_path) {
  std::string text;
  if (int status = read_definition_text(definition_path, text)) return status;
  std::string bare;
  if (!definition_name(std::string(name), bare)) return kStatusBadDefinition;
  DefinitionReader in(std::move(text));
  if (!in.find_marker(bare)) return kStatusBadDefinition;
  FileSpec f;
  std::vector<SegmentSpec> segments;
  if (!read_definition(in, f, segments)) return kStatusBadDefinition;
  std::vector<uint8_t> data = create_data(f, segments);
  return send_create(with_separator(directory) + bare, data);
}

int create_file(std::string_view path, std::span<const uint8_t> definition, bool replace) {
  // Copied because the request needs writable data. The bytes are sent as given, with no check of
  // the definition.
  std::vector<uint8_t> data(definition.begin(), definition.end());
  return send_create(path, data, replace ? kCreateReplace : kCreateNoReplace);
}

int create_station_file() {
  // Records of 235 bytes, pages of 3072 and one index, whose key is the first 15 bytes.
  FileSpec f{235, 3072, 1, 0, 0, 0, 0};
  std::vector<SegmentSpec> segments = {SegmentSpec{1, 15, 0, 0, 0, 0, 0}};
  std::vector<uint8_t> data = create_data(f, segments);
  append_upper_sequence(data);   // follows the key although no segment uses it
  return send_create(file_path(kFileSTN), data);
}

int create_company_list_file() {
  // The index count is 2 although three segments follow. The first segment's flags, 0x13 against
  // 0x03, join it to the second: key 0 is byte 20 followed by bytes 1 to 19, and key 1 is byte 20
  // alone.
  FileSpec f{65, 4096, 2, 0, 0, 0, 0};
  std::vector<SegmentSpec> segments = {
      SegmentSpec{20, 1, 0x13, 0, 0, 0, 0},
      SegmentSpec{1, 19, 0x03, 0, 0, 0, 0},
      SegmentSpec{20, 1, 0x03, 0, 0, 0, 0},
  };
  std::vector<uint8_t> data = create_data(f, segments);
  return send_create(file_path(kFileCID), data);
}

int create_chart_file() {
  FileSpec f{3039, 3072, 1, 0, 0, 0, 0};
  std::vector<SegmentSpec> segments = {SegmentSpec{1, 15, 0, 0, 0, 0, 0}};
  std::vector<uint8_t> data = create_data(f, segments);
  // Unlike the station and company list files, an existing chart file is not replaced.
  return send_create(file_path(kFileGRX), data, kCreateNoReplace);
}

// ---- Status messages --------------------------------------------------------------------

int file_status_message(int status) {
  // Negative statuses count downwards from -1: -1 gives the base number itself and -3 gives base +
  // 2.
  if (status < 0) return Res(546) + (-1 - status);
  if (status < 80) return Res(471) + status;
  return Res(531) + (status - 80);
}

// ---- Whole files ------------------------------------------------------------------

namespace {

int whole_file_call(int op, const FilePairs& pairs, int key_num, size_t* at_fault) {
  std::vector<uint8_t> data = rm::encode_file_pairs(pairs);
  // Tested before the length is narrowed to 16 bits. at_fault is not written on this return.
  if (data.size() > size_t(rm::wire::kMaxData)) return kStatusDataBufferLength;
  uint16_t length = static_cast<uint16_t>(data.size());
  // The length to send is already fixed; this only guarantees two bytes to receive the number of
  // the pair at fault.
  data.resize(std::max<size_t>(data.size(), 2));
  uint8_t pos_block[kPositionBlockSize] = {};
  uint8_t key[kKeyBufferLength] = {};
  int status = record_manager_call(op, pos_block, data.data(), length, key, key_num);
  if (at_fault) *at_fault = length >= 2 ? get16(data.data()) : 0;
  return status;
}

}  // namespace

int snapshot_files(const FilePairs& pairs, bool replace, size_t* at_fault) {
  // The choice to replace existing targets travels in the key number, as it does for Create.
  return whole_file_call(kOpSnapshot, pairs, replace ? kCreateReplace : kCreateNoReplace, at_fault);
}

int swap_files(const FilePairs& pairs, size_t* at_fault) {
  return whole_file_call(kOpSwapFiles, pairs, 0, at_fault);
}
