// Company open and create: the company list (Tlv4CID.db, file 58, in the
// data base directory) names the directories that hold companies; File >
// Open shows it and lets the user open a company, add a new one (creating
// its files), mark the default company that the first run opens, or remove
// an entry. The first run uses the creation screen alone when no company
// list exists yet.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "generated/records.h"

namespace plat {
struct HostReason;
}

// ---- Results -------------------------------------------------------------
constexpr int kCompanyStay = 29000;      // back to the form (an error was shown)
constexpr int kCompanyCreated = 29002;   // created (or registered) and listed
constexpr int kCompanyCancelled = 29004;
constexpr int kCompanyListUnreadable = 27;

// ---- Company list entry (65 bytes) ----------------------------------------
// The stored layout is rec::CompanyEntry (data/dictionary/records.dict):
// name (up to 18 characters), flag 'D' default / 'N' other, directory (up
// to 35 characters, capitals, no trailing "\"), date MM/DD/YY; texts
// zero-terminated. Key 1 is the flag byte.
constexpr int kCidRecordSize = int(rec::CompanyEntry::kLength);
constexpr int kCidFlag = rec::CompanyEntry::cFlag.offset;
constexpr int kCidDirectory = rec::CompanyEntry::caDirectory.offset;
constexpr int kCidDate = rec::CompanyEntry::caDate.offset;
constexpr int kCidDefaultKey = 1;

struct CompanyEntry {
  std::string name;
  char flag = 'N';
  std::string directory;
  std::string date;
};

void encode_company_entry(const CompanyEntry& entry, rec::MutableBytes<kCidRecordSize> record);
CompanyEntry decode_company_entry(rec::Bytes<kCidRecordSize> record);
// " " + "%-18.18s %-35.35s %-8.8s %3.3s" with name, directory, date and
// "Y" for the default entry or "N".
std::string company_list_line(const CompanyEntry& entry);

// Inserts an entry into the company list, creating the list first when it
// is not there (the entry is then the default, flag 'D'; otherwise 'N'). 0
// or the record-manager status; shows nothing.
int add_company_entry(CompanyEntry& entry);

// Reads every entry in the file's key order: 0, or the record-manager
// status of the open (end of file is not an error).
int read_company_list(std::vector<CompanyEntry>& entries);
// The default entry ("D"): false when there is none.
bool default_company_entry(CompanyEntry& entry);
// The directory of the default entry, or "" when there is none.
std::string default_company_directory();

// ---- Directory rules ----------------------------------------------------
// Capitals, every blank and full stop made "_", trailing blanks and a
// trailing "\" removed ("c:\acct data.1" -> "C:\ACCT_DATA_1").
std::string normalise_company_directory(std::string_view typed);
// The checks of F10 on the new-company form, on a normalised directory:
// 0, or the message number to show (741 not drive-colon or backslash; 838
// drive A or B, or the parent directory missing).
int check_company_directory(std::string_view directory);
// A directory not made (plat::make_directory's status and the host's
// reason): the message that tells why, with the DOS path and the host path
// it stands for (844 when the path to it does not exist).
void show_directory_not_made(std::string_view directory, int status, const plat::HostReason& why);
// The directory a new company is proposed in: the current DOS directory
// and "\" when a company list exists, "\FILES" when none does; "" when
// that is longer than 35 characters or the current directory has no DOS
// name.
std::string proposed_company_directory();
// Whether files 1-45 all exist in the directory.
bool company_files_in(std::string_view directory);

// Disk space a new company needs.
constexpr int64_t kSpaceNeeded = 550000;
constexpr int64_t kSpaceNeededWithTemplates = 750000;
// Whether the seven template files are all in the data base directory.
bool template_files_present();

// ---- The screens ---------------------------------------------------------
// File > Open: 27 when the list cannot be read, otherwise the result of the
// list screen. A company opened here becomes the module's company directory
// with its passwords loaded and the password level 0.
int company_open();
// The first run's creation: 29002 when a company was created and opened,
// 29004 when the user cancelled.
int company_create_first_run();
// The new-company screen: the entry's flag is "D" for the first run, "N"
// otherwise. The created entry is stored in `created`. 29002 or 29004.
int new_company_screen(bool first_run, CompanyEntry& created);

// Creating a company in `entry.directory` (the record-manager layer's
// company directory while this runs; put back afterwards): registers a
// directory that already holds a General file (question 227), otherwise
// shows the disk-space window, makes the directory, creates files 1-45,
// inserts the new company's settings records and the list entry and, with
// `templates`, copies the template files. 29002, 29000 after an error,
// 29004 when cancelled.
int create_company(CompanyEntry& entry, bool templates);

// Inserts an entry into the company list, creating the list first when it
// is not there (the entry is then the default). 0 or the status (shown).
int insert_company_entry(CompanyEntry& entry);

// The disk-space window (form 306, or 307 when the space is short) with the
// bytes needed and the bytes free on the directory's drive, each ending at
// `last_column` of its row: true when the user chose Continue.
struct SpaceFigures {
  bool commas = false;    // "1,234,567"
  int last_column = 35;
};
bool disk_space_window(std::string_view directory, int64_t needed, const SpaceFigures& figures);

// The new-company form only asking (no creation): 29002 with the checked
// name and normalised directory in `entry`, 29004 when the user left.
int ask_new_company(CompanyEntry& entry);

// A company that lacks some of files 1-45 but has its General file:
// question 1939, and on its first answer the missing files made, empty, from
// the definition file, with the settings records the General file lacks
// (the Company record with the entry's name). True when the company is
// whole, as it was or as it is now.
bool offer_company_completion(const CompanyEntry& entry);

// Copies one file byte for byte through a temporary file beside the target,
// so that a failed copy leaves the target as it was: 0 or the DOS error.
int copy_file_whole(std::string_view from, std::string_view to);

// Tests: the disk-space answer (bytes free; negative: ask the drive).
void set_free_space_for_tests(int64_t bytes);
