// The modelled time: delay units, SMBus bit time and USB reports, independent of the scale.
#include "tests/driver/emu_session.h"

#include "emu/timing.h"

namespace velto::testing {
namespace {

TEST(EmulatedTiming, A255UnitDelayTakes25AndAHalfMillisecondsOfAdapterTimeAtScale1) {
  ASSERT_EQ(::OpenDevice("emu?scale=1"), VELTOUSB_OK);
  emu::Board* board = driver::OpenEmulatedBoard();
  emu::EmulatedPort* port = driver::OpenEmulatedPort();
  ASSERT_TRUE(board && port);
  emu::Micros before = 0;
  {
    std::lock_guard<std::mutex> lock(board->mutex());
    before = board->adapter_time();
  }
  Bytes delay = Request(link::cmd::kDelay, 0, {0xFF});
  ASSERT_EQ(Put(delay), 9);
  port->WaitIdle();
  {
    std::lock_guard<std::mutex> lock(board->mutex());
    EXPECT_EQ(board->adapter_time() - before, 25500u);
    EXPECT_GE(board->link_time(), emu::kUsbReportUs);  // the packet's own report
  }
  ::CloseDevice();
}

TEST(EmulatedTiming, ScaleZeroModelsTheSameTime) {
  ASSERT_EQ(::OpenDevice("emu?scale=0"), VELTOUSB_OK);
  emu::Board* board = driver::OpenEmulatedBoard();
  Put(Request(link::cmd::kDelay, 0, {0xFF}));
  EXPECT_EQ(board->adapter_time(), 25500u);
  // A read word: address, command, address, two data bytes at 100 kHz, plus the USB reports of
  // request and answer.
  emu::Micros adapter = board->adapter_time();
  emu::Micros link = board->link_time();
  ASSERT_TRUE(Exchange(link::cmd::kSmbReadWord, 0, {0x16, 0x09}));
  EXPECT_EQ(board->adapter_time() - adapter, emu::SmbTransferUs(5));
  EXPECT_EQ(board->link_time() - link, 2 * emu::kUsbReportUs);
  EXPECT_EQ(board->busy_time(), board->adapter_time() + board->link_time());
  ::CloseDevice();
}

}  // namespace
}  // namespace velto::testing
