// File > Backup and File > Restore on the headless console: the form's
// fields, the answers, and a restore while no company is open making the
// restored directory the company's.
#include "lib/module.h"
#include "tests/backup/transfer_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace key = plat::key;
using tlv4test::TransferFixture;

class TransferScreens : public TransferFixture {};

TEST_F(TransferScreens, ABackupAndARestoreWhileNoCompanyIsOpen) {
  make_company("ACME", 30);
  g_module.company_dir = "C:\\ACME";
  keys({key::kTab});
  text("c:\\save");
  keys({key::kF10});
  EXPECT_EQ(file_backup(), kTransferDone);
  ASSERT_TRUE(fs::exists(drive_c / "SAVE" / "TVO4BACK.@@@"));

  // No company: the restored directory becomes the company's.
  g_module.company_dir.clear();
  g_module.menu_table = -1;
  set_company_directory("");
  text("c:\\again");
  keys({key::kTab});
  text("c:\\save");
  keys({key::kF10});
  EXPECT_EQ(file_restore(), kTransferDone);
  EXPECT_EQ(g_module.company_dir, "C:\\AGAIN");
  EXPECT_EQ(std::string(company_directory()), "C:\\AGAIN");
  EXPECT_EQ(contents(drive_c / "AGAIN"), contents(drive_c / "ACME"));
}

TEST_F(TransferScreens, AFailedOrLeftTransferIsNoSuccess) {
  make_company("ACME", 3);
  g_module.company_dir = "C:\\ACME";
  g_module.menu_table = -1;
  keys({key::kEsc});
  EXPECT_EQ(file_restore(), kTransferNotDone);
  // No set there: the message, and the gate stays closed.
  keys({key::kTab});
  text("c:\\nothing");
  keys({key::kF10, key::kEnter});
  EXPECT_EQ(file_restore(), kTransferNotDone);
  EXPECT_TRUE(seen("No restore file found."));
  EXPECT_EQ(g_module.company_dir, "C:\\ACME");
}

}  // namespace
