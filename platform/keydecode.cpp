#include "platform/keydecode.h"

#include <cstdlib>
#include <vector>

#include "platform/cp437.h"
#include "platform/keys_bios.h"

namespace plat {
namespace {

using key::word;

constexpr size_t kMaxSequence = 32;  // longer sequences are garbage: dropped

// Keys that terminals send as sequences, with the BIOS words they give
// plain, with Shift, with Ctrl and with Alt.
enum Named { kUp, kDown, kRight, kLeft, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
             kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12, kNone };

struct NamedWords {
  uint16_t plain, shift, ctrl, alt;
};

constexpr NamedWords kNamed[] = {
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E00, 0x5700, 0x6100, 0x6B00},
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},
    {0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x4300, 0x5C00, 0x6600, 0x7000},
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
};

// Modifier parameter of xterm-style sequences: 1 + (1 shift, 2 alt, 4 ctrl).
constexpr int kModShift = 1, kModAlt = 2, kModCtrl = 4;

uint16_t named_word(Named k, int mods) {
  if (k == kNone) return 0;
  const NamedWords& w = kNamed[k];
  if (mods & kModAlt) return w.alt;
  if (mods & kModCtrl) return w.ctrl;
  if (mods & kModShift) return w.shift;
  return w.plain;
}

// The Alt form of a key word that a sequence gave (rxvt and others send
// Alt with a function key as ESC and the key's sequence).
uint16_t with_alt(uint16_t w) {
  for (const NamedWords& n : kNamed) {
    if (w == n.plain || w == n.shift || w == n.ctrl) return n.alt;
  }
  return w;
}

int mods_of(int param) { return param > 1 ? (param - 1) & 7 : 0; }

// "CSI n ~" keys: xterm, the Linux console, screen/tmux, PuTTY, rxvt.
Named tilde_key(int n, int& extra_mods) {
  extra_mods = 0;
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: return kF1; case 12: return kF2; case 13: return kF3; case 14: return kF4;
    case 15: return kF5; case 17: return kF6; case 18: return kF7; case 19: return kF8;
    case 20: return kF9; case 21: return kF10;
    default: break;
  }
  // The Linux console and rxvt send Shift-F1..F10 as F11..F20: 23, 24,
  // 25, 26, 28, 29, 31, 32, 33, 34. (xterm's own F11 and F12, also 23 and
  // 24, are keys this system does not use.)
  static constexpr int kShifted[] = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 10; ++i) {
    if (kShifted[i] == n) {
      extra_mods = kModShift;
      return static_cast<Named>(kF1 + i);
    }
  }
  return kNone;
}

std::vector<int> split_params(const std::string& params) {
  std::vector<int> out;
  int value = -1;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 100000) value = 100000;
    } else if (c == ';' || c == ':') {
      out.push_back(value);
      value = -1;
    }
  }
  out.push_back(value);
  return out;
}

int param_at(const std::vector<int>& p, size_t i, int fallback) {
  return i < p.size() && p[i] >= 0 ? p[i] : fallback;
}

// Alt with an ordinary key: letters, digits, '-' and '=' have their own
// words; other keys give their scan code with character 0.
uint16_t alt_word(uint8_t c) {
  if (uint16_t w = key::alt_char(c)) return w;
  switch (c) {
    case 0x7F: case 0x08: return 0x0E00;  // Alt-Backspace
    case 0x0D: return 0x1C00;             // Alt-Enter
    case 0x09: return 0xA500;             // Alt-Tab
    case ' ': return 0x3920;
    default: break;
  }
  if (c > 0x20 && c < 0x7F) {
    uint8_t scan = key::scan_of_char(c);
    return scan ? word(scan) : 0;
  }
  return 0;
}

}  // namespace

void KeyDecoder::reset() {
  state_ = State::ground;
  params_.clear();
  utf8_.clear();
  utf8_need_ = 0;
  x10_count_ = 0;
  buttons_ = 0;
  alt_prefix_ = false;
  out_.clear();
}

bool KeyDecoder::next(DecodedInput& out) {
  if (out_.empty()) return false;
  out = out_.front();
  out_.pop_front();
  return true;
}

void KeyDecoder::key(uint16_t w) {
  if (w == 0) return;
  push_key(alt_prefix_ ? with_alt(w) : w);
}

