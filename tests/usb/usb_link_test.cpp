// The USB link end to end: veltorw and the driver library on an emulated hidraw node, the
// adapter served by qd5140-emu --usb-gadget on an emulated gadget node, the wire of usb_bed.h
// between them: one chain from the host through 64-byte reports to the emulated chip.
#include <gtest/gtest.h>
#include <signal.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "driver/board_product.h"
#include "driver/open_failure.h"
#include "driver/veltousb.h"
#include "tests/emu/emu_process.h"
#include "tests/files/file_fixtures.h"
#include "tests/support/child.h"
#include "tests/usb/usb_bed.h"

namespace velto::testing {
namespace {

using files::testing::TempDir;

constexpr char kSerial[] = "QD5140-0001";
constexpr char kBoard[] = "usb:QD5140-0001";
constexpr char kProduct[] = "VeltoRW QD5140 USB adapter";
constexpr int kAdapter = 1;

std::string Text(const std::string& path) { return files::testing::ReadFileText(path); }

size_t Lines(const std::string& path) {
  const std::string text = Text(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Takes from this process what lets root open any file whatever its mode.
bool DropFileModeOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) data[cap / 32].effective &= ~(1u << (cap % 32));
  return ::syscall(SYS_capset, &header, data) == 0;
}

class UsbLink : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELTO_EMU_SCALE", "0", 1);
    setenv("VELTO_DEV_DIR", dir_.Path("").c_str(), 1);  // no serial adapters in the lists
    unsetenv("VELTO_BOARDS");
    gadget_ = bed_.GadgetNode();
  }
  void TearDown() override {
    if (!emu_) return;
    emu_->Signal(SIGTERM);
    EXPECT_EQ(emu_->Wait(), 0) << emu_->Stderr();
  }

  // qd5140-emu on the gadget node, then the adapter plugged in.
  void Attach(const std::vector<std::string>& options = {"--scale", "0"}) {
    std::vector<std::string> args{"--usb-gadget", gadget_};
    args.insert(args.end(), options.begin(), options.end());
    emu_ = std::make_unique<EmuProcess>(args, dir_.Path("emu.err"));
    ASSERT_EQ(emu_->first_line(), "usb gadget " + gadget_) << emu_->Stderr();
    node_ = bed_.PlugAdapter(kAdapter, kSerial);
  }

  Finished Veltorw(std::vector<std::string> args) { return RunToEnd(VELTORW_PATH, args); }

  UsbBed bed_;
  TempDir dir_;
  std::string gadget_;
  std::string node_;
  std::unique_ptr<EmuProcess> emu_;
};

TEST_F(UsbLink, TheBoardListsShowTheAdapterWithItsProductAndNoOtherHid) {
  Attach();
  bed_.PlugOtherHid(2);
  const Finished listed = Veltorw({"boards"});
  EXPECT_EQ(listed.exit, 0) << listed.err;
  EXPECT_EQ(listed.out, std::string("emu *\n") + kBoard + "  " + kProduct + "\n");
  const Finished json = Veltorw({"--json", "boards"});
  EXPECT_NE(json.out.find(std::string(R"({"name":")") + kBoard + R"(","product":")" + kProduct + "\""), std::string::npos)
      << json.out;
  // Held by this process: still a board, no longer a free one, for this process and the others.
  ASSERT_EQ(OpenDevice(kBoard), VELTOUSB_OK) << driver::LastOpenFailure();
  EXPECT_EQ(Veltorw({"boards", "--free"}).out, "emu *\n");
  EXPECT_EQ(Veltorw({"boards"}).out, listed.out);
  EXPECT_EQ(driver::BoardProduct(kBoard), kProduct);
  EXPECT_EQ(driver::BoardProduct("usb:QD5140-0002"), "");
  EXPECT_EQ(CloseDevice(), VELTOUSB_OK);
}

TEST_F(UsbLink, OneProcessAtATime) {
  Attach();
  // The other process is started first, so that it has no connection of this one's; it opens
  // once this one holds the adapter.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t other = StartChild([&] {
    char byte;
    if (::read(go[0], &byte, 1) != 1) return 100;
    return OpenDevice(kBoard);
  });
  ASSERT_EQ(OpenDevice("usb"), VELTOUSB_OK) << driver::LastOpenFailure();
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  EXPECT_EQ(ExitCodeOf(other), VELTOUSB_IN_USE);
  ::close(go[0]);
  ::close(go[1]);
  const Finished second = Veltorw({"--board", kBoard, "version"});
  EXPECT_NE(second.exit, 0);
  EXPECT_NE(second.err.find("board in use: another process holds " + node_), std::string::npos) << second.err;
  // This process's own connection works meanwhile: the version answer comes over the reports.
  const uint8_t version[] = {0xAA, 0x80, 0x00, 0x00, 0x00, 0x00, 0x97, 0x55};
  ASSERT_EQ(PutPacket(0, sizeof version, version), static_cast<int>(sizeof version));
  SetTimeout(0, 2000);
  uint8_t answer[11] = {};
  EXPECT_EQ(GetPacket(0, sizeof answer, answer), static_cast<int>(sizeof answer));
  EXPECT_EQ(answer[1], 0xC0);
  EXPECT_EQ(CloseDevice(), VELTOUSB_OK);
  const Finished after = Veltorw({"--board", kBoard, "version"});
  EXPECT_EQ(after.exit, 0) << after.err;
}

