// The C ABI's own behaviour: open/close results, board lists, time-outs, trace, faults by name.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/driver/emu_session.h"

#include "driver/board_name.h"
#include "driver/install.h"
#include "driver/trace.h"
#include "emu/board_state.h"
#include "emu/server.h"
#include "platform/clock.h"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

// The folder name joins the running test's name and the process id, so test programs running side
// by side do not share files. A second call in the same test returns the same folder. Nothing
// removes it automatically: each caller ends with remove_all.
fs::path TempDir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::temp_directory_path() / ("veltousb-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// Reads the whole file through its stream buffer. A file that cannot be opened gives an empty
// string, so a missing trace shows up as a text mismatch.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The order matters: the failed opens come first, so the "not open" result of CloseDevice also
// proves that none of them left a board behind.
TEST(DriverOpenClose, ResultsTellTheCasesApart) {
  EXPECT_EQ(::OpenDevice("bogus"), VELTOUSB_UNKNOWN_BOARD);
  EXPECT_EQ(::OpenDevice("emu?scale=fast"), VELTOUSB_UNKNOWN_BOARD);
  EXPECT_EQ(::OpenDevice("emu?faults=explode"), VELTOUSB_UNKNOWN_BOARD);
  EXPECT_EQ(::OpenDevice("tcp:127.0.0.1"), VELTOUSB_UNKNOWN_BOARD);
  // The name is well formed and only the device is missing, so the result is a failed connection
  // and not an unknown board.
  EXPECT_EQ(::OpenDevice("serial:/nonexistent/tty"), VELTOUSB_CANNOT_CONNECT);
  EXPECT_EQ(::CloseDevice(), VELTOUSB_NOT_OPEN);
  ASSERT_EQ(::OpenDevice(nullptr), VELTOUSB_OK);  // the default board
  EXPECT_EQ(::OpenDevice("emu"), VELTOUSB_ALREADY_OPEN);
  // The board pointer exists only between open and close. Code that reopens must fetch it again,
  // as the state file test does.
  EXPECT_NE(driver::OpenEmulatedBoard(), nullptr);
  EXPECT_EQ(::CloseDevice(), VELTOUSB_OK);
  EXPECT_EQ(driver::OpenEmulatedBoard(), nullptr);
  uint8_t byte = 0;
  // With no board open, a put reports 0 bytes taken, but a get reports -1, because 0 from a get
  // means that nothing arrived in time.
  EXPECT_EQ(::PutPacket(0, 1, &byte), 0);
  EXPECT_EQ(::GetPacket(0, 1, &byte), -1);
}

// A TCP board name is checked before anything connects, and takes the address as the server
// prints it ("listening on [::1]:PORT").
TEST(DriverOpenClose, TcpNamesNeedAPortOf16BitsAndTakeBracketedHosts) {
  // 65536 is one past the largest 16-bit port, and port 0 is refused too. The others have a sign,
  // a word or nothing as the port, an empty host, or brackets with no port after them.
  for (const char* bad : {"tcp:127.0.0.1:99999", "tcp:127.0.0.1:65536", "tcp:127.0.0.1:0", "tcp:127.0.0.1:-1",
                          "tcp:127.0.0.1:+5", "tcp:127.0.0.1:http", "tcp::5140", "tcp:[]:5140", "tcp:[::1]",
                          "tcp:127.0.0.1:"}) {
    EXPECT_EQ(::OpenDevice(bad), VELTOUSB_UNKNOWN_BOARD) << bad;
  }
  driver::BoardName board;
  ASSERT_TRUE(driver::ParseBoardName("tcp:[::1]:5140", board));
  // The brackets only separate the host's own colons from the port's colon, so they are stripped.
  // The port stays text.
  EXPECT_EQ(board.host, "::1");
  EXPECT_EQ(board.port, "5140");

  emu::Board served;
  emu::Server server(served, {.scale = 0});
  // Port 0 lets the system pick a free port, which tcp_port() reports. The skip has to come before
  // the thread starts, since leaving the test with a joinable std::thread would end the program.
  if (!server.ListenTcp("::1", 0, nullptr)) GTEST_SKIP() << "no IPv6 loopback here";
  std::atomic<bool> stop{false};
  std::thread serving([&] { server.Run(stop); });
  const std::string name = "tcp:[::1]:" + std::to_string(server.tcp_port());
  // EXPECT and not ASSERT: an early return here would skip the stop and join below. The thread
  // uses server and stop by reference, so it must finish before they are destroyed.
  EXPECT_EQ(::OpenDevice(name.c_str()), VELTOUSB_OK) << name;
  EXPECT_EQ(::CloseDevice(), VELTOUSB_OK);
  stop = true;
  serving.join();
}

TEST(DriverOpenClose, ARefusedConnectionIsCannotConnect) {
  int port = 0;
  {
    // The server lives only in this block. It claims a port the system knows to be free, and
    // leaving the block gives that port up again.
    emu::Board board;
    emu::Server server(board, {});
    ASSERT_TRUE(server.ListenTcp("127.0.0.1", 0, nullptr));
    port = server.tcp_port();
  }  // nobody listens there any more
  std::string name = "tcp:127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(::OpenDevice(name.c_str()), VELTOUSB_CANNOT_CONNECT);
}

TEST(DriverOpenClose, StateFileIsLoadedAtOpenAndSavedAtClose) {
  fs::path dir = TempDir();
  std::string path = (dir / "board.json").string();
  std::string name = "emu:" + path + "?scale=0";
  ASSERT_EQ(::OpenDevice(name.c_str()), VELTOUSB_OK);  // no file yet: a fresh board
  emu::Board* board = driver::OpenEmulatedBoard();
  board->chip().set_device_type(0x0104);
  board->chip().instr_flash()[100] = 0x012345;
  // A packet is 8 bytes of framing plus its payload, so this 3-byte payload makes 11. The name
  // travels as a length byte followed by its characters.
  ASSERT_EQ(Put(Request(link::cmd::kName, 0, {2, 'O', 'K'})), 11);
  ASSERT_EQ(::CloseDevice(), VELTOUSB_OK);
  ASSERT_TRUE(fs::exists(path));

  ASSERT_EQ(::OpenDevice(name.c_str()), VELTOUSB_OK);
  board = driver::OpenEmulatedBoard();
  EXPECT_EQ(board->chip().device_type(), 0x0104);
  EXPECT_EQ(board->chip().instr_flash()[100], 0x012345u);
  std::optional<Answer> name_answer = Exchange(link::cmd::kName, 0, {0});
  ASSERT_TRUE(name_answer);
  EXPECT_EQ(ToHex(name_answer->payload), "02 4F 4B");
  ::CloseDevice();

  // The temporary stream is closed at the end of this statement, so the broken text is on disk
  // before the next open. Unlike a missing file, which gives a fresh board, an unreadable one
  // makes the open fail.
  std::ofstream(path) << "{ not json";
  EXPECT_EQ(::OpenDevice(name.c_str()), VELTOUSB_BAD_STATE_FILE);
  fs::remove_all(dir);
}

// The board-list names of a GetAllBoards buffer.
std::vector<std::string> AllBoardNames() {
  // The buffer starts with a 16-bit count, low byte first, followed by the names, each ended by a
  // zero byte. With "emu" at offset 2, the next name starts at 2 + 3 + 1 = 6. A failed call
  // returns an empty vector.
  unsigned char buffer[8192];
  int size = sizeof buffer;
  std::vector<std::string> names;
  if (::GetAllBoards(100, buffer, &size) == 0) return names;
  for (size_t at = 2, i = 0; i < static_cast<size_t>(buffer[0] | buffer[1] << 8); ++i) {
    names.emplace_back(reinterpret_cast<char*>(buffer + at));
    at += names.back().size() + 1;
  }
  return names;
}

TEST(DriverBoardLists, ListTheSerialAdaptersPluggedInAfterTheConfiguredBoards) {
  // ttyUSB0 has a stable by-id name (listed by that name only); ttyACM1 has none; ttyS0 is no adapter.
  const fs::path dev = TempDir();
  fs::create_directories(dev / "serial" / "by-id");
  // Ordinary files stand in for device nodes, so the test needs no hardware.
  for (const char* tty : {"ttyUSB0", "ttyACM1", "ttyS0"}) std::ofstream(dev / tty).put('\n');
  // A relative link target is resolved from the link's own folder, so ../../ttyUSB0 leads from
  // serial/by-id back to the file in dev.
  fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / "usb-QD5140-if00");
  const std::string by_id = "serial:" + (dev / "serial" / "by-id" / "usb-QD5140-if00").string();
  const std::string acm = "serial:" + (dev / "ttyACM1").string();
  struct Case {
    std::string boards;  // VELTO_BOARDS
    std::vector<std::string> listed;
  };
  // In each list "emu" comes first, then the configured boards in their given order, then the
  // adapters not yet named.
  const Case cases[] = {
      {"", {"emu", by_id, acm}},
      {"tcp:h:1", {"emu", "tcp:h:1", by_id, acm}},
      {acm + ",tcp:h:1", {"emu", acm, "tcp:h:1", by_id}},  // a configured adapter keeps its place, once
  };
  ::setenv("VELTO_DEV_DIR", dev.c_str(), 1);
  // The lists follow each change of the variable, so the environment is read again on every call
  // and not kept from the first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boards);
    ::setenv("VELTO_BOARDS", c.boards.c_str(), 1);
    EXPECT_EQ(AllBoardNames(), c.listed);
  }
  ::setenv("VELTO_BOARDS", "tcp:h:1", 1);
  ::setenv("VELTO_DEV_DIR", (dev / "none").c_str(), 1);  // a folder that cannot be read lists none
  EXPECT_EQ(AllBoardNames(), (std::vector<std::string>{"emu", "tcp:h:1"}));
  ::unsetenv("VELTO_DEV_DIR");
  ::unsetenv("VELTO_BOARDS");
  fs::remove_all(dev);
}

