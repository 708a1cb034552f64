/*
 * Holds the installer's wording and screen positions as constants, with no logic of its own. Texts
 * of several lines are arrays private to this file, published as spans over static storage, so the
 * spans stay valid for the whole run. Rows and columns count from 0 and have to fit the frame
 * drawn by installer_screen in tui.cpp: rows 3 to 20 lie inside it, row 22 takes short error
 * messages and row 23 the key prompts. Nothing wraps, so each line must end before the right
 * border in column 79.
 */
#include "install/texts.h"

namespace install_text {

namespace {

// The path in row 13 is plain text that repeats the default_path of Tallivo Accounting in
// lists.cpp; change both together. The version number is likewise typed out here, in kTitle, in
// kNotEnoughSpaceLines and in kSuccess.
constexpr PlacedText kWelcomeLines[] = {
    {4, 4, "Welcome to the installation of Tallivo Accounting Version 4.1."},
    {6, 4, "This program copies the program files of Tallivo Accounting and, if you"},
    {7, 4, "wish, of Tallivo Payroll from the distribution diskettes to your hard"},
    {8, 4, "disk."},
    {10, 4, "You will be asked for the letter of the floppy disk drive you are"},
    {11, 4, "installing from, and for the drive and path of the directory each"},
    {12, 4, "program is to be installed in.  The path proposed for Tallivo Accounting"},
    {13, 4, "is C:\\TLV4; you may keep it or type another one."},
    {15, 4, "During the installation you will be asked to change diskettes.  Insert"},
    {16, 4, "each diskette when you are asked to, and press <Enter>."},
    {18, 4, "Press <Esc> at any prompt to leave the installation."},
};

// Ends at row 11, which leaves rows 14 to 18 free for the four product questions.
constexpr PlacedText kImportantLines[] = {
    {4, 29, "****  IMPORTANT  ****"},
    {6, 4, "Install a program for the first time when its directory does not hold"},
    {7, 4, "it yet: the program files are copied together with the files of its"},
    {8, 4, "data base, the report files among them."},
    {9, 4, "If you are updating an earlier installation, answer N to the question"},
    {10, 4, "about the first time: the program files are replaced, and the report"},
    {11, 4, "files of your earlier installation are kept."},
};

constexpr PlacedText kPkunzipMissingLines[] = {
    {12, 5, "Unable to find PKUNZIP.EXE, verify that Install/Program Disk #1 is in"},
    {13, 5, "the Drive."},
};

// The figure 3,825,000 repeats the first entry of the two accounting lists in lists.cpp. It is not
// computed from them, so a new size has to be entered in both places, and twice in this text.
constexpr PlacedText kNotEnoughSpaceLines[] = {
    {4, 11, "*****  NOT ENOUGH HARD DISK SPACE TO INSTALL PROGRAM *****"},
    {7, 4, "Tallivo Accounting  Version 4.1  requires that at least  3,825,000 bytes"},
    {8, 4, "are available on  your hard disk.  Currently  there is not enough  space"},
    {9, 4, "on the hard disk drive to install the program."},
    {11, 4, "Please take action to clear at  least  3,825,000 bytes on your hard disk"},
    {12, 4, "and run INSTALL again."},
};

// The two values appear again in kConfigNotChangedLines, and both texts must name the same
// numbers. Row 13 is the last one used, which keeps rows 17 and 19 free for kConfigQuestion and
// kConfigProtected.
constexpr PlacedText kConfigExplanationLines[] = {
    {4, 4, "Tallivo Accounting needs these two statements in the file CONFIG.SYS in"},
    {5, 4, "the root directory of the drive your computer starts from:"},
    {7, 24, "FILES = 55"},
    {8, 24, "BUFFERS = 20"},
    {10, 4, "Larger numbers are fine.  The installation can check CONFIG.SYS for you"},
    {11, 4, "and change or add what is needed; the file as it was is kept as"},
    {12, 4, "CONFIG.BAK.  If you answer N, CONFIG.SYS is left as it is: check it"},
    {13, 4, "yourself before you start Tallivo Accounting."},
};

constexpr PlacedText kConfigNotChangedLines[] = {
    {12, 5, "Unable to Change CONFIG.SYS; it has been left as it was.  Please add"},
    {13, 5, "FILES=55 and BUFFERS=20 to it yourself."},
};

// Stops at row 9, so that kSuccess in row 10 can stand below it.
constexpr PlacedText kRebootLines[] = {
    {4, 29, "****  IMPORTANT  ****"},
    {7, 4, "CONFIG.SYS has been changed.  The change takes effect only when your"},
    {8, 4, "computer is started again: remove the diskette from drive A and restart"},
    {9, 4, "your computer before you use Tallivo Accounting."},
};

}  // namespace

const PlacedText kTitle = {1, 16, "Tallivo Accounting Version 4.1 Network Installation"};
const PlacedText kContinueOrExit = {23, 4, "Press <Enter> to Continue or <Esc> to Exit"};
const PlacedText kPressAnyKey = {23, 4, "Press any key to end the installation."};

const TextLines kWelcome = kWelcomeLines;
const TextLines kImportant = kImportantLines;
// The dots pad all four questions to 63 characters. Starting in column 4 they end in column 66, so
// the answers can line up; keep that length when rewording.
const PlacedText kWantAccounting = {14, 4, "Do you want to install Tallivo Accounting................(Y/N):"};
const PlacedText kAccountingFirstTime = {15, 4, "Is Tallivo Accounting to be installed for the first time.(Y/N):"};
const PlacedText kWantPayroll = {17, 4, "Do you want to install Tallivo Payroll...................(Y/N):"};
const PlacedText kPayrollFirstTime = {18, 4, "Is Tallivo Payroll to be installed for the first time....(Y/N):"};

const PlacedText kFloppyDrive = {6, 4, "Enter the drive letter of the floppy disk drive you are installing     :"};
// Both path prompts are 34 characters long and end in column 37, for the same reason as the
// questions above.
const PlacedText kAccountingPath = {9, 4, "Enter Accounting Drive and Path..:"};
const PlacedText kPayrollPath = {11, 4, "Enter Payroll Drive and Path.....:"};
const PlacedText kInvalidDirectory = {22, 4, "Invalid Directory Name"};

const PlacedText kOneMoment = {12, 29, "...ONE MOMENT PLEASE..."};
const TextLines kPkunzipMissing = kPkunzipMissingLines;
const PlacedText kCannotCopyPkunzip = {12, 5, "Unable to Copy File to the Hard Disk -- Installation Halted"};
const TextLines kNotEnoughSpace = kNotEnoughSpaceLines;
const PlacedText kWrongDisk = {22, 4, "Wrong disk, verify the label of the disk in the drive."};
const PlacedText kCopyError = {12, 5, "An Error Occurred Copying the Program Files to Your Hard Disk"};
// Two rows below kCopyError and kCannotCopyPkunzip, which stand in row 12, so the unpacker's words
// do not overwrite them.
const int kUnpackerMessageRow = 14;

// These are bare strings without a position because they serve as entries in the archive lists;
// the row and column below apply to all of them. Both products use kInsertDisk2, so its wording
// names neither.
const char kInsertDisk2[] = "Remove Install/Program Disk #1 and Insert Program Disk #2";
const char kInsertDisk3[] = "Remove Program Disk #2 and Insert Program Disk #3";
const char kInsertDisk4[] = "Remove Program Disk #3 and Insert Program Disk #4";
const char kInsertPayrollDisk1[] = "Insert the Payroll Install/Program Disk #1";
const int kDiskPromptRow = 12;
const int kDiskPromptColumn = 5;

const TextLines kConfigExplanation = kConfigExplanationLines;
const PlacedText kConfigQuestion = {17, 4, "Do you want Tallivo to check and, if necessary, modify CONFIG.SYS?"};
// The question fills columns 4 to 69; column 74 leaves a gap after it and is still inside the
// frame.
const int kConfigAnswerColumn = 74;
const PlacedText kInsertBootDiskette = {12, 5, "Insert Your Boot(DOS) Diskette in Drive A"};
const PlacedText kConfigProtected = {19, 4, "The file CONFIG.SYS is protected.  Would you like to continue (Y/N)?"};
// Starts where kInsertBootDiskette does and is longer, so drawing it covers the earlier text
// completely.
const PlacedText kReplaceBootDiskette = {12, 5, "Replace the Boot(DOS) Diskette in Drive A with Install/Program Disk #1."};
const TextLines kConfigNotChanged = kConfigNotChangedLines;

// The ten leading blanks are part of the text: the visible words start in column 14, and columns 4
// to 13 are blanked.
const PlacedText kSuccess = {10, 4, "          Tallivo Accounting Version 4.1 Successfully Installed!"};
const TextLines kRebootImportant = kRebootLines;

}  // namespace install_text
