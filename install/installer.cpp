/*
 * Runs the installer's dialogue from the welcome screen to the final message. run() takes the
 * steps in order: products, directories, unpacker, archives, CONFIG.SYS. Each step returns true to
 * go on, or false after leave() or fail() has recorded how the run ends, and the first false skips
 * the rest. The steps share the list of targets, the source drive and a few flags that tell what
 * has been touched. end() comes last in each case and uses those flags to protect files again and
 * delete temporary ones, so a step may return early without tidying up.
 */
#include "install/installer.h"

#include <cctype>
#include <cstring>
#include <span>
#include <vector>

#include "install/configsys.h"
#include "install/directories.h"
#include "install/lists.h"
#include "install/texts.h"
#include "install/tui.h"
#include "platform/dosfs.h"
#include "platform/process.h"
#include "platform/video.h"

namespace {

using namespace install_text;

constexpr int kPathWidth = 40;
constexpr std::string_view kPathCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:\\._&";
constexpr std::string_view kDriveLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr size_t kCopyChunk = 32000;
// Serves both to detect a protected CONFIG.SYS and to clear it; other attribute bits, such as
// archive, are kept.
constexpr uint8_t kProtectionBits = plat::kAttrReadOnly | plat::kAttrHidden | plat::kAttrSystem;
constexpr const char* kUnpacker = "pkunzip.exe";

// The column of the field that follows a question.
int answer_column(const PlacedText& question) {
  // One blank stays free after the question: 20 letters at column 5 put the field at column 26.
  return question.column + int(std::strlen(question.text)) + 1;
}

std::string trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  size_t end = text.find_last_not_of(" \r\n");
  return start == std::string_view::npos ? "" : std::string(text.substr(start, end + 1 - start));
}

// The last line the unpacker wrote.
std::string last_line(const std::string& output) {
  // Trimmed before the search, or the line end that closes the output would make the last line
  // empty: "a\r\nb\r\n" gives "b".
  std::string text = trimmed(output);
  size_t cut = text.find_last_of('\n');
  return trimmed(cut == std::string::npos ? text : text.substr(cut + 1));
}

std::string in_directory(const std::string& directory, std::string_view dos_name) {
  return directory + "\\" + host_file_name(dos_name);
}

// Copies in chunks until a read gives 0 bytes. A write that takes fewer bytes than offered, as on
// a full disk, is a failure, and a partial copy is deleted.
bool copy_file(const std::string& from, const std::string& to) {
  plat::DosFile in;
  if (in.open(from, plat::OpenMode::kRead) != plat::kDosOk) return false;
  // A read-only file left at the destination would make create fail.
  if (plat::file_exists(to)) plat::set_attributes(to, plat::kAttrNormal);
  plat::DosFile out;
  if (out.create(to) != plat::kDosOk) return false;
  std::vector<uint8_t> buffer(kCopyChunk);
  bool ok = true;
  for (;;) {
    size_t got = 0, put = 0;
    if (in.read(buffer, got) != plat::kDosOk) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (out.write(std::span(buffer.data(), got), put) != plat::kDosOk || put != got) {
      ok = false;
      break;
    }
  }
  ok = out.close() == plat::kDosOk && ok;
  // The copy is run as a program from the target directory, so it needs the right to execute.
  ok = ok && plat::mark_executable(to) == plat::kDosOk;
  if (!ok) plat::delete_file(to);
  return ok;
}

// The drive of COMSPEC ("C:\COMMAND.COM": C); where COMSPEC is not set or
// is a host path, as on most Linux hosts, C:.
char boot_drive() {
  std::string comspec = plat::get_env("COMSPEC");
  if (comspec.size() >= 2 && std::isalpha(static_cast<unsigned char>(comspec[0])) && comspec[1] == ':')
    return char(std::toupper(static_cast<unsigned char>(comspec[0])));
  return 'C';
}

// One product to install. path is empty until ask_directory has accepted one; first_time decides
// on the archive list and on whether free space is checked.
struct Target {
  Product product;
  bool first_time = true;
  std::string path;          // "C:\TLV4"
  bool unprotected = false;  // its protected files are writable for now
};

enum class Ending { kUserLeft, kFailed, kDone };

class Installer {
 public:
  InstallOutcome run();