TEST(DriverBoardLists, ListEmuAndTheConfiguredBoardsInTheLibraryLayout) {
  // This subfolder is never created, only named. Its parent does exist, which is why the cleanup
  // at the end removes parent_path().
  const fs::path none = TempDir() / "none";  // no serial adapters in the lists
  ::setenv("VELTO_DEV_DIR", none.c_str(), 1);
  ::setenv("VELTO_BOARDS", "tcp:127.0.0.1:5140,serial:/dev/ttyUSB0,emu", 1);
  unsigned char buffer[8192];
  int size = sizeof buffer;
  // Four boards are not expected although three are configured beside the built-in "emu": naming
  // it again adds no second entry, so the count is 3.
  ASSERT_NE(::GetAllBoards(16, buffer, &size), 0);
  EXPECT_EQ(buffer[0] | (buffer[1] << 8), 3);
  std::string names(reinterpret_cast<char*>(buffer + 2), static_cast<size_t>(size - 2));
  // The explicit length keeps the embedded zero bytes: 4 for "emu", 19 and 20 for the other two
  // names with their ends, and 1 that closes the list, 44 in all.
  EXPECT_EQ(names, std::string("emu\0tcp:127.0.0.1:5140\0serial:/dev/ttyUSB0\0\0", 44));

  // The size goes in as the buffer's capacity and comes out as the bytes used, so it must be set
  // again before each call.
  size = sizeof buffer;
  ASSERT_NE(::GetAllBoards(1, buffer, &size), 0);  // at most the number asked for
  EXPECT_EQ(buffer[0], 1);

  ASSERT_EQ(::OpenDevice("emu"), VELTOUSB_OK);
  size = sizeof buffer;
  ASSERT_NE(::GetFreeBoards(16, buffer, &size), 0);  // the open board is not free
  EXPECT_EQ(buffer[0], 2);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer + 2), "tcp:127.0.0.1:5140");
  ::CloseDevice();

  size = 2;  // no room even for the list's end
  EXPECT_EQ(::GetAllBoards(16, buffer, &size), 0);
  ::unsetenv("VELTO_BOARDS");
  ::unsetenv("VELTO_DEV_DIR");
  fs::remove_all(none.parent_path());
}

