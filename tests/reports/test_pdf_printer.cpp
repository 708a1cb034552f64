// tlv4-pdf, the printer that writes PDF files: the pages a print job
// makes, and the PDF turned back into text by poppler's pdftotext.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "outside/printer_pages.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Runs a program with a file as its standard input and another as its
// output: the exit code, or -1.
int run_with_files(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int i = open(in.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0) _exit(126);
    dup2(i, 0);
    dup2(o, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

TEST(PrinterPages, CodesOfAPrintJob) {
  std::string job = "\x12" "Page one\r\nsecond  line\tX\r\n\x1b" "Eplain\r\f\x0f" "condensed\r\n\f\x1a";
  std::vector<outside::PrintedPage> pages = outside::printed_pages(job);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages[0].condensed);
  ASSERT_EQ(pages[0].lines.size(), 3u);
  EXPECT_EQ(pages[0].lines[0], "Page one");
  EXPECT_EQ(pages[0].lines[1], "second  line    X");
  EXPECT_EQ(pages[0].lines[2], "plain");
  EXPECT_TRUE(pages[1].condensed);
  EXPECT_EQ(pages[1].lines, std::vector<std::string>{"condensed"});
  // A carriage return alone overprints; blank trailing lines make no page.
  pages = outside::printed_pages("abc\rX\r\n\r\n\r\n");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].lines[0], "Xbc");
  EXPECT_TRUE(outside::printed_pages("\r\n\r\n").empty());
}

TEST(PdfPrinter, AReportPrintedToPdfReadsBackAsText) {
  if (access("/usr/bin/pdftotext", X_OK) != 0) GTEST_FAIL() << "pdftotext (poppler-utils) is missing";
  std::string dir = tlv4test::make_temp_dir("tlv4-pdf");
  ASSERT_FALSE(dir.empty());
  std::string job = "\x12";
  for (int i = 1; i <= 66; ++i) job += i == 4 ? "   Customer Listing   Page no. 1\r\n" : "\r\n";
  job += "\f Customer C000001   Springfield  1234.50\r\n\f\x0f" "Wide line " + std::string(110, '=') + " end\r\n\f\x1a";
  ASSERT_TRUE(tlv4test::write_file_bytes(dir + "/job", std::vector<uint8_t>(job.begin(), job.end())));
  std::string program = std::string(TLV4_TEST_PROGDIR) + "/tlv4-pdf";
  ASSERT_EQ(run_with_files({program, dir}, dir + "/job", dir + "/stdout"), 0);
  std::vector<fs::path> pdfs;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".pdf") pdfs.push_back(e.path());
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(pdfs[0].filename().string().rfind("report-", 0), 0u);
  ASSERT_EQ(run_with_files({"pdftotext", "-layout", pdfs[0].string(), dir + "/out.txt"}, dir + "/job",
                           dir + "/stdout"),
            0);
  // Text extraction spaces words by their places: compare with one blank between words.
  std::string text;
  for (char c : tlv4test::read_file_text(dir + "/out.txt"))
    if (!(c == ' ' && !text.empty() && text.back() == ' ')) text += c;
  EXPECT_NE(text.find("Customer Listing Page no. 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Customer C000001 Springfield 1234.50"), std::string::npos) << text;
  EXPECT_NE(text.find(" end"), std::string::npos) << "the condensed line fits the page: " << text;
  // One page per form feed: pdftotext separates pages with form feeds.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3);
  // A second job in the same minute gets a name of its own; a named file is used as it is.
  ASSERT_EQ(run_with_files({program, dir}, dir + "/job", dir + "/stdout"), 0);
  ASSERT_EQ(run_with_files({program, dir + "/named.pdf"}, dir + "/job", dir + "/stdout"), 0);
  int count = 0;
  for (const auto& e : fs::directory_iterator(dir)) count += e.path().extension() == ".pdf";
  EXPECT_EQ(count, 3);
  tlv4test::remove_temp_dir(dir);
}