 private:
  bool welcome();
  bool choose_products();
  bool choose_directories();
  bool ask_directory(const PlacedText& question, Target& target);
  bool copy_unpacker();
  bool install(Target& target);
  bool wait_for_archive(std::string_view archive);
  bool unpack(const Target& target, const ListEntry& archive);
  bool check_config();
  bool change_config(const std::string& path);
  void show_success();
  InstallOutcome end();

  // Returns false so that a step can record the ending and stop the run in one statement, "return
  // leave();". fail() works the same way.
  bool leave() {
    ending_ = Ending::kUserLeft;
    return false;
  }
  bool fail(std::string message) {
    ending_ = Ending::kFailed;
    message_ = std::move(message);
    return false;
  }
  void set_protection(Target& target, bool read_only);
  std::string source_path(std::string_view name) const {
    return std::string(1, source_) + ":\\" + host_file_name(name);
  }

  std::vector<Target> targets_;
  char source_ = 'A';
  int64_t source_capacity_ = 0;
  bool copied_unpacker_ = false;   // temporary files may be in the targets
  bool config_changed_ = false;
  // Starts as success; only leave() and fail() change it.
  Ending ending_ = Ending::kDone;
  std::string message_;
};

// The targets are installed one after the other, and a failure leaves the later ones untouched.
// The success screen needs check_config to return true, which it also does when the user declines
// the check.
InstallOutcome Installer::run() {
  if (welcome() && choose_products() && choose_directories() && copy_unpacker()) {
    bool installed = true;
    for (Target& target : targets_) {
      if (!(installed = install(target))) break;
    }
    if (installed && check_config()) show_success();
  }
  return end();
}

bool Installer::welcome() {
  installer_screen();
  put_lines(kWelcome);
  return key_prompt() == Answer::kAccepted || leave();
}

bool Installer::choose_products() {
  installer_screen();
  put_lines(kImportant);
  struct Question {
    Product product;
    const PlacedText& wanted;
    const PlacedText& first_time;
  };
  const Question questions[] = {{Product::kAccounting, kWantAccounting, kAccountingFirstTime},
                                {Product::kPayroll, kWantPayroll, kPayrollFirstTime}};
  for (const Question& q : questions) {
    bool yes = false;
    put_text(q.wanted);
    if (ask_yes_no(q.wanted.row, answer_column(q.wanted), yes) != Answer::kAccepted) return leave();
    if (!yes) continue;
    Target target;
    target.product = q.product;
    put_text(q.first_time);
    if (ask_yes_no(q.first_time.row, answer_column(q.first_time), target.first_time) != Answer::kAccepted)
      return leave();
    targets_.push_back(target);
  }
  // With no product chosen there is nothing to install, and the run ends as if the user had left.
  return !targets_.empty() || leave();
}

bool Installer::choose_directories() {
  installer_screen();
  put_text(kFloppyDrive);
  std::string letter(1, source_);
  if (edit_field(kFloppyDrive.row, answer_column(kFloppyDrive), 1, letter, kDriveLetters, true) !=
      Answer::kAccepted)
    return leave();
  source_ = letter[0];
  for (Target& target : targets_) {
    const PlacedText& question = target.product == Product::kAccounting ? kAccountingPath : kPayrollPath;
    if (!ask_directory(question, target)) return false;
  }
  return true;
}

// Asks until a directory is accepted or the user gives up. A path that is refused and a base
// subdirectory that cannot be made bring the same message.
bool Installer::ask_directory(const PlacedText& question, Target& target) {
  const ProductFiles& files = product_files(target.product);
  std::string typed = files.default_path;
  put_text(question);
  for (;;) {
    if (edit_field(question.row, answer_column(question), kPathWidth, typed, kPathCharacters) !=
        Answer::kAccepted)
      return leave();
    // accept_directory rewrites its argument, so it gets a copy, and after a refusal the user goes
    // on editing the text as typed.
    std::string path = typed;
    if (accept_directory(path)) {
      // Joined without a separator: base_subdirectory has to bring its own backslash.
      std::string base = path + files.base_subdirectory;
      if (plat::directory_exists(base) || plat::make_directory(base) == plat::kDosOk) {
        target.path = path;
        clear_row(kInvalidDirectory.row);
        return true;
      }
    }
    put_text(kInvalidDirectory);
  }
}