// Each test starts with an emulated board already open at scale 0, and the base fixture closes it
// afterwards.
class DriverReads : public EmuSession {};

TEST_F(DriverReads, ANegativeTimeOutActsAsOneMillisecond) {
  // The clock is declared before its guard, so the guard is destroyed first, while the clock still
  // exists.
  platform::VirtualClock clock;
  platform::ScopedClock use(clock);
  driver::InstallAsDefault();
  uint8_t byte = 0;
  ::SetTimeout(0, -40);
  uint32_t before = clock.TickMs();
  EXPECT_EQ(::GetPacket(0, 1, &byte), 0);
  // The bound of 2 leaves one tick of slack over the single millisecond. Time is measured on the
  // virtual clock, so a slow machine cannot fail the test.
  EXPECT_LE(clock.TickMs() - before, 2u);
}

TEST_F(DriverReads, OnlyChannelZeroExists) {
  uint8_t byte = 0;
  // The fixture's board is open, so these failures come from the channel number alone. A put
  // signals it with 0, the other two calls with -1.
  EXPECT_EQ(::PutPacket(1, 1, &byte), 0);
  EXPECT_EQ(::GetPacket(1, 1, &byte), -1);
  EXPECT_EQ(::SetTimeout(2, 5), -1);
}

TEST_F(DriverReads, FlushReceiveDropsWaitingAnswers) {
  Put(Request(link::cmd::kVersion, 0, {}));
  ::FlushReceiveBuffer(0, 0);
  // Without the flush, the first byte of the version answer would still be waiting and Silent()
  // would read it.
  EXPECT_TRUE(Silent());
}

