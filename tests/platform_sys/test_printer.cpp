// Printer ports: files, programs, defaults and readiness.
#include "platform/printer.h"

#include <string>

#include "platform/dosfs.h"
#include "sys_fixture.h"

using namespace plat;

// Checks how a printer port is turned into a file or a program and how output reaches it. Tests
// choose the destination through the TLV4 variables and PATH, send text through a sink and read
// the result from the scratch tree. SetUp clears the port settings so that the machine's own
// printers play no part, and puts the scratch bin directory ahead of the system ones on PATH.
class Printer : public SysFixture {
 protected:
  void SetUp() override {
    SysFixture::SetUp();
    std::filesystem::create_directories(path("bin"));
    ::setenv("PATH", (path("bin") + ":/usr/bin:/bin").c_str(), 1);
    for (const char* p : {"TLV4LPT1", "TLV4LPT2", "TLV4LPT3", "TLV4COM1", "TLV4COM2", "TLV4COM3"})
      ::unsetenv(p);
  }
  // Sends one whole job and returns the first error. The result of close matters as much as that
  // of write, because a program's failure can first show there.
  static int print(Port port, std::string_view dir, std::string_view text) {
    PrinterSink sink;
    if (int rc = sink.open(port, dir); rc != 0) return rc;
    if (int rc = sink.write(text); rc != 0) return rc;
    return sink.close();
  }
};

TEST_F(Printer, PortNames) {
  Port p;
  EXPECT_EQ(port_from_name("lpt2", p), 0);
  EXPECT_EQ(p, Port::kLpt2);
  EXPECT_EQ(port_from_name("COM3:", p), 0);
  EXPECT_EQ(p, Port::kCom3);
  EXPECT_EQ(port_from_name("PRN", p), 1);
  EXPECT_EQ(port_from_name("LPT4", p), 1);
  EXPECT_STREQ(port_name(Port::kCom1), "COM1");
  // Quotes of either kind keep spaces inside a word and are dropped, and quoted text joins what
  // touches it, so 'x y'z is the single word "x yz". Outer spaces make no empty words.
  EXPECT_EQ(split_words("  lp -d  \"office one\" 'x y'z  "),
            (std::vector<std::string>{"lp", "-d", "office one", "x yz"}));
}

TEST_F(Printer, FileSinkAppendsEachJob) {
  ::setenv("TLV4LPT2", "C:\\Reports\\Out.prn", 1);
  std::filesystem::create_directories(path("c/reports"));
  // The port is ready before Out.prn exists; its directory is enough. Bit 0x80 of the status
  // follows the same answer.
  EXPECT_TRUE(printer_ready(Port::kLpt2, ""));
  EXPECT_EQ(printer_status(Port::kLpt2, "") & 0x80, 0x80);
  ASSERT_EQ(print(Port::kLpt2, "", "page 1\f"), 0);
  ASSERT_EQ(print(Port::kLpt2, "", "page 2\f"), 0);
  EXPECT_EQ(read_file(path("c/reports/Out.prn")), "page 1\fpage 2\f");

  ::setenv("TLV4COM1", path("nodir/out.prn").c_str(), 1);   // its directory is missing
  EXPECT_FALSE(printer_ready(Port::kCom1, ""));
  EXPECT_EQ(printer_status(Port::kCom1, "") & 0x80, 0);
  PrinterSink sink;
  EXPECT_EQ(sink.open(Port::kCom1, ""), kErrNotReady);
}

TEST_F(Printer, ProgramSinkGetsTheOutputOnItsInput) {
  std::string out = path("printed.txt");
  ::setenv("TLV4LPT3", ("tee '" + out + "'").c_str(), 1);
  EXPECT_TRUE(printer_ready(Port::kLpt3, ""));
  PrinterTarget t = printer_target(Port::kLpt3, "");
  ASSERT_EQ(t.kind, PrinterTarget::kProgram);
  EXPECT_EQ(t.argv.size(), 2u);
  std::string big(200000, 'p');   // more than a pipe holds
  ASSERT_EQ(print(Port::kLpt3, "", big), 0);
  // The file is read as soon as print returns, so close must have waited for the program to
  // finish.
  EXPECT_EQ(read_file(out), big);

  // A program that fails or ends early is a write fault, not a crash.
  ::setenv("TLV4LPT3", "false", 1);
  PrinterSink sink;
  // Opening succeeds because the program does start; its failure shows only later.
  ASSERT_EQ(sink.open(Port::kLpt3, ""), 0);
  int rc = 0;
  // When a write notices the ended program depends on timing, so the loop tries up to 20 times.
  // Close has to report the fault in either case.
  for (int i = 0; i < 20 && rc == 0; ++i) rc = sink.write(big);
  int closed = sink.close();
  EXPECT_TRUE(rc == kErrWriteFault || closed == kErrWriteFault);
  EXPECT_EQ(closed, kErrWriteFault);

  // A command whose program is not installed is no printer.
  ::setenv("TLV4LPT3", "no-such-printer-program -d office", 1);
  EXPECT_FALSE(printer_ready(Port::kLpt3, ""));
  ::setenv("TLV4LPT3", "|no-such-printer-program", 1);
  EXPECT_FALSE(printer_ready(Port::kLpt3, ""));
}

TEST_F(Printer, Lpt1DefaultsToLpOrAFileInTheCompanyDirectory) {
  std::filesystem::create_directories(path("c/Acme"));
  ::setenv("PATH", path("bin").c_str(), 1);   // no lp
  PrinterTarget t = printer_target(Port::kLpt1, "C:\\ACME");
  ASSERT_EQ(t.kind, PrinterTarget::kFile);
  EXPECT_EQ(t.file, path("c/Acme/LPT1.PRN"));
  ASSERT_EQ(print(Port::kLpt1, "C:\\ACME", "hello"), 0);
  EXPECT_EQ(read_file(path("c/Acme/LPT1.PRN")), "hello");

  // Other ports without a setting have no printer.
  EXPECT_FALSE(printer_ready(Port::kLpt2, "C:\\ACME"));
  EXPECT_FALSE(printer_ready(Port::kCom2, "C:\\ACME"));

  // With lp on PATH, LPT1 goes to it.
  write_file("bin/lp", "#!/bin/sh\nexec /bin/cat > \"" + path("lp.out") + "\"\n", 0755);
  // The target is worked out on each call, so lp is found as soon as it is on PATH. The script
  // calls cat by its full path because PATH holds only the scratch bin directory.
  t = printer_target(Port::kLpt1, "C:\\ACME");
  ASSERT_EQ(t.kind, PrinterTarget::kProgram);
  EXPECT_EQ(t.argv, std::vector<std::string>{path("bin/lp")});
  ASSERT_EQ(print(Port::kLpt1, "C:\\ACME", "to lp"), 0);
  EXPECT_EQ(read_file(path("lp.out")), "to lp");
}
