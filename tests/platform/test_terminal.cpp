// The terminal console in-process, on a pipe for input and a memory file
// for output: what it writes for changes, colours and the cursor, and how
// it reads keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <string>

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
  EXPECT_LT(one.size(), 24u) << one;  // the move, the cell, the cursor back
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