TEST_F(DriverReads, ReturnsWhatArrivedWhenTheTimeOutPasses) {
  Put(Request(link::cmd::kVersion, 0, {}));  // 11 bytes waiting
  uint8_t buffer[64];
  ::SetTimeout(0, 5);
  // Asking for more than has arrived is no error: the call returns the partial count, here 8 bytes
  // of framing plus 3 of payload.
  EXPECT_EQ(::GetPacket(0, 64, buffer), 11);
}

TEST(DriverTrace, WritesOneLinePerPutAndPerReceivedPacket) {
  fs::path dir = TempDir();
  fs::path path = dir / "trace.txt";
  ASSERT_TRUE(driver::SetTraceFile(path.string()));
  ASSERT_EQ(::OpenDevice("emu?scale=0&faults=noise:0013@1"), VELTOUSB_OK);
  Put(Request(link::cmd::kVersion, 0, {}));
  uint8_t buffer[64];
  ::SetTimeout(0, 0);
  // The 2 noise bytes come ahead of the 11-byte answer, and one read collects both.
  EXPECT_EQ(::GetPacket(0, 64, buffer), 13);
  ::CloseDevice();
  driver::SetTraceFile("");
  // That single read produced two "got" lines: the trace follows the pieces as they were received,
  // not the caller's reads.
  EXPECT_EQ(ReadText(path),
            "put AA 80 00 00 00 00 97 55\n"
            "got 00 13\n"
            "got " + ToHex(Packet(0xC0, 0, {3, 0, 7})) + "\n");
  fs::remove_all(dir);
}

// Faults armed through the board name, one per case, each against a version request.
TEST(DriverFaults, FaultsArmedByNameShapeTheAnswers) {
  struct Case {
    const char* faults;
    const char* expect;  // what the receive path holds after one version request
  };
  // Each expectation is only the start of what arrives. The "error" and "m" answers carry the
  // command 80 and then the code, while "c3" carries the code first: 85 80.
  const Case cases[] = {
      {"drop@1", ""},
      {"corrupt@1", "AA C0 00 00 00 03 03 00 07 " /* CRC inverted */},
      {"noise:0013@1", "00 13 AA C0"},
      {"error:0x93@1", "AA 46 00 00 00 03 80 93 00"},
      {"m:0x85@1", "AA 4D 00 00 00 03 80 85 00"},
      {"c3:0x85@1", "AA C3 00 00 00 03 85 80 00"},
      {"drop@tag=0", ""},
      {"stall@pkt=1", "AA C0"},   // the first packet is still carried out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    std::string name = std::string("emu?scale=0&faults=") + c.faults;
    ASSERT_EQ(::OpenDevice(name.c_str()), VELTOUSB_OK);
    Put(Request(link::cmd::kVersion, 0, {}));
    uint8_t buffer[64] = {};
    ::SetTimeout(0, 0);
    int got = ::GetPacket(0, 64, buffer);
    // A failed read returns -1, and the clamp to 0 keeps the range from ending before it starts.
    std::string hex = ToHex(Bytes(buffer, buffer + std::max(got, 0)));
    EXPECT_EQ(hex.substr(0, std::string(c.expect).size()), c.expect);
    // An empty prefix matches whatever arrived, so for this case the byte count is what shows that
    // nothing came.
    if (std::string(c.faults) == "drop@1") {
      EXPECT_EQ(got, 0);
    }
    ::CloseDevice();
  }
}

