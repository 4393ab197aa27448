// Packet scripts: selection rules, stored bytes put unchanged, and every way a script can end.
#include "bus/packet_script.h"

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "tests/bus/bus_fixture.h"

namespace velto::bus::testing {
namespace {

class PacketScript : public BusTest {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() / ("velto_script_" + std::to_string(random()) + "_" +
                                                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  short Play(const Bytes& script) {
    std::filesystem::path path = dir_ / "script.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(script.data()), script.size());
    return PlayPath(path.string());
  }
  short PlayPath(const std::string& path) { return static_cast<short>(BlastPackets(path)); }

  std::filesystem::path dir_;
};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Bytes kWriteWord = Hex("AA 04 00 00 00 04 16 11 05 00 F7 55");   // offset 7 = 0x11: put
const Bytes kReadBlock = Hex("AA 02 00 00 00 02 16 03 4F 55");         // offset 7 = 0x03: skipped
const Bytes kDelay = Hex("AA 88 00 00 00 01 0A 80 55");                // offset 7 = its CRC 0x80: put once

// Selection looks at a fixed offset, not at the payload: in the packet without payload offset 7 is
// the end byte, and its 05 is enough to get the packet put. Tag, CRC and end byte are neither
// checked nor rebuilt, so a packet stored with zeros for the last two goes out with those zeros.
TEST_F(PacketScript, SelectsByTargetCommandAndDelay) {
  struct {
    const char* name;
    Bytes script;
    std::vector<Bytes> puts;
  } cases[] = {
      {"write_word", kWriteWord, {kWriteWord}},
      {"read_block", kReadBlock, {}},
      {"delay", kDelay, {kDelay}},
      {"mixed", Join({kReadBlock, kWriteWord, kDelay, kReadBlock}), {kWriteWord, kDelay}},
      {"tagged_kept", Packet(0x05, 0x1234, {0x17, 0x10, 0}), {Packet(0x05, 0x1234, {0x17, 0x10, 0})}},
      {"bad_crc_and_end_kept", Hex("AA 04 00 00 00 04 16 10 05 00 00 00"), {Hex("AA 04 00 00 00 04 16 10 05 00 00 00")}},
      {"empty_payload_offset7_is_end", Hex("AA 01 00 00 00 00 00 05"), {Hex("AA 01 00 00 00 00 00 05")}},
      {"empty", {}, {}},
  };
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    EXPECT_EQ(Play(c.script), 0) << c.name;
    EXPECT_EQ(driver.Puts(), c.puts) << c.name;
    EXPECT_TRUE(driver.Timeouts().empty()) << c.name;  // nothing is waited for
  }
}

// Two rules apply independently, the delay rule and the one for offset 7. With a one-byte payload,
// offset 7 is the CRC, so a delay whose CRC happens to be 05, 06, 10 or 11 satisfies both and is
// put once for each.
TEST_F(PacketScript, DelayWhoseCrcIsASelectedCommandIsPutTwice) {
  // Find a delay count whose CRC byte is one of the selected target commands.
  for (int units = 0; units < 256; ++units) {
    Bytes delay = Packet(0x88, 0, {static_cast<uint8_t>(units)});
    uint8_t crc = delay[7];
    if (crc != 0x05 && crc != 0x06 && crc != 0x10 && crc != 0x11) continue;
    ScriptedDriver driver(&clock_);
    EXPECT_EQ(Play(delay), 0);
    EXPECT_EQ(driver.Puts(), (std::vector<Bytes>{delay, delay}));
    return;
  }
  FAIL() << "no delay count has such a CRC";
}

TEST_F(PacketScript, FailuresGiveOneHundred) {
  Bytes long_packet = {0xAA, 0x05, 0, 0, 0, 121};
  long_packet.resize(121 + 8, 0x10);
  struct {
    const char* name;
    Bytes script;
    size_t puts;
  } cases[] = {
      {"not_aa", Hex("55 04 00 00 00 04 16 11 05 00 F7 55"), 0},
      {"second_not_aa", Join({kWriteWord, Hex("00")}), 1},
      {"cut_in_head", Join({kWriteWord, Hex("AA 04 00")}), 1},
      {"cut_in_body", Join({kWriteWord, Hex("AA 04 00 00 00 04 16 11 05")}), 1},
      {"longer_than_buffer", long_packet, 0},
  };
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    EXPECT_EQ(Play(c.script), 100) << c.name;
    EXPECT_EQ(driver.Puts().size(), c.puts) << c.name;
    for (const Bytes& put : driver.Puts()) EXPECT_EQ(put, kWriteWord) << c.name;  // no leftover bytes
  }
  EXPECT_EQ(PlayPath((dir_ / "missing.bin").string()), 100);
  EXPECT_EQ(BlastPackets(""), 100);
}

// /dev/null ends at once and would look like a valid empty script if only its bytes counted;
// /dev/zero never ends.
TEST_F(PacketScript, APathThatIsNoScriptOrCannotBeReadIsOneHundred) {
  // A directory and /proc/self/mem open, and every read of them fails: they played as empty
  // scripts with 0. A device is no script either.
  for (const std::string& path : {dir_.string(), std::string("/proc/self/mem"), std::string("/dev/zero"),
                                 std::string("/dev/null")}) {
    ScriptedDriver driver(&clock_);
    EXPECT_EQ(PlayPath(path), 100) << path;
    EXPECT_TRUE(driver.Puts().empty()) << path;
  }
}

TEST_F(PacketScript, AScriptFromAPipeIsPlayedAsFromAFile) {
  // If playback closes its end early, the writer's fwrite then fails instead of the signal ending
  // the test process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Bytes script = Join({kWriteWord, kReadBlock, kDelay});
  // Opening a FIFO blocks until the other end is opened too, so the writer needs its own thread
  // while this one plays. A pipe cannot be sought in, so the script has to be read in order.
  std::thread writer([&] {
    if (std::FILE* f = std::fopen(fifo.c_str(), "wb")) {
      std::fwrite(script.data(), 1, script.size(), f);
      std::fclose(f);
    }
  });
  EXPECT_EQ(PlayPath(fifo), 0);
  writer.join();
  EXPECT_EQ(driver_.Puts(), (std::vector<Bytes>{kWriteWord, kDelay}));
}

TEST_F(PacketScript, ARefusedPutStopsPlayback) {
  // Put index 2 takes only 5 bytes. Puts are counted, not script packets: the skipped read block
  // does not count, so index 2 is the second kWriteWord.
  driver_.AcceptOnPut(2, 5);
  Bytes script = Join({kWriteWord, kDelay, kReadBlock, kWriteWord, kDelay, kWriteWord});
  EXPECT_EQ(Play(script), 100);
  EXPECT_EQ(driver_.Puts().size(), 3u);  // the third selected packet failed; nothing after it
}

TEST_F(PacketScript, LargestPayloadFitsTheBuffer) {
  Bytes packet = {0xAA, 0x05, 0, 0, 0, 120, 0x17, 0x10};
  // 120 + 8 fills 128 bytes exactly. CRC and end byte stay zero, which playback does not mind.
  packet.resize(120 + 8, 0x00);
  EXPECT_EQ(Play(packet), 0);
  EXPECT_EQ(driver_.Puts(), std::vector<Bytes>{packet});
}

}  // namespace
}  // namespace velto::bus::testing
