// The module programs' own state and screen (tlv4-1, tlv4-4, and the
// transaction-module stand-ins): the settings taken over from the hand-over
// block and written back at the end, the company's passwords and the level
// proved in this run, and the background and company box that every run
// leaves on the screen. Module start-up (modules/start/startup.h) fills
// and writes them; every screen reads them.
#pragma once
#include <cstdint>
#include <span>
#include <string>

// ---- Module settings ----------------------------------------------------------
// One copy per program run, loaded from the hand-over block and written back
// at the end. The colour set lives in g_colour_set (lib/screen.h), the mouse
// state in g_mouse (lib/keys.h), the dates in g_today / g_working_date
// (lib/dates.h).
constexpr int kPrinterSettingsSize = 201;

struct ModuleSettings {
  uint8_t printer[kPrinterSettingsSize] = {};
  std::string program_dir;
  std::string base_dir;
  std::string company_dir;
  std::string station_id;
  int password_level = 0;
  int line_mode = 25;      // 43 when the 43-line mode is in use
  int option3 = 0;
  int mode = 0;            // 0 or 512
  uint8_t byte681 = 0;
  uint8_t byte682 = 0;
  int menu_table = 0;
  int command = 0;
};

extern ModuleSettings g_module;

void load_module_settings(const uint8_t* block);
// Writes back, in this order: colour set, printer settings, company
// directory, start date, working date, password level, bytes 681 and 682.
void write_back_settings(uint8_t* block);

// ---- Passwords ------------------------------------------------------------------
// Loads the Passwords record of the company's General file and keeps it in
// memory. 0, or the record-manager status (shown).
int load_passwords();
// Forgets the loaded passwords (all blank).
void forget_passwords();
bool passwords_blank();
// The check before an entry that needs `level` (1-6): true when the handler
// may run. Asks for a password (form 321) unless all six are blank or the
// proved level is high enough; raises g_module.password_level on a match.
bool password_pre_check(int level);
// The same form held against another company's Passwords record (the
// source of a copy, the target of a restore): true when the typed text
// opens `level` there (or the record has no password). The level proved
// for the open company does not change.
bool prove_password(std::span<const uint8_t> passwords, int level);

// ---- Drawing --------------------------------------------------------------------
// The company box (rows 7-15, columns 22-56) with its shadow (column 21 and
// row 16).
constexpr int kCompanyBoxTop = 7, kCompanyBoxLeft = 21, kCompanyBoxBottom = 16,
              kCompanyBoxRight = 56;
// The box and its shadow filled with the character 176 in colour slot 2.
void clear_company_box();
// The copyright notice on row 24 and the box with the working date and the
// company's name and address lines.
void draw_company_box();
// The whole screen in character 176, the menu bar row blank with its text.
void draw_background();
// Rows 1-24 in the background character.
void refill_background();