bool Installer::copy_unpacker() {
  std::string source = source_path(kUnpacker);
  while (!plat::file_exists(source)) {
    installer_screen();
    put_lines(kPkunzipMissing);
    if (key_prompt() != Answer::kAccepted) return leave();
  }
  installer_screen();
  put_text(kOneMoment);
  // The copying that follows waits for no key, so the message is sent to the screen here.
  plat::video_flush();
  plat::DiskSpace space;
  // A drive whose size cannot be read counts as 0; install() passes the figure to archive_list.
  source_capacity_ = plat::disk_free_space(source_, space) == plat::kDosOk ? space.total_bytes() : 0;
  // Set before the first copy: if the second target fails, end() still removes what the first one
  // got.
  copied_unpacker_ = true;
  for (const Target& target : targets_) {
    if (copy_file(source, in_directory(target.path, kUnpacker))) continue;
    installer_screen();
    put_text(kCannotCopyPkunzip);
    return fail(kCannotCopyPkunzip.text);
  }
  return true;
}

// Names not present are skipped, as on a first installation before anything is unpacked. The flag
// tells end() which targets still have to be protected again.
void Installer::set_protection(Target& target, bool read_only) {
  const ProductFiles& files = product_files(target.product);
  for (const char* name : files.protected_files) {
    std::string path = in_directory(target.path, name);
    if (plat::file_exists(path))
      plat::set_attributes(path, read_only ? plat::kAttrReadOnly : plat::kAttrNormal);
  }
  target.unprotected = !read_only;
}

bool Installer::install(Target& target) {
  std::vector<ListEntry> list = archive_list(target.product, source_capacity_, target.first_time);
  if (target.first_time) {
    plat::DiskSpace space;
    if (plat::path_free_space(target.path, space) != plat::kDosOk ||
        space.free_bytes() < required_bytes(list)) {
      installer_screen();
      put_lines(kNotEnoughSpace);
      return fail(trimmed(kNotEnoughSpace.front().text));
    }
  }
  // The unpacker overwrites existing files and could not replace read-only ones. If a return below
  // comes before they are protected again, end() does it.
  set_protection(target, false);
  // Starts at 1, so entry 0 is never unpacked. Entries are archives or one of two markers, which
  // are handled first.
  for (size_t i = 1; i < list.size(); ++i) {
    std::string_view entry = list[i].text;
    if (entry == kNoDiskChange) {
      // Asks for no disk, only makes sure that the archive named next can be found on the source
      // drive.
      if (i + 1 < list.size() && !wait_for_archive(list[i + 1].text)) return false;
      continue;
    }
    if (entry == kNextDisk) {
      if (i + 1 >= list.size()) break;
      installer_screen();
      // The entry behind the marker is the prompt, the one after it an archive. With the marker at
      // 4, ++i shows entry 5, entry 6 is waited for, and the loop goes on to unpack 6.
      put_text(kDiskPromptRow, kDiskPromptColumn, list[++i].text);
      if (key_prompt() != Answer::kAccepted) return leave();
      if (i + 1 < list.size() && !wait_for_archive(list[i + 1].text)) return false;
      installer_screen();
      put_text(kOneMoment);
      plat::video_flush();
      continue;
    }
    if (!unpack(target, list[i])) return false;
  }
  set_protection(target, true);
  return true;
}

bool Installer::wait_for_archive(std::string_view archive) {
  while (!plat::file_exists(source_path(archive))) {
    put_text(kWrongDisk);
    if (key_prompt() != Answer::kAccepted) return leave();
  }
  clear_row(kWrongDisk.row);
  return true;
}

