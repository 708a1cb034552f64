// Every text the installer shows, with its place on the screen: one table
// (texts.cpp), so that a reader finds them all in one spot. The installer
// is a plain text program of its own and keeps no resource file.
#pragma once
#include <span>

struct PlacedText {
  int row;
  int column;
  const char* text;
};

using TextLines = std::span<const PlacedText>;

namespace install_text {

// Every screen.
extern const PlacedText kTitle;
extern const PlacedText kContinueOrExit;    // the key prompt
extern const PlacedText kPressAnyKey;       // the last screen's prompt

// Welcome and the product questions.
extern const TextLines kWelcome;
extern const TextLines kImportant;
extern const PlacedText kWantAccounting;
extern const PlacedText kAccountingFirstTime;
extern const PlacedText kWantPayroll;
extern const PlacedText kPayrollFirstTime;

// Drives and paths.
extern const PlacedText kFloppyDrive;
extern const PlacedText kAccountingPath;
extern const PlacedText kPayrollPath;
extern const PlacedText kInvalidDirectory;

// Copying the unpacker and unpacking.
extern const PlacedText kOneMoment;
extern const TextLines kPkunzipMissing;
extern const PlacedText kCannotCopyPkunzip;
extern const TextLines kNotEnoughSpace;
extern const PlacedText kWrongDisk;
extern const PlacedText kCopyError;
extern const int kUnpackerMessageRow;        // where the unpacker's own message goes

// The diskette prompts of the archive lists (shown at kDiskPromptRow, kDiskPromptColumn).
extern const char kInsertDisk2[];
extern const char kInsertDisk3[];
extern const char kInsertDisk4[];
extern const char kInsertPayrollDisk1[];
extern const int kDiskPromptRow;
extern const int kDiskPromptColumn;

// CONFIG.SYS.
extern const TextLines kConfigExplanation;
extern const PlacedText kConfigQuestion;
extern const int kConfigAnswerColumn;
extern const PlacedText kInsertBootDiskette;
extern const PlacedText kConfigProtected;
extern const PlacedText kReplaceBootDiskette;
extern const TextLines kConfigNotChanged;

// The end.
extern const PlacedText kSuccess;
extern const TextLines kRebootImportant;

}  // namespace install_text
