// Terminal input decoder: a byte-fed state machine that turns what a
// terminal sends (xterm, the Linux console, tmux/screen, PuTTY, rxvt) into
// BIOS key words and mouse reports. It holds no I/O: the terminal driver
// feeds it the bytes it reads and calls timeout() when no byte followed a
// pending Esc within the Esc delay. Unknown sequences are dropped whole.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

namespace plat {

struct DecodedInput {
  enum Kind : uint8_t { key, mouse };
  Kind kind = key;
  uint16_t word = 0;        // key: the BIOS key word
  int column = 0, row = 0;  // mouse: text cell, from 0
  int buttons = 0;          // mouse: buttons down after the report (bit 0 left, bit 1 right)
};

struct KeyDecoderOptions {
  // What the terminal's Backspace key sends: 0x7F (most terminals, then
  // 0x08 is Ctrl-Backspace) or 0x08 (then 0x7F is Ctrl-Backspace).
  bool backspace_is_del = true;
  // PuTTY sends ESC O A..D for Ctrl with the arrows; elsewhere they are the
  // plain arrows of application cursor mode.
  bool ss3_arrows_are_ctrl = false;
};

class KeyDecoder {
 public:
  explicit KeyDecoder(KeyDecoderOptions options = {}) : options_(options) {}

  void feed(uint8_t byte);
  void feed(std::string_view bytes) {
    for (char b : bytes) feed(static_cast<uint8_t>(b));
  }
  // No byte came within the Esc delay: a pending Esc becomes the Esc key
  // (ESC O the Alt-O key); any other unfinished sequence is dropped.
  void timeout();
  // A sequence is unfinished: the caller should wait at most the Esc delay
  // for more bytes, then call timeout().
  bool pending() const { return state_ != State::ground; }

  bool next(DecodedInput& out);   // takes the oldest decoded input
  bool empty() const { return out_.empty(); }
  void reset();
  void set_options(KeyDecoderOptions options) { options_ = options; }

 private:
  enum class State { ground, escape, csi, ss3, linux_fn, x10_mouse, utf8, discard };

  void step(uint8_t b);
  void ground_byte(uint8_t b);
  void escape_byte(uint8_t b);
  void csi_byte(uint8_t b);
  void ss3_byte(uint8_t b);
  void finish_csi(uint8_t final_byte);
  void finish_sgr_mouse(bool release);
  void mouse_report(int code, int column, int row, bool release);
  void key(uint16_t word);
  void push_key(uint16_t word);
  void control_or_char(uint8_t b, bool alt);

  KeyDecoderOptions options_;
  State state_ = State::ground;
  std::string params_;       // parameter and intermediate bytes of a CSI or SS3
  uint8_t x10_[3] = {};
  int x10_count_ = 0;
  std::string utf8_;
  int utf8_need_ = 0;
  int buttons_ = 0;          // mouse buttons down, as reported so far
  bool alt_prefix_ = false;  // ESC ESC: the sequence that follows is Alt with its key
  std::deque<DecodedInput> out_;
};

}  // namespace plat
