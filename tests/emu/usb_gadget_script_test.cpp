// scripts/usb-gadget on a plain folder standing in for configfs: the gadget it makes is the
// adapter of docs/usb.md (the descriptor byte for byte as link/usb_report.h has it), bound to
// the controller, and removed again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "link/usb_report.h"
#include "tests/support/child.h"

namespace velto::emu {
namespace {

namespace fs = std::filesystem;
using testing::FileText;

// Each test gets its own scratch tree with a gadget folder and one controller entry; the script
// finds both through two environment variables, so the real configfs stays out of it.
class UsbGadgetScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/velto-gadget-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "config" / "usb_gadget");
    fs::create_directories(dir_ / "udc" / "fe980000.usb");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The arguments go into the shell line unquoted, so the shell splits them at spaces. Each run
  // overwrites `out`, which therefore holds the last run's output only; -1 means the shell did not
  // exit normally.
  int Run(const std::string& args) {
    const std::string command = "VELTO_CONFIGFS=" + (dir_ / "config").string() + " VELTO_UDC_DIR=" +
                                (dir_ / "udc").string() + " " + VELTO_SOURCE_DIR + "/scripts/usb-gadget " + args +
                                " >" + (dir_ / "out").string() + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Attribute(const std::string& path) const {
    // One trailing newline is dropped, so values compare the same whether or not the script wrote
    // one.
    std::string text = FileText((dir_ / "config" / "usb_gadget" / "qd5140" / path).string());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  fs::path dir_;
};

TEST_F(UsbGadgetScript, MakesTheAdapterAndRemovesIt) {
  ASSERT_EQ(Run("up QD5140-0042"), 0) << FileText((dir_ / "out").string());
  const std::string descriptor = Attribute("functions/hid.usb0/report_desc");
  // Built from iterators, the expected string keeps zero bytes instead of ending at the first.
  EXPECT_EQ(descriptor, std::string(std::begin(link::usb::kReportDescriptor), std::end(link::usb::kReportDescriptor)));
  EXPECT_EQ(std::stoi(Attribute("functions/hid.usb0/report_length")), static_cast<int>(link::usb::kReportBytes));
  // Base 16 accepts the text with or without a 0x prefix.
  EXPECT_EQ(std::stoi(Attribute("idVendor"), nullptr, 16), link::usb::kDefaultVendorId);
  EXPECT_EQ(std::stoi(Attribute("idProduct"), nullptr, 16), link::usb::kDefaultProductId);
  EXPECT_EQ(Attribute("strings/0x409/serialnumber"), "QD5140-0042");
  EXPECT_EQ(Attribute("UDC"), "fe980000.usb");
  EXPECT_TRUE(fs::is_symlink(dir_ / "config" / "usb_gadget" / "qd5140" / "configs" / "c.1" / "hid.usb0"));
  // This refusal must leave the first gadget whole, since the `down` after it still has to return
  // 0.
  EXPECT_EQ(Run("up"), 1) << "a second gadget over the first";
  EXPECT_EQ(Run("down"), 0) << FileText((dir_ / "out").string());
  EXPECT_FALSE(fs::exists(dir_ / "config" / "usb_gadget" / "qd5140"));
  EXPECT_EQ(Run("down"), 1) << "nothing to remove";
}

TEST_F(UsbGadgetScript, TakesAnotherPairAndRefusesWhatItDoesNotKnow) {
  ASSERT_EQ(Run("up --vid 16c0 --pid 0x05df"), 0) << FileText((dir_ / "out").string());
  EXPECT_EQ(std::stoi(Attribute("idVendor"), nullptr, 16), 0x16C0);
  EXPECT_EQ(std::stoi(Attribute("idProduct"), nullptr, 16), 0x05DF);
  EXPECT_EQ(Attribute("strings/0x409/serialnumber"), "QD5140-0001");
  EXPECT_EQ(Run("sideways"), 2);
  // The gadget from the first `up` still exists, so 2 instead of 1 shows that the unknown option
  // is judged first.
  EXPECT_EQ(Run("up --colour red"), 2);
}

}  // namespace
}  // namespace velto::emu