bool Installer::unpack(const Target& target, const ListEntry& archive) {
  const ProductFiles& files = product_files(target.product);
  std::string destination = target.path + (archive.base ? std::string(files.base_subdirectory) : "") + "\\";
  std::vector<std::string> args = {"-x", "-o", std::string(1, source_) + ":" + std::string(archive.text),
                                    destination};
  int exit_code = 0;
  std::string output;
  int rc = plat::run_program_captured(in_directory(target.path, kUnpacker), args, exit_code, output);
  // Two things can go wrong: rc tells that the program could not be run, and the exit code that it
  // ran and failed. The reason shown comes from DOS in the first case and from the program's last
  // line in the second.
  if (rc == plat::kDosOk && exit_code == 0) return true;
  std::string reason = rc != plat::kDosOk ? plat::dos_error_text(rc) : last_line(output);
  installer_screen();
  put_text(kCopyError);
  // Cut to stay on one row: with 80 columns and a start at column 5, 73 characters remain.
  put_text(kUnpackerMessageRow, kCopyError.column, reason.substr(0, size_t(plat::kColumns - 2 - kCopyError.column)));
  return fail(std::string(kCopyError.text) + (reason.empty() ? "" : ": " + reason));
}

bool Installer::check_config() {
  installer_screen();
  put_lines(kConfigExplanation);
  put_text(kConfigQuestion);
  bool yes = false;
  if (ask_yes_no(kConfigQuestion.row, kConfigAnswerColumn, yes) != Answer::kAccepted) return leave();
  if (!yes) return true;
  char boot = boot_drive();
  // With A: as the boot drive the diskette has to be changed, so there is a prompt before the file
  // is touched and another one after it.
  if (boot == 'A') {
    installer_screen();
    put_text(kInsertBootDiskette);
    if (key_prompt() != Answer::kAccepted) return leave();
  }
  if (!change_config(std::string(1, boot) + ":\\CONFIG.SYS")) return false;
  if (boot == 'A') {
    installer_screen();
    put_text(kReplaceBootDiskette);
    if (key_prompt() != Answer::kAccepted) return leave();
  }
  return true;
}

bool Installer::change_config(const std::string& path) {
  uint8_t attributes = 0;
  // A missing file counts as unprotected, and update_config_sys then creates it.
  bool protected_file = plat::file_exists(path) && plat::get_attributes(path, attributes) == plat::kDosOk &&
                        (attributes & kProtectionBits);
  if (protected_file) {
    put_text(kConfigProtected);
    bool yes = false;
    if (ask_yes_no(kConfigProtected.row, answer_column(kConfigProtected), yes) != Answer::kAccepted || !yes)
      return leave();
    plat::set_attributes(path, attributes & ~kProtectionBits);
  }
  ConfigOutcome outcome = update_config_sys(path);
  // Put back whatever the outcome. A rewritten CONFIG.SYS is the renamed temporary file and would
  // otherwise lack the old attributes.
  if (protected_file) plat::set_attributes(path, attributes);
  config_changed_ = outcome == ConfigOutcome::kChanged || outcome == ConfigOutcome::kCreated;
  // A failed update does not fail the installation: once the user accepts the notice, the run goes
  // on to its success screen.
  if (outcome != ConfigOutcome::kFailed) return true;
  installer_screen();
  put_lines(kConfigNotChanged);
  return key_prompt() == Answer::kAccepted || leave();
}

void Installer::show_success() {
  installer_screen();
  put_text(kSuccess);
  // Kept for end(), which returns it to the caller with code 0.
  message_ = trimmed(kSuccess.text);
  wait_for_any_key();
  if (!config_changed_) return;
  installer_screen();
  put_lines(kRebootImportant);
  wait_for_any_key();
}

InstallOutcome Installer::end() {
  for (Target& target : targets_) {
    if (target.unprotected) set_protection(target, true);
  }
  // The flag is set only after each target has its path, so no name is built here on an empty
  // directory.
  if (copied_unpacker_) {
    for (const Target& target : targets_) {
      for (const char* name : temporary_files()) {
        std::string path = in_directory(target.path, name);
        if (!plat::file_exists(path)) continue;
        plat::set_attributes(path, plat::kAttrNormal);
        plat::delete_file(path);
      }
    }
  }
  switch (ending_) {
    case Ending::kUserLeft:
      clear_whole_screen();
      return {0, ""};
    case Ending::kFailed:
      // The failing step has already drawn its message; the wait leaves it readable before the
      // installer ends. Leaving early by choice returns code 0, only a failure returns 1.
      wait_for_any_key();
      plat::set_cursor(24, 0);
      return {1, message_};
    case Ending::kDone:
      break;
  }
  plat::set_cursor(24, 0);
  return {0, message_};
}

}  // namespace

InstallOutcome run_install() {
  Installer installer;
  return installer.run();
}
