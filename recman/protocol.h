// The record manager's interface, defined once: operation codes, lock
// biases, open modes, statuses, key flags and types, the file and segment
// definitions of Create and Stat, and the byte layout of a request and its
// reply between record_manager_call and the server. The library, the
// record manager and the shell all take these names from here.
//
// Everything here is part of a stored or exchanged format: a value never
// changes. recman/OPERATIONS.md says what each operation and status means.
#pragma once
#include <cstdint>

namespace rm {
inline namespace protocol {

// ---- Operation codes (a lock bias may be added) ---------------------------
constexpr int kOpOpen = 0;
constexpr int kOpClose = 1;
constexpr int kOpInsert = 2;
constexpr int kOpUpdate = 3;
constexpr int kOpDelete = 4;
constexpr int kOpGetEqual = 5;
constexpr int kOpGetNext = 6;
constexpr int kOpGetPrevious = 7;
constexpr int kOpGetGreater = 8;
constexpr int kOpGetGreaterOrEqual = 9;
constexpr int kOpGetLess = 10;
constexpr int kOpGetLessOrEqual = 11;
constexpr int kOpGetFirst = 12;
constexpr int kOpGetLast = 13;
constexpr int kOpCreate = 14;
constexpr int kOpStat = 15;
constexpr int kOpBeginTransaction = 19;
constexpr int kOpEndTransaction = 20;
constexpr int kOpAbortTransaction = 21;
constexpr int kOpGetPosition = 22;
constexpr int kOpGetDirect = 23;
constexpr int kOpStepNext = 24;
constexpr int kOpStop = 25;
constexpr int kOpVersion = 26;
constexpr int kOpUnlock = 27;
constexpr int kOpReset = 28;
constexpr int kOpCreateIndex = 31;
constexpr int kOpDropIndex = 32;
constexpr int kOpStepFirst = 33;
constexpr int kOpStepLast = 34;
constexpr int kOpStepPrevious = 35;
// Whole files (recman/snapshot.h): data, pairs of paths, each ended by a NUL.
constexpr int kOpSnapshot = 90;             // source, target: a consistent copy
constexpr int kOpSwapFiles = 91;            // replacement, target: renamed over it

// ---- Lock biases added to an operation code -------------------------------
constexpr int kBiasSingleWait = 100;
constexpr int kBiasSingleNoWait = 200;
constexpr int kBiasMultipleWait = 300;
constexpr int kBiasMultipleNoWait = 400;
constexpr int kBiasStep = 100;              // operation = base + n x kBiasStep
constexpr int kBiasHighest = 400;           // above it: status 1

// ---- Open modes (the key number of Open) ----------------------------------
constexpr int kModeNormal = 0;
constexpr int kModeAccelerated = -1;
constexpr int kModeReadOnly = -2;
constexpr int kModeVerify = -3;
constexpr int kModeExclusive = -4;

// ---- Create's key number --------------------------------------------------
constexpr int kCreateReplace = 0;           // an existing file is replaced
constexpr int kCreateNoReplace = -1;        // an existing file answers 59

// ---- Unlock's key number --------------------------------------------------
constexpr int kUnlockSingleRecord = 0;      // 0 or more: the single lock
constexpr int kUnlockOneMultiple = -1;      // the multiple lock at a position
constexpr int kUnlockAllMultiple = -2;      // every multiple lock

// ---- Statuses -------------------------------------------------------------
constexpr int kStatusOk = 0;
constexpr int kStatusInvalidOperation = 1;
constexpr int kStatusIoError = 2;
constexpr int kStatusNotOpen = 3;
constexpr int kStatusKeyNotFound = 4;
constexpr int kStatusDuplicateKey = 5;
constexpr int kStatusInvalidKeyNumber = 6;
constexpr int kStatusInvalidPositioning = 8;
constexpr int kStatusEndOfFile = 9;
constexpr int kStatusNotModifiable = 10;
constexpr int kStatusInvalidFileName = 11;
constexpr int kStatusFileNotFound = 12;
constexpr int kStatusDiskFull = 18;
constexpr int kStatusNotLoaded = 20;        // no server answers, or it went away
constexpr int kStatusDataBufferLength = 22;
constexpr int kStatusPageSize = 24;
constexpr int kStatusCreateIo = 25;
constexpr int kStatusNumberOfKeys = 26;
constexpr int kStatusKeyPosition = 27;
constexpr int kStatusRecordLength = 28;
constexpr int kStatusKeyLength = 29;
constexpr int kStatusNotOurs = 30;          // not a record-manager file
constexpr int kStatusTransactionActive = 37;
constexpr int kStatusEndAbortError = 39;
constexpr int kStatusNotAllowed = 41;
constexpr int kStatusIncomplete = 42;       // incomplete accelerated access
constexpr int kStatusInvalidRecordAddress = 43;
constexpr int kStatusAccessDenied = 46;
constexpr int kStatusBadCollation = 48;
constexpr int kStatusKeyType = 49;
constexpr int kStatusFileExists = 59;
constexpr int kStatusConflict = 80;
constexpr int kStatusNotLocked = 81;
constexpr int kStatusLostPosition = 82;
constexpr int kStatusRecordInUse = 84;
constexpr int kStatusFileInUse = 85;
constexpr int kStatusFileTableFull = 86;
constexpr int kStatusPermission = 94;

// ---- Key flags (segment definitions) --------------------------------------
constexpr int kKeyDuplicates = 0x01;
constexpr int kKeyModifiable = 0x02;
constexpr int kKeyBinary = 0x04;
constexpr int kKeyNull = 0x08;
constexpr int kKeySegmented = 0x10;         // another segment of the same key follows
constexpr int kKeyAltCollating = 0x20;      // alternate collating sequence
constexpr int kKeyDescending = 0x40;
constexpr int kKeySupplementary = 0x80;     // an index added after creation
constexpr int kKeyExtendedType = 0x100;     // the segment's extended type applies
constexpr int kKeyManual = 0x200;

// ---- Extended key types ---------------------------------------------------
constexpr int kTypeString = 0;
constexpr int kTypeInteger = 1;
constexpr int kTypeFloat = 2;
constexpr int kTypeDate = 3;
constexpr int kTypeTime = 4;
constexpr int kTypeDecimal = 5;
constexpr int kTypeMoney = 6;
constexpr int kTypeLogical = 7;
constexpr int kTypeNumeric = 8;
constexpr int kTypeBfloat = 9;
constexpr int kTypeLstring = 10;
constexpr int kTypeZstring = 11;
constexpr int kTypeUnsignedBinary = 14;
constexpr int kTypeAutoincrement = 15;

// ---- File flags -----------------------------------------------------------
constexpr int kFileVariableLength = 0x01;

// ---- Sizes and limits -----------------------------------------------------
constexpr int kPositionBlockSize = 128;     // owned by the record manager
constexpr int kKeyBufferLength = 255;       // the key buffer, always 255 bytes
constexpr int kMaxKeys = 24;
constexpr int kMaxKeyLength = 255;
constexpr int kMaxRecordLength = 4096;
constexpr int kMinPageSize = 512;
constexpr int kMaxPageSize = 4096;
constexpr int kCollatingSequenceSize = 265; // 0xAC, 8-byte name, 256 bytes
constexpr uint8_t kCollatingSequenceMark = 0xAC;
constexpr int kRecordPositionSize = 4;      // Get Position, Get Direct, Unlock -1

// Version's answer: version 5, revision 10, "N" (network).
constexpr int kVersionNumber = 5;
constexpr int kRevisionNumber = 10;
constexpr char kVersionKind = 'N';
constexpr int kVersionSize = 5;

// ---- File definition (Create's data, Stat's answer) -----------------------
// Little-endian, at these offsets; then one segment definition per segment.
constexpr int kSpecRecordLength = 0;        // u16
constexpr int kSpecPageSize = 2;            // u16
constexpr int kSpecKeyCount = 4;            // u16
constexpr int kSpecRecordCount = 6;         // u32
constexpr int kSpecFileFlags = 10;          // u16
constexpr int kSpecReserved = 12;           // u16
constexpr int kSpecPreallocation = 14;      // u16 (free pages in Stat)
constexpr int kFileSpecSize = 16;

constexpr int kSegPosition = 0;             // u16, 1-based
constexpr int kSegLength = 2;               // u16
constexpr int kSegFlags = 4;                // u16
constexpr int kSegUniqueValues = 6;         // u32 (reserved in Create)
constexpr int kSegType = 10;                // u8, extended type
constexpr int kSegNullValue = 11;           // u8
constexpr int kSegReserved = 12;            // 4 bytes
constexpr int kSegSpecSize = 16;

static_assert(kSpecPreallocation + 2 == kFileSpecSize);
static_assert(kSegReserved + 4 == kSegSpecSize);
static_assert(kSpecRecordCount + 4 == kSpecFileFlags);

}  // namespace protocol

// ---- Wire: one request and its reply over the station's socket ------------
// Every field little-endian at its offset.
namespace wire {

constexpr uint32_t kMagic = 0x31514D52;  // "RMQ1"

// Request: header, position block, key buffer, then the data sent.
constexpr int kReqMagic = 0;        // u32
constexpr int kReqOperation = 4;    // i16, with its bias
constexpr int kReqKeyNumber = 6;    // i8
constexpr int kReqAheadUsed = 7;    // u8: read-ahead records handed out since
constexpr int kReqCapacity = 8;     // u16: the caller's data buffer length
constexpr int kReqDataSent = 10;    // u16: bytes of data that follow
constexpr int kReqHeader = 12;
constexpr int kReqPosBlock = kReqHeader;
constexpr int kReqKey = kReqPosBlock + kPositionBlockSize;
constexpr int kReqFixed = kReqKey + kKeyBufferLength;

// Reply: header, position block, key buffer, data, read-ahead.
constexpr int kRepStatus = 0;       // i16
constexpr int kRepDataLength = 2;   // u16: the data length answered
constexpr int kRepDataSent = 4;     // u16: bytes of data that follow
constexpr int kRepAheadBytes = 6;   // u16: bytes of read-ahead after the data
constexpr int kRepHeader = 8;
constexpr int kRepPosBlock = kRepHeader;
constexpr int kRepKey = kRepPosBlock + kPositionBlockSize;
constexpr int kRepFixed = kRepKey + kKeyBufferLength;

constexpr int kMaxData = 65535;

// Read-ahead block: u8 count, u32 the position of the record the reply
// itself gives, then per record u32 position, u16 data length, u8 key
// length, the key, the data.
constexpr int kAheadBlockHeader = 5;
constexpr int kAheadRecordHeader = 7;
// The first bytes of a position block name the open file: read-ahead
// belongs to the position block whose first bytes match.
constexpr int kPosBlockIdentity = 16;

static_assert(kReqDataSent + 2 == kReqHeader);
static_assert(kReqFixed == 395);
static_assert(kRepAheadBytes + 2 == kRepHeader);
static_assert(kRepFixed == 391);
static_assert(kPosBlockIdentity <= kPositionBlockSize);

}  // namespace wire
}  // namespace rm