void KeyDecoder::push_key(uint16_t w) {
  DecodedInput in;
  in.kind = DecodedInput::key;
  in.word = w;
  out_.push_back(in);
}

void KeyDecoder::feed(uint8_t b) {
  step(b);
  if (state_ == State::ground) alt_prefix_ = false;
}

void KeyDecoder::step(uint8_t b) {
  switch (state_) {
    case State::ground: ground_byte(b); break;
    case State::escape: escape_byte(b); break;
    case State::csi: csi_byte(b); break;
    case State::ss3: ss3_byte(b); break;
    case State::linux_fn:
      state_ = State::ground;
      if (b >= 'A' && b <= 'E') key(named_word(static_cast<Named>(kF1 + (b - 'A')), 0));
      else if (b == 0x1B) state_ = State::escape;
      break;
    case State::x10_mouse:
      x10_[x10_count_++] = b;
      if (x10_count_ == 3) {
        state_ = State::ground;
        int code = x10_[0] - 32;
        mouse_report(code, x10_[1] - 33, x10_[2] - 33, (code & 3) == 3);
      }
      break;
    case State::discard:
      if (b >= 0x40 && b <= 0x7E) state_ = State::ground;
      else if (b < 0x20 || b == 0x7F) {
        state_ = State::ground;
        ground_byte(b);
      }
      break;
    case State::utf8:
      if ((b & 0xC0) != 0x80) {  // broken character: dropped
        state_ = State::ground;
        utf8_.clear();
        ground_byte(b);
        break;
      }
      utf8_ += static_cast<char>(b);
      if (static_cast<int>(utf8_.size()) == utf8_need_) {
        state_ = State::ground;
        size_t used = 0;
        char32_t cp = decode_utf8(utf8_, used);
        utf8_.clear();
        int code = unicode_to_cp437(cp);
        if (code > 0) key(word(code < 0x80 ? key::scan_of_char(static_cast<uint8_t>(code)) : 0,
                               static_cast<uint8_t>(code)));
      }
      break;
  }
}

void KeyDecoder::ground_byte(uint8_t b) {
  if (b == 0x1B) {
    state_ = State::escape;
    return;
  }
  if (b >= 0x80) {
    if ((b & 0xE0) == 0xC0) utf8_need_ = 2;
    else if ((b & 0xF0) == 0xE0) utf8_need_ = 3;
    else if ((b & 0xF8) == 0xF0) utf8_need_ = 4;
    else return;  // a stray continuation byte
    utf8_.assign(1, static_cast<char>(b));
    state_ = State::utf8;
    return;
  }
  control_or_char(b, false);
}

void KeyDecoder::control_or_char(uint8_t b, bool alt) {
  if (alt) {
    key(alt_word(b));
    return;
  }
  switch (b) {
    case 0x00: return;  // Ctrl-Space: no key of the system
    case 0x03: key(key::kCtrlC); return;
    case 0x08: key(options_.backspace_is_del ? key::kCtrlBackspace : key::kBackspace); return;
    case 0x7F: key(options_.backspace_is_del ? key::kBackspace : key::kCtrlBackspace); return;
    case 0x09: key(key::kTab); return;
    case 0x0D: key(key::kEnter); return;
    case 0x0A: key(key::kCtrlEnter); return;
    default: key(key::char_word(b)); return;
  }
}

void KeyDecoder::escape_byte(uint8_t b) {
  switch (b) {
    case '[':
      state_ = State::csi;
      params_.clear();
      return;
    case 'O':
      state_ = State::ss3;
      params_.clear();
      return;
    case 0x1B:
      // ESC ESC: Alt with a key that sends a sequence, or Esc pressed twice
      // (then the first is a key and the second waits).
      if (alt_prefix_) push_key(key::kEsc);
      alt_prefix_ = true;
      return;
    default:
      break;
  }
  state_ = State::ground;
  if (alt_prefix_) {  // Esc, then Alt with the key
    push_key(key::kEsc);
    alt_prefix_ = false;
  }
  if (b >= 0x80) {
    ground_byte(b);  // Alt with a non-ASCII character: the character alone
    return;
  }
  control_or_char(b, true);
}