TEST_F(UsbLink, AnOpenThatFailsSaysWhy) {
  const Finished none = Veltorw({"--board", "usb", "version"});
  EXPECT_NE(none.err.find("usb: no adapter: no QD5140 (1209:5140) is attached"), std::string::npos) << none.err;
  Attach();
  const Finished other = Veltorw({"--board", "usb:QD5140-0002", "version"});
  EXPECT_NE(other.err.find("no adapter: no QD5140 (1209:5140) with serial number QD5140-0002 is attached"),
            std::string::npos)
      << other.err;
  // A node whose mode keeps this user out (root without its override of file modes) is named
  // with the errno.
  const std::string real_node = std::filesystem::canonical(bed_.Root() + node_).string();
  ASSERT_EQ(::chmod(real_node.c_str(), 0), 0);
  const int denied = InChild([] {
    if (!DropFileModeOverride()) return 100;
    const int result = OpenDevice(kBoard);
    const std::string reason = driver::LastOpenFailure();
    return result == VELTOUSB_CANNOT_CONNECT && reason.find("permission denied on /dev/hidraw1 (errno 13)") == 0 ? 0 : 1;
  });
  EXPECT_EQ(denied, 0);
}

// The same program, compare and read-flash on the emulated board in process and on the adapter
// over USB: the same output and the same image read back, byte for byte.
TEST_F(UsbLink, AFullImageRunsAsOnTheEmulatedBoard) {
  Attach();
  const std::string image = dir_.Path("full.srec");
  // The example firmware, then every instruction word after it filled (word w at 0x100000 + 4w),
  // ended by a termination record as the loader wants.
  files::testing::RunSrecCat(std::string(VELTO_EXAMPLES_DIR) + "/firmware.srec -generate 0x100800 0x118000 " +
                             "-repeat-data 0x00 0x15 0xA5 0x5A -execution-start-address 0 -o " + image + " -address-length=4");
  auto run = [&](const std::string& board, const std::string& tag) {
    std::string shown;
    for (const char* verb : {"program", "compare"}) {
      const Finished done = Veltorw({"--board", board, verb, image});
      EXPECT_EQ(done.exit, 0) << board << " " << verb << ": " << done.err;
      shown += done.out;
    }
    const std::string back = dir_.Path("back-" + tag + ".srec");
    const Finished read = Veltorw({"--board", board, "read-flash", "--srec", back});
    EXPECT_EQ(read.exit, 0) << board << ": " << read.err;
    return shown + read.out + Text(back);
  };
  const std::string on_emu = run("emu:" + dir_.Path("state.json"), "emu");
  const std::string on_usb = run(kBoard, "usb");
  EXPECT_GT(on_usb.size(), 100000u);
  EXPECT_TRUE(on_emu == on_usb) << "the runs differ";
}

TEST_F(UsbLink, AnUnplugInTheMiddleOfARunEndsItInFailure) {
  Attach();
  const std::string trace = dir_.Path("trace");
  const std::string image = std::string(VELTO_EXAMPLES_DIR) + "/firmware.srec";
  const std::string out = dir_.Path("out");
  const pid_t run = StartChild([&] {
    const Finished done = Veltorw({"--board", kBoard, "--trace", trace, "program", image});
    std::ofstream(out) << done.out << "\n--\n" << done.err;
    return done.exit;
  });
  // Some answers through, then the cable goes.
  for (int i = 0; i < 2000 && Lines(trace) < 40; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(Lines(trace), 40u);
  bed_.Unplug(kAdapter);
  const int exit = ExitCodeOf(run);
  EXPECT_NE(exit, 0) << Text(out);
  EXPECT_EQ(Text(out).find("result 0"), std::string::npos) << Text(out);
  EXPECT_EQ(Veltorw({"boards"}).out, "emu *\n");
  // Back in (at another port, as a replug may be): found and opened again.
  bed_.PlugAdapter(kAdapter + 2, kSerial);
  EXPECT_EQ(OpenDevice("usb"), VELTOUSB_OK) << driver::LastOpenFailure();
  EXPECT_EQ(CloseDevice(), VELTOUSB_OK);
}

// The gadget is the server's adapter with its options: the state file, saved once the USB host
// has gone quiet (it never says it closed) and loaded by the next server, and the faults armed.
TEST_F(UsbLink, TheGadgetKeepsItsStateAndArmsItsFaults) {
  const std::string state = dir_.Path("board.json");
  Attach({"--scale", "0", "--state", state});
  ASSERT_EQ(Veltorw({"--board", kBoard, "set-name", "bench-7"}).exit, 0);
  const std::string saved_name = "\"name\": \"62656E63682D37\"";  // the state file keeps it in hex
  for (int i = 0; i < 500 && Text(state).find(saved_name) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(Text(state).find(saved_name), std::string::npos) << "not saved after the host went quiet: " << Text(state);
  emu_->Signal(SIGTERM);
  ASSERT_EQ(emu_->Wait(), 0) << emu_->Stderr();
  emu_.reset();
  bed_.Unplug(kAdapter);
  // The next server on the same file, with the first answer dropped.
  emu_ = std::make_unique<EmuProcess>(
      std::vector<std::string>{"--usb-gadget", gadget_, "--scale", "0", "--state", state, "--faults", "drop@1"},
      dir_.Path("emu2.err"));
  ASSERT_EQ(emu_->first_line(), "usb gadget " + gadget_) << emu_->Stderr();
  bed_.PlugAdapter(kAdapter + 2, kSerial);
  EXPECT_NE(Veltorw({"--board", kBoard, "version"}).exit, 0) << "the dropped answer";
  const Finished name = Veltorw({"--board", kBoard, "name"});
  EXPECT_EQ(name.exit, 0) << name.err;
  EXPECT_NE(name.out.find("bench-7"), std::string::npos) << name.out;
}

}  // namespace
}  // namespace velto::testing
