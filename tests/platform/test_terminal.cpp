// The terminal console in-process, on a pipe for input and a memory file
// for output: what it writes for changes, colours and the cursor, and how
// it reads keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/input.h"
#include "platform/keys_bios.h"
#include "platform/video.h"

using namespace plat;

namespace {

class TerminalSink : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = memfd_create("terminal-sink", 0);
    ASSERT_GE(out_, 0);
    ASSERT_EQ(pipe(keys_), 0);
  }
  void TearDown() override {
    console_close();
    close(out_);
    close(keys_[0]);
    close(keys_[1]);
  }
  void open(const char* term) {
    ASSERT_EQ(console_open_terminal_on(keys_[0], out_, term, 25, 80), 0);
    video_flush();
    mark_ = size();
  }
  size_t size() const {
    struct stat st {};
    fstat(out_, &st);
    return static_cast<size_t>(st.st_size);
  }
  // What was written since the last call.
  std::string written() {
    size_t end = size();
    std::string out(end - mark_, '\0');
    if (end > mark_) pread(out_, out.data(), end - mark_, static_cast<off_t>(mark_));
    mark_ = end;
    return out;
  }
  void type(std::string_view bytes) { ASSERT_EQ(write(keys_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  static void put(int row, int column, uint8_t ch, uint8_t attr) {
    video_memory()[row * kRowBytes + column * 2] = ch;
    video_memory()[row * kRowBytes + column * 2 + 1] = attr;
  }

  int out_ = -1;
  int keys_[2] = {-1, -1};
  size_t mark_ = 0;
};

}  // namespace

TEST_F(TerminalSink, UnchangedRepaintWritesNothing) {
  open("xterm-256color");
  video_flush();
  EXPECT_EQ(written(), "");
  put(10, 10, 'Q', 0x07);
  video_flush();
  std::string one = written();
  EXPECT_NE(one.find('Q'), std::string::npos);
  // The move, the colours, the cell, the cursor back, attributes reset.
  EXPECT_LT(one.size(), 40u) << one;
  video_flush();
  EXPECT_EQ(written(), "");
  // Writing the same cell again is no change.
  put(10, 10, 'Q', 0x07);
  video_flush();
  EXPECT_EQ(written(), "");
}

TEST_F(TerminalSink, CodePageAndColoursReachTheTerminal) {
  open("xterm-256color");
  put(1, 0, 0xC9, 0x1E);  // ╔ yellow on blue
  put(1, 1, 0xB1, 0x4F);  // ▒ bright white on red
  video_flush();
  std::string out = written();
  EXPECT_NE(out.find("╔"), std::string::npos);
  EXPECT_NE(out.find("▒"), std::string::npos);
  EXPECT_NE(out.find("93"), std::string::npos) << "bright yellow foreground";
  EXPECT_NE(out.find("44"), std::string::npos) << "blue background";
  EXPECT_NE(out.find("41"), std::string::npos) << "red background";
}

TEST_F(TerminalSink, BlinkBitBlinksOrBrightensTheBackground) {
  open("xterm-256color");  // can blink
  put(2, 0, 'B', 0x9F);
  video_flush();
  std::string out = written();
  EXPECT_NE(out.find(";5m"), std::string::npos) << out;
  EXPECT_NE(out.find("44m"), std::string::npos) << out;
  console_close();
  setenv("TLV4BLINK", "0", 1);  // the bright background instead
  open("xterm-256color");
  unsetenv("TLV4BLINK");
  put(2, 0, 'B', 0x9F);
  video_flush();
  out = written();
  EXPECT_EQ(out.find(";5m"), std::string::npos) << out;
  EXPECT_NE(out.find("104m"), std::string::npos) << out;
}

// Follows the colours a terminal would be in through the SGR sequences
// written, and records the colours each printable character was drawn in
// (-1: the terminal's own default colour).
struct Drawn {
  int fg = -1, bg = -1;
  bool operator==(const Drawn&) const = default;
};
std::vector<std::pair<char, Drawn>> drawn_characters(const std::string& out) {
  std::vector<std::pair<char, Drawn>> drawn;
  Drawn now;
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (c == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      size_t end = i + 2;
      while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
      if (end < out.size() && out[end] == 'm') {
        std::vector<int> p;
        std::string params = out.substr(i + 2, end - i - 2);
        size_t at = 0;
        do {
          size_t semi = params.find(';', at);
          std::string one = params.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
          p.push_back(one.empty() ? 0 : std::stoi(one));
          at = semi == std::string::npos ? params.size() + 1 : semi + 1;
        } while (at <= params.size());
        for (size_t k = 0; k < p.size(); ++k) {
          int v = p[k];
          if (v == 0) now = Drawn{};
          else if (v == 39) now.fg = -1;
          else if (v == 49) now.bg = -1;
          else if (v >= 30 && v <= 37) now.fg = v - 30;
          else if (v >= 90 && v <= 97) now.fg = v - 90 + 8;
          else if (v >= 40 && v <= 47) now.bg = v - 40;
          else if (v >= 100 && v <= 107) now.bg = v - 100 + 8;
          else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            (v == 38 ? now.fg : now.bg) = p[k + 2];
            k += 2;
          }
        }
      }
      i = end;
      continue;
    }
    if (c == '\x1b') {  // another escape: its final byte ends it
      ++i;
      if (i < out.size() && (out[i] == '(' || out[i] == ')')) ++i;
      continue;
    }
    if (c >= 'a' && c <= 'z') drawn.emplace_back(c, now);
  }
  return drawn;
}

