// BIOS keyboard scan codes and key words (interrupt 16h): scan code in the
// high byte, character in the low byte. Extended keys carry character 0,
// Alt keys character 0 and their own scan code. The consoles produce these
// words; tests push them by name.
#pragma once
#include <cstdint>

namespace plat::key {

constexpr uint16_t word(uint8_t scan, uint8_t ch = 0) {
  return static_cast<uint16_t>((scan << 8) | ch);
}

// Scan codes of extended keys.
constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanTab = 0x0F;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanSpace = 0x39;
constexpr uint8_t kScanF1 = 0x3B;        // F1..F10: 0x3B..0x44
constexpr uint8_t kScanHome = 0x47;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanPgUp = 0x49;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanEnd = 0x4F;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanPgDn = 0x51;
constexpr uint8_t kScanIns = 0x52;
constexpr uint8_t kScanDel = 0x53;
constexpr uint8_t kScanShiftF1 = 0x54;   // Shift-F1..F10: 0x54..0x5D
constexpr uint8_t kScanCtrlF1 = 0x5E;    // Ctrl-F1..F10: 0x5E..0x67
constexpr uint8_t kScanAltF1 = 0x68;     // Alt-F1..F10: 0x68..0x71
constexpr uint8_t kScanCtrlLeft = 0x73;
constexpr uint8_t kScanCtrlRight = 0x74;
constexpr uint8_t kScanCtrlEnd = 0x75;
constexpr uint8_t kScanCtrlPgDn = 0x76;
constexpr uint8_t kScanCtrlHome = 0x77;
constexpr uint8_t kScanAlt1 = 0x78;      // Alt-1..Alt-9 0x78..0x80, Alt-0 0x81
constexpr uint8_t kScanAltMinus = 0x82;
constexpr uint8_t kScanAltEquals = 0x83;
constexpr uint8_t kScanCtrlPgUp = 0x84;
constexpr uint8_t kScanF11 = 0x85;
constexpr uint8_t kScanF12 = 0x86;
constexpr uint8_t kScanCtrlUp = 0x8D;
constexpr uint8_t kScanCtrlDown = 0x91;
constexpr uint8_t kScanCtrlIns = 0x92;
constexpr uint8_t kScanCtrlDel = 0x93;

// Key words of ordinary keys with control characters.
constexpr uint16_t kEsc = word(kScanEsc, 0x1B);
constexpr uint16_t kEnter = word(kScanEnter, 0x0D);
constexpr uint16_t kCtrlEnter = word(kScanEnter, 0x0A);
constexpr uint16_t kTab = word(kScanTab, 0x09);
constexpr uint16_t kShiftTab = word(kScanTab, 0);        // 0x0F00
constexpr uint16_t kBackspace = word(kScanBackspace, 0x08);
constexpr uint16_t kCtrlBackspace = word(kScanBackspace, 0x7F);  // 0x0E7F
constexpr uint16_t kSpace = word(kScanSpace, ' ');
constexpr uint16_t kCtrlC = 0x2E03;
constexpr uint16_t kCtrlB = 0x3002;
constexpr uint16_t kCtrlU = 0x1615;

// Extended keys.
constexpr uint16_t kF1 = word(kScanF1), kF2 = word(kScanF1 + 1), kF3 = word(kScanF1 + 2),
                   kF4 = word(kScanF1 + 3), kF5 = word(kScanF1 + 4), kF6 = word(kScanF1 + 5),
                   kF7 = word(kScanF1 + 6), kF8 = word(kScanF1 + 7), kF9 = word(kScanF1 + 8),
                   kF10 = word(kScanF1 + 9);
constexpr uint16_t kF11 = word(kScanF11), kF12 = word(kScanF12);
constexpr uint16_t kHome = word(kScanHome), kUp = word(kScanUp), kPgUp = word(kScanPgUp),
                   kLeft = word(kScanLeft), kRight = word(kScanRight), kEnd = word(kScanEnd),
                   kDown = word(kScanDown), kPgDn = word(kScanPgDn), kIns = word(kScanIns),
                   kDel = word(kScanDel);
constexpr uint16_t kCtrlLeft = word(kScanCtrlLeft), kCtrlRight = word(kScanCtrlRight),
                   kCtrlHome = word(kScanCtrlHome), kCtrlEnd = word(kScanCtrlEnd),
                   kCtrlPgUp = word(kScanCtrlPgUp), kCtrlPgDn = word(kScanCtrlPgDn),
                   kCtrlUp = word(kScanCtrlUp), kCtrlDown = word(kScanCtrlDown);

constexpr uint16_t f_key(int n) { return word(static_cast<uint8_t>(kScanF1 + n - 1)); }        // F1..F10
constexpr uint16_t shift_f_key(int n) { return word(static_cast<uint8_t>(kScanShiftF1 + n - 1)); }
constexpr uint16_t ctrl_f_key(int n) { return word(static_cast<uint8_t>(kScanCtrlF1 + n - 1)); }
constexpr uint16_t alt_f_key(int n) { return word(static_cast<uint8_t>(kScanAltF1 + n - 1)); }

// Scan code of the US keyboard key that types `c` (letters either case,
// digits, punctuation); 0 for characters no key types directly.
constexpr uint8_t scan_of_char(uint8_t c) {
  constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                   0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                   0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (c >= 'a' && c <= 'z') return letters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(0x02 + (c - '1'));
  switch (c) {
    case '0': case ')': return 0x0B;
    case '!': return 0x02; case '@': return 0x03; case '#': return 0x04; case '$': return 0x05;
    case '%': return 0x06; case '^': return 0x07; case '&': return 0x08; case '*': return 0x09;
    case '(': return 0x0A;
    case '-': case '_': return 0x0C;
    case '=': case '+': return 0x0D;
    case '[': case '{': return 0x1A;
    case ']': case '}': return 0x1B;
    case ';': case ':': return 0x27;
    case '\'': case '"': return 0x28;
    case '`': case '~': return 0x29;
    case '\\': case '|': return 0x2B;
    case ',': case '<': return 0x33;
    case '.': case '>': return 0x34;
    case '/': case '?': return 0x35;
    case ' ': return kScanSpace;
    case 0x1B: return kScanEsc;
    case 0x0D: return kScanEnter;
    case 0x0A: return kScanEnter;
    case 0x09: return kScanTab;
    case 0x08: return kScanBackspace;
    case 0x7F: return kScanBackspace;
    default: break;
  }
  if (c >= 1 && c <= 26) {  // Ctrl-letter
    return letters[c - 1];
  }
  return 0;
}

// The key word an ordinary character gives (its key's scan code and the
// character). Ctrl-H is Backspace's 0x0E08, 0x7F is Ctrl-Backspace.
constexpr uint16_t char_word(uint8_t c) { return word(scan_of_char(c), c); }

// Alt with a letter (either case), a digit, '-' or '='; 0 for others.
constexpr uint16_t alt_char(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return word(scan_of_char(c));
  if (c >= '1' && c <= '9') return word(static_cast<uint8_t>(kScanAlt1 + (c - '1')));
  if (c == '0') return word(kScanAlt1 + 9);
  if (c == '-') return word(kScanAltMinus);
  if (c == '=') return word(kScanAltEquals);
  return 0;
}

constexpr uint16_t ctrl_char(uint8_t letter) {
  uint8_t upper = (letter >= 'a' && letter <= 'z') ? static_cast<uint8_t>(letter - 32) : letter;
  return char_word(static_cast<uint8_t>(upper - '@'));
}

}  // namespace plat::key