TEST(DriverFaults, StallAndDisconnect) {
  ASSERT_EQ(::OpenDevice("emu?scale=0&faults=stall@pkt=1"), VELTOUSB_OK);
  Put(Request(link::cmd::kVersion, 0, {}));
  // Reading the first answer here empties the receive path, so the exchange that follows cannot
  // mistake it for its own.
  ASSERT_TRUE(Receive());
  ASSERT_TRUE(Exchange(link::cmd::kVersion, 0, {}, 0) == std::nullopt);  // swallowed
  ::CloseDevice();

  ASSERT_EQ(::OpenDevice("emu?scale=0&faults=disconnect@put=2"), VELTOUSB_OK);
  ASSERT_TRUE(Exchange(link::cmd::kVersion, 0, {}));
  Bytes version = Request(link::cmd::kVersion, 0, {});
  // The first put belonged to the exchange above, so this is the second and it takes nothing. The
  // read then gives -1, a lost board, and not the 0 of a time-out.
  EXPECT_EQ(Put(version), 0);
  uint8_t byte = 0;
  EXPECT_EQ(::GetPacket(0, 1, &byte), -1);
  ::CloseDevice();
}

TEST(DriverFaults, APartialPutTakesOnlyPartOfThePacket) {
  ASSERT_EQ(::OpenDevice("emu?scale=0&faults=partial:3@put=1"), VELTOUSB_OK);
  Bytes version = Request(link::cmd::kVersion, 0, {});
  // Only 3 of the request's 8 bytes are taken. Callers notice by comparing the result with the
  // packet size, as Exchange does.
  EXPECT_EQ(Put(version), 3);
  ::CloseDevice();
}

TEST(DriverFaults, ADelayedAnswerFallsDueOnTheProgramsClock) {
  platform::VirtualClock clock;
  platform::ScopedClock use(clock);
  driver::InstallAsDefault();
  ASSERT_EQ(::OpenDevice("emu?scale=0&faults=delay:300@1"), VELTOUSB_OK);
  Put(Request(link::cmd::kVersion, 5, {}));
  EXPECT_TRUE(Silent());
  // The answer falls due at 300 ms. This wait ends at about 250 with nothing, and the next one
  // reaches the due time some 50 ms into its 100.
  std::optional<Answer> late = Receive(250);
  EXPECT_FALSE(late);
  late = Receive(100);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->tag, 5);
  ::CloseDevice();
}

TEST(DriverFaults, FaultsFromTheEnvironmentApplyToEveryEmulatedBoard) {
  ::setenv("VELTO_EMU_FAULTS", "drop@1", 1);
  ASSERT_EQ(::OpenDevice("emu?scale=0"), VELTOUSB_OK);
  // The name itself asks for no faults, so the loss comes from the variable. It hits the first
  // answer only, and the second exchange succeeds. A time-out of 0 is enough because answers at
  // scale 0 are ready at once.
  EXPECT_FALSE(Exchange(link::cmd::kVersion, 0, {}, 0));
  EXPECT_TRUE(Exchange(link::cmd::kVersion, 0, {}, 0));
  ::CloseDevice();
  ::unsetenv("VELTO_EMU_FAULTS");
}

}  // namespace
}  // namespace velto::testing