TEST_F(TerminalSink, EveryAttributeIsSentInTheSameExplicitColours) {
  // Light terminals show their default colours for what ncurses takes to
  // be white on black: none of ours may rely on them. One letter per
  // attribute; the cells change in orders that make ncurses reset the
  // attributes in between (blink, bold, reverse).
  for (const char* term : {"xterm-256color", "xterm"}) {
    SCOPED_TRACE(term);
    open(term);
    const std::vector<std::pair<uint8_t, char>> attrs = {
        {0x07, 'a'}, {0x08, 'b'}, {0x8F, 'c'}, {0x70, 'd'}, {0x0F, 'e'}, {0x1E, 'f'}};
    std::string out;
    for (int round = 0; round < 4; ++round) {
      for (size_t i = 0; i < attrs.size(); ++i) {
        const auto& [attr, letter] = attrs[(i * (round + 1)) % attrs.size()];
        put(5 + round, int(i) * 3, static_cast<uint8_t>(letter), attr);
        put(5 + round, int(i) * 3 + 1, ' ', attr);
      }
      video_flush();
      out += written();
      // Some cells back to white on black, the rest as they were.
      for (int c = 0; c < 6; c += 2) put(5 + round, c, 'a', 0x07);
      video_flush();
      out += written();
    }
    std::map<char, Drawn> first;
    for (const auto& [letter, colours] : drawn_characters(out)) {
      EXPECT_GE(colours.fg, 0) << letter << " drawn in the default foreground";
      EXPECT_GE(colours.bg, 0) << letter << " drawn on the default background";
      auto [at, inserted] = first.emplace(letter, colours);
      EXPECT_TRUE(at->second == colours) << letter << " drawn in two ways";
    }
    EXPECT_EQ(first.size(), attrs.size());
    EXPECT_EQ(first['a'], (Drawn{7, 0}));   // white on black, sent as such
    console_close();
  }
}

TEST_F(TerminalSink, TerminalWithoutColoursIsMonochrome) {
  open("vt100");
  EXPECT_EQ(video_mode(), kModeMono);
  EXPECT_EQ(video_segment(), 0xB000);
  put(0, 0, 'R', 0x70);
  video_flush();
  std::string out = written();
  EXPECT_NE(out.find(";7m"), std::string::npos) << out;  // reverse
}

TEST_F(TerminalSink, CursorFollowsVideoCursor) {
  open("xterm-256color");
  set_cursor(5, 7);
  video_flush();
  EXPECT_NE(written().find("\x1b[6;8H"), std::string::npos);
  set_cursor_shape(0x20, 0);  // hidden
  video_flush();
  EXPECT_NE(written().find("\x1b[?25l"), std::string::npos);
  video_flush();
  EXPECT_EQ(written(), "");
}

TEST_F(TerminalSink, KeysAreDecodedFromTheTerminal) {
  open("xterm-256color");
  type("\x1b[A\x1bOP\x03q");
  EXPECT_EQ(read_key_word(), key::kUp);
  EXPECT_EQ(read_key_word(), key::kF1);
  EXPECT_EQ(read_key_word(), key::kCtrlC);
  EXPECT_EQ(read_key_word(), key::char_word('q'));
  EXPECT_FALSE(key_waiting());
}