void KeyDecoder::csi_byte(uint8_t b) {
  if (params_.empty() && b == '[') {  // Linux console F1..F5: ESC [ [ A..E
    state_ = State::linux_fn;
    return;
  }
  if (params_.empty() && b == 'M') {  // X10 mouse: three raw bytes follow
    state_ = State::x10_mouse;
    x10_count_ = 0;
    return;
  }
  if (b == '$') {  // rxvt's Shift forms end in '$'
    finish_csi(b);
    return;
  }
  if (b >= 0x20 && b <= 0x3F) {
    if (params_.size() >= kMaxSequence) {
      state_ = State::discard;  // runaway sequence: dropped up to its end
      params_.clear();
      return;
    }
    params_ += static_cast<char>(b);
    return;
  }
  if (b >= 0x40 && b <= 0x7E) {
    finish_csi(b);
    return;
  }
  // A control byte inside a sequence: the sequence is dropped and the
  // byte counts on its own.
  state_ = State::ground;
  params_.clear();
  ground_byte(b);
}

void KeyDecoder::finish_csi(uint8_t f) {
  state_ = State::ground;
  std::string params;
  params.swap(params_);
  if (!params.empty() && params[0] == '<') {
    if (f == 'M' || f == 'm') {
      params_ = params;
      finish_sgr_mouse(f == 'm');
      params_.clear();
    }
    return;
  }
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return;  // private: dropped
  for (char c : params) {
    if (c < '0' || c > ';') return;  // intermediates: nothing we know
  }
  std::vector<int> p = split_params(params);
  int p1 = param_at(p, 0, 1);
  int mods = mods_of(param_at(p, 1, 1));
  switch (f) {
    case 'A': key(named_word(kUp, mods)); return;
    case 'B': key(named_word(kDown, mods)); return;
    case 'C': key(named_word(kRight, mods)); return;
    case 'D': key(named_word(kLeft, mods)); return;
    case 'a': key(named_word(kUp, 0)); return;     // rxvt Shift-arrows
    case 'b': key(named_word(kDown, 0)); return;
    case 'c': key(named_word(kRight, 0)); return;
    case 'd': key(named_word(kLeft, 0)); return;
    case 'H': key(named_word(kHome, mods)); return;
    case 'F': key(named_word(kEnd, mods)); return;
    case 'P': key(named_word(kF1, mods)); return;
    case 'Q': key(named_word(kF2, mods)); return;
    case 'R': key(named_word(kF3, mods)); return;
    case 'S': key(named_word(kF4, mods)); return;
    case 'Z': key(key::kShiftTab); return;
    case 'u': {  // CSI code ; mods u
      int code = param_at(p, 0, -1);
      if (code <= 0 || code > 0x7F) return;
      auto c = static_cast<uint8_t>(code);
      if (mods & kModAlt) key(alt_word(c));
      else if ((mods & kModCtrl) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
        key(key::ctrl_char(c));
      else if ((mods & kModCtrl) && c == 0x7F) key(options_.backspace_is_del ? key::kCtrlBackspace : key::kBackspace);
      else if (c == 0x1B) key(key::kEsc);
      else if (c == 0x09 && (mods & kModShift)) key(key::kShiftTab);
      else control_or_char(c, false);
      return;
    }
    case '~': {
      if (p1 == 27) {  // modifyOtherKeys: CSI 27 ; mods ; code ~
        int code = param_at(p, 2, -1);
        if (code <= 0 || code > 0x7F) return;
        auto c = static_cast<uint8_t>(code);
        int m = mods_of(param_at(p, 1, 1));
        if (m & kModAlt) key(alt_word(c));
        else if ((m & kModCtrl) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
          key(key::ctrl_char(c));
        else if (c == 0x09 && (m & kModShift)) key(key::kShiftTab);
        else if ((m & kModCtrl) && (c == 0x7F || c == 0x08)) key(key::kCtrlBackspace);
        else control_or_char(c, false);
        return;
      }
      int extra = 0;
      Named k = tilde_key(p1, extra);
      if (extra != 0 && mods != 0) return;  // xterm's modified F11/F12: not ours
      key(named_word(k, mods | extra));
      return;
    }
    case '$': {  // rxvt: Shift with the key
      int extra = 0;
      Named k = tilde_key(p1, extra);
      if (extra == 0) key(named_word(k, kModShift));
      return;
    }
    case '^': case '@': {  // rxvt: Ctrl (and Ctrl-Shift) with the key
      int extra = 0;
      Named k = tilde_key(p1, extra);
      if (extra == 0) key(named_word(k, kModCtrl));
      return;
    }
    default:
      return;  // focus reports, cursor reports and the like: dropped
  }
}

void KeyDecoder::ss3_byte(uint8_t b) {
  if (b >= '0' && b <= '9' && params_.size() < 4) {  // old xterm: ESC O 2 P
    params_ += static_cast<char>(b);
    return;
  }
  state_ = State::ground;
  int mods = params_.empty() ? 0 : mods_of(std::atoi(params_.c_str()));
  params_.clear();
  bool ctrl_arrows = options_.ss3_arrows_are_ctrl;
  switch (b) {
    case 'P': key(named_word(kF1, mods)); return;
    case 'Q': key(named_word(kF2, mods)); return;
    case 'R': key(named_word(kF3, mods)); return;
    case 'S': key(named_word(kF4, mods)); return;
    case 'A': key(named_word(kUp, ctrl_arrows ? kModCtrl : mods)); return;
    case 'B': key(named_word(kDown, ctrl_arrows ? kModCtrl : mods)); return;
    case 'C': key(named_word(kRight, ctrl_arrows ? kModCtrl : mods)); return;
    case 'D': key(named_word(kLeft, ctrl_arrows ? kModCtrl : mods)); return;
    case 'a': key(named_word(kUp, kModCtrl)); return;     // rxvt Ctrl-arrows
    case 'b': key(named_word(kDown, kModCtrl)); return;
    case 'c': key(named_word(kRight, kModCtrl)); return;
    case 'd': key(named_word(kLeft, kModCtrl)); return;
    case 'H': key(named_word(kHome, mods)); return;
    case 'F': key(named_word(kEnd, mods)); return;
    case 'M': key(key::kEnter); return;                   // keypad Enter
    case 'j': key(key::char_word('*')); return;
    case 'k': key(key::char_word('+')); return;
    case 'l': key(key::char_word(',')); return;
    case 'm': key(key::char_word('-')); return;
    case 'n': key(key::char_word('.')); return;
    case 'o': key(key::char_word('/')); return;
    case 'X': key(key::char_word('=')); return;
    default:
      if (b >= 'p' && b <= 'y') {
        key(key::char_word(static_cast<uint8_t>('0' + (b - 'p'))));
        return;
      }
      if (b < 0x20 || b == 0x7F) ground_byte(b);  // control byte: counts on its own
      return;
  }
}

void KeyDecoder::finish_sgr_mouse(bool release) {
  std::vector<int> p = split_params(params_.substr(1));
  if (p.size() < 3 || p[0] < 0 || p[1] < 1 || p[2] < 1) return;
  mouse_report(p[0], p[1] - 1, p[2] - 1, release);
}

void KeyDecoder::mouse_report(int code, int column, int row, bool release) {
  if (column < 0) column = 0;
  if (row < 0) row = 0;
  int base = code & 3;
  bool motion = (code & 32) != 0;
  if (code & 64) {  // the wheel scrolls like the arrow keys
    if (!release) key(base == 0 ? key::kUp : (base == 1 ? key::kDown : 0));
    return;
  }
  if (code & 128) return;  // extra buttons
  int bit = base == 0 ? 1 : (base == 2 ? 2 : 0);
  if (release) {
    if (base == 3) buttons_ = 0;  // X10 release: which button is not said
    else buttons_ &= ~bit;
    if (bit == 0 && base != 3) return;  // middle button
  } else if (!motion) {
    if (bit == 0) return;  // middle button
    buttons_ |= bit;
  }
  DecodedInput in;
  in.kind = DecodedInput::mouse;
  in.column = column;
  in.row = row;
  in.buttons = buttons_;
  out_.push_back(in);
}

void KeyDecoder::timeout() {
  if (alt_prefix_) push_key(key::kEsc);
  alt_prefix_ = false;
  switch (state_) {
    case State::escape: key(key::kEsc); break;
    case State::ss3:
      if (params_.empty()) key(alt_word('O'));
      break;
    case State::csi:
      if (params_.empty()) key(alt_word('['));
      break;
    default: break;  // unfinished sequence or character: dropped

  }
  state_ = State::ground;
  params_.clear();
  utf8_.clear();
}

}  // namespace plat