TEST_F(TerminalSink, LoneEscapeArrivesAfterTheDelay) {
  setenv("ESCDELAY", "500", 1);  // a slow machine's pause between two writes is no timeout
  open("xterm-256color");
  unsetenv("ESCDELAY");
  type("\x1b");
  EXPECT_FALSE(key_waiting());  // could still be the start of a sequence
  EXPECT_TRUE(wait_for_input(36));
  EXPECT_EQ(read_key_word(), key::kEsc);
  // A sequence split across two reads is one key.
  type("\x1b[");
  EXPECT_FALSE(key_waiting());
  type("1;5D");
  EXPECT_TRUE(wait_for_input(36));
  EXPECT_EQ(read_key_word(), key::kCtrlLeft);
}

TEST_F(TerminalSink, EscDelayIsShortAndGrowsOnALinkThatSplitsSequences) {
  unsetenv("ESCDELAY");
  open("xterm-256color");
  type("\x1b");
  EXPECT_TRUE(wait_for_input(36));
  EXPECT_EQ(read_key_word(), key::kEsc);
  // The rest of a sequence `gap` after its start: one key, as long as the
  // gap is inside the delay - 25 ms at first, then twice the gap seen.
  using clock = std::chrono::steady_clock;
  struct Case {
    int gap_ms, inside_ms;   // the gap, and what counts as still inside
    uint16_t word;
    const char* rest;
  } cases[] = {{15, 24, key::kUp, "A"}, {27, 30, key::kDown, "B"}};
  for (const Case& c : cases) {
    auto start = clock::now();
    type("\x1b[");
    EXPECT_FALSE(key_waiting());
    std::this_thread::sleep_for(std::chrono::milliseconds(c.gap_ms));
    type(c.rest);
    if (clock::now() - start > std::chrono::milliseconds(c.inside_ms))
      GTEST_SKIP() << "the machine is too busy to keep a " << c.gap_ms << " ms gap";
    EXPECT_TRUE(wait_for_input(36));
    EXPECT_EQ(read_key_word(), c.word) << c.gap_ms;
    EXPECT_FALSE(key_waiting());
  }
}

TEST_F(TerminalSink, MouseReportsReachTheDriver) {
  open("xterm-256color");
  EXPECT_TRUE(mouse_driver_installed());
  EXPECT_EQ(mouse_reset(), -1);
  type("\x1b[<0;11;6M");
  int buttons = 0, x = 0, y = 0;
  ASSERT_TRUE(wait_for_input(18));
  mouse_status(buttons, x, y);
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(x, 80);
  EXPECT_EQ(y, 40);
  type("\x1b[<0;11;6m\x1b[<0;11;6M\x1b[<0;11;6m");
  wait_for_input(18);
  mouse_status(buttons, x, y);
  EXPECT_EQ(buttons, 0);
  EXPECT_EQ(mouse_presses(0, x, y), 2);
}

TEST_F(TerminalSink, OnlyTheCharacterTypeLocaleIsSet) {
  setenv("LC_ALL", "C.UTF-8", 1);
  open("xterm-256color");
  unsetenv("LC_ALL");
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");  // "1.50", never "1,50"
  EXPECT_NE(std::string(setlocale(LC_CTYPE, nullptr)).find("UTF-8"), std::string::npos);
}

TEST_F(TerminalSink, LineDrawingWithoutUnicode) {
  setenv("TLV4CHARSET", "acs", 1);
  open("xterm-256color");
  unsetenv("TLV4CHARSET");
  put(3, 0, 0xDA, 0x07);  // ┌
  put(3, 1, 0xCD, 0x07);  // ═ (drawn single)
  put(3, 2, 0xB1, 0x07);  // ▒
  put(3, 3, 0x82, 0x07);  // é: none in plain ASCII
  video_flush();
  std::string out = written();
  EXPECT_NE(out.find("\x1b(0"), std::string::npos) << out;  // the terminal's line set
  EXPECT_NE(out.find("lqa"), std::string::npos) << out;
  EXPECT_NE(out.find('?'), std::string::npos) << out;
  EXPECT_EQ(out.find("\xe2"), std::string::npos) << "no UTF-8 sent";
  console_close();
  setlocale(LC_CTYPE, "C.UTF-8");
}

TEST_F(TerminalSink, TallerModeNeedsTheRows) {
  open("xterm-256color");
  EXPECT_EQ(set_video_rows(43), 1);  // the sink has 25 rows
  EXPECT_EQ(video_rows(), 25);
}
