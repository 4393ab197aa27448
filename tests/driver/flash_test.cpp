// Flash semantics of the emulated chip through the C ABI: programming clears bits only, erase-all
// needs the enable word, a command during busy is refused, the chip's sums are right.
#include "tests/driver/emu_session.h"

#include "emu/adapter_codes.h"
#include "target/target_commands.h"

namespace velto::testing {
namespace {

constexpr uint8_t kChip = 0x17;
constexpr uint16_t kEnable = target::kFlashEraseEnableWord;

// Payload of a word write, low byte first: Word(c, 0x1234) gives 0x17, c, 0x34, 0x12.
Bytes Word(uint8_t command, uint16_t word) {
  return {kChip, command, static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}

// The count is a single byte, so data may hold at most 255 bytes; a full instruction row with its
// row number takes 98.
Bytes Block(uint8_t command, const Bytes& data) {
  Bytes p(data.size() + 3);
  p[0] = kChip;
  p[1] = command;
  p[2] = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), p.begin() + 3);
  return p;
}

// Builds the row number, low byte first, then the same word 32 times at three bytes each, low byte
// first: 2 + 96 = 98 bytes. For 0x155555 in row 5 that is 05 00, then 55 55 15 repeated. Bits 24
// to 31 of the word are dropped.
Bytes RowOf(uint32_t word, int row) {
  Bytes data{static_cast<uint8_t>(row & 0xFF), static_cast<uint8_t>(row >> 8)};
  for (int k = 0; k < 32; ++k) {
    data.push_back(word & 0xFF);
    data.push_back((word >> 8) & 0xFF);
    data.push_back((word >> 16) & 0xFF);
  }
  return data;
}

// The delay request carries its count in one byte, so long waits are split: 6200 units become 24
// requests of 255 and one of 80. Delays have no answer, hence plain Puts.
void Delay(int units) {
  while (units > 0) {
    int chunk = std::min(units, 255);
    Put(Request(link::cmd::kDelay, 0, {static_cast<uint8_t>(chunk)}));
    units -= chunk;
  }
}

class EmulatedFlash : public EmuSession {
 protected:
  // The delay is part of the operation: without it the next command would find the chip busy and
  // be refused. The Put's answer is not awaited, so a refusal would stay queued for the next
  // Receive or Silent.
  void EraseInstr() {
    Put(Request(link::cmd::kSmbWriteWord, 0, Word(target::EraseInstrFlash, kEnable)));
    Delay(6200);
  }
  // The row number travels in the data, so no row has to be selected first.
  void Program(int row, uint32_t word) {
    Put(Request(link::cmd::kSmbWriteBlock, 0, Block(target::ProgramInstrRow, RowOf(word, row))));
    Delay(20);
  }
  // Reading takes two steps: SelectInstrRow stores the row and word offset 0 without an answer,
  // then the block read fetches what was selected. The second argument chooses between the row's
  // words and its sum.
  std::optional<Answer> ReadRow(int row, uint8_t what = target::ReadInstrRow) {
    Put(Request(link::cmd::kSmbWriteBlock, 0,
                Block(target::SelectInstrRow, {static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8), 0})));
    return Exchange(link::cmd::kSmbReadBlock, 0, {kChip, what});
  }
  // Payload bytes 0 and 1 are the echo and the count, so the first word lies in bytes 2 to 4, low
  // byte first.
  uint32_t FirstWord(const Answer& a) { return a.payload[2] | (a.payload[3] << 8) | (a.payload[4] << 16); }
};

TEST_F(EmulatedFlash, ProgrammingClearsBitsOnlyUntilTheNextErase) {
  EraseInstr();
  Program(5, 0x155555);
  // The two patterns share no set bit and together cover all 22, so the row reads 0 only if both
  // programs took effect.
  Program(5, 0x2AAAAA);  // no erase in between: the two patterns AND together
  std::optional<Answer> row = ReadRow(5);
  ASSERT_TRUE(row);
  ASSERT_EQ(row->payload.size(), 99u);  // echo, count, 96 bytes, status
  EXPECT_EQ(row->payload[1], 96);
  EXPECT_EQ(FirstWord(*row), 0x000000u);
  EXPECT_EQ(row->payload.back(), 0);
  EraseInstr();
  row = ReadRow(5);
  ASSERT_TRUE(row);
  EXPECT_EQ(FirstWord(*row), 0x3FFFFFu);
  EXPECT_TRUE(Silent());
}

// The marks are put straight into the chip's memory and differ from the erased values 0x3FFFFF and
// 0xFF, so an erase that ran in spite of the refusal would show in the final checks.
TEST_F(EmulatedFlash, EraseAllIsRefusedWithoutTheEnableWord) {
  board().chip().instr_flash()[40] = 0x123456;
  board().chip().data_flash()[3] = 0x42;
  for (uint8_t command : {uint8_t(target::EraseInstrFlash), uint8_t(target::EraseDataFlash)}) {
    SCOPED_TRACE(int(command));
    // An accepted erase is silent; Exchange gets an answer here only because the command is
    // refused.
    std::optional<Answer> refused = Exchange(link::cmd::kSmbWriteWord, 0x77, Word(command, 0x1234));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, 'F');
    EXPECT_EQ(refused->tag, 0x77);
    EXPECT_EQ(refused->payload[1], emu::code::kNotAcknowledged);
  }
  EXPECT_EQ(board().chip().instr_flash()[40], 0x123456u);
  EXPECT_EQ(board().chip().data_flash()[3], 0x42);
}

// Busy times are a little shorter than the delays the control sends; a missing delay is refused.
TEST_F(EmulatedFlash, ACommandWhileTheChipIsBusyIsNotAcknowledged) {
  struct Case {
    const char* what;
    Bytes command;
    uint8_t command_byte;
    int delay_units;
  };
  // Row erase takes a row number, the byte address divided by 32, so 0x4000 becomes 0x200.
  const Case cases[] = {
      {"mass erase", Word(target::EraseInstrFlash, kEnable), link::cmd::kSmbWriteWord, 6200},
      {"data-flash erase", Word(target::EraseDataFlash, kEnable), link::cmd::kSmbWriteWord, 6200},
      {"row erase", Word(target::EraseDataFlashRow, 0x4000 / 32), link::cmd::kSmbWriteWord, 200},
      {"row program", Block(target::ProgramInstrRow, RowOf(0x111111, 3)), link::cmd::kSmbWriteBlock, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(Request(c.command_byte, 0, c.command));
    // Sent with no delay after the command, so it meets the chip still at work. The tags 0x2A and
    // 0x2B keep the early and the late read apart.
    std::optional<Answer> busy = Exchange(link::cmd::kSmbReadWord, 0x2A, {kChip, target::ReadDeviceType});
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->kind, 'F');
    EXPECT_EQ(busy->tag, 0x2A);
    EXPECT_EQ(busy->payload[1], emu::code::kTargetBusy);
    // The same command followed by the control's delay is acknowledged.
    Delay(c.delay_units);
    // The delay just before lets the first run finish; otherwise this repeat would itself be
    // refused as busy.
    Put(Request(c.command_byte, 0, c.command));
    Delay(c.delay_units);
    std::optional<Answer> ready = Exchange(link::cmd::kSmbReadWord, 0x2B, {kChip, target::ReadDeviceType});
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->kind, 'A');
    EXPECT_TRUE(Silent());
  }
}

TEST_F(EmulatedFlash, RowSumIsTheSumOfTheLow22BitsOfTheRowsWords) {
  auto& flash = board().chip().instr_flash();
  uint32_t expected = 0;
  for (int k = 0; k < 32; ++k) {
    // The largest word is 0x300000 + 31 * 0x1111 = 0x32110F, which fits 22 bits, so the plain sum
    // equals the sum of the low 22 bits. It comes to 0x62110F0, more than three bytes, so the
    // fourth answer byte is tested as well.
    flash[7 * 32 + k] = static_cast<uint32_t>(0x300000 + k * 0x1111);
    expected += flash[7 * 32 + k];
  }
  std::optional<Answer> sum = ReadRow(7, target::ReadInstrRowSum);
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->payload[1], 4);
  // The top byte is widened to unsigned before the shift by 24, since a set bit 7 would otherwise
  // land in the sign bit of an int.
  EXPECT_EQ(sum->payload[2] | (sum->payload[3] << 8) | (sum->payload[4] << 16) | (uint32_t(sum->payload[5]) << 24), expected);
}

TEST_F(EmulatedFlash, DataFlashSumLeavesOutTheReservedTailOfTheGeometry) {
  struct Case {
    uint16_t device_type;
    int size;
    int reserved;
  };
  for (const Case& c : {Case{0x0104, 512, 8}, Case{0x0201, 1024, 32}, Case{0x0202, 2048, 32}, Case{0x0300, 2048, 64}}) {
    SCOPED_TRACE(c.device_type);
    board().chip().set_device_type(c.device_type);
    // Taken after the device type is set, because the type decides the size of the data flash.
    auto& df = board().chip().data_flash();
    ASSERT_EQ(static_cast<int>(df.size()), c.size);
    // The pattern leaves nonzero bytes in the reserved tail, so counting them would change the
    // sum: for the 512-byte type the last 8 bytes add up to 1940.
    for (int i = 0; i < c.size; ++i) df[i] = static_cast<uint8_t>(i * 3);
    uint32_t expected = 0;
    for (int i = 0; i < c.size - c.reserved; ++i) expected += df[i];
    std::optional<Answer> sum = Exchange(link::cmd::kSmbReadWord, 0, {kChip, target::ReadDataFlashSum});
    ASSERT_TRUE(sum);
    // The answer is one word, so only the low 16 bits of the sum can be compared.
    EXPECT_EQ(sum->payload[1] | (sum->payload[2] << 8), expected & 0xFFFF);
  }
}

TEST_F(EmulatedFlash, DataFlashRowsAreAddressedByTheRowNumbersLowByte) {
  board().chip().set_device_type(0x0104);  // data flash at 0xB000: row 0x580, low byte 0x80
  Put(Request(link::cmd::kSmbWriteWord, 0, Word(target::EraseDataFlash, kEnable)));
  Delay(6200);
  // Row 0x81 is the second row: 0xB020 / 32 = 0x581, at offset 32 of the array. Programming takes
  // only the low byte of the row number, SetDataFlashAddr takes a byte address, and
  // EraseDataFlashRow takes the full row number.
  Bytes row{0x81};
  for (int i = 0; i < 32; ++i) row.push_back(static_cast<uint8_t>(i));
  Put(Request(link::cmd::kSmbWriteBlock, 0, Block(target::ProgramDataFlashRow, row)));
  Delay(20);
  Put(Request(link::cmd::kSmbWriteWord, 0, Word(target::SetDataFlashAddr, 0xB020)));
  std::optional<Answer> back = Exchange(link::cmd::kSmbReadBlock, 0x1001, {kChip, target::ReadDataFlashRow});
  ASSERT_TRUE(back);
  ASSERT_EQ(back->payload.size(), 35u);  // echo, count, 32 bytes, status
  EXPECT_EQ(back->payload[2], 0);
  EXPECT_EQ(back->payload[33], 31);
  EXPECT_EQ(back->payload[34], 0);
  // A row erase spares the other rows.
  Put(Request(link::cmd::kSmbWriteWord, 0, Word(target::EraseDataFlashRow, 0xB020 / 32)));
  Delay(200);
  // This byte read back as 0 above, so 0xFF shows that the row erase took place.
  EXPECT_EQ(board().chip().data_flash()[32], 0xFF);
}

TEST_F(EmulatedFlash, OutOfRangeRowsAndAddressesAreNotAcknowledged) {
  struct Case {
    const char* what;
    uint8_t request;
    Bytes payload;
  };
  // The bytes 0x00 0x03 are row 0x300 = 768, low byte first. The short row brings 5 data bytes
  // instead of 98, and data-flash row 0x100 means address 0x2000.
  const Case cases[] = {
      {"select row 768", link::cmd::kSmbWriteBlock, Block(target::SelectInstrRow, {0x00, 0x03, 0})},
      {"program row 768", link::cmd::kSmbWriteBlock, Block(target::ProgramInstrRow, RowOf(0, 768))},
      {"program a short row", link::cmd::kSmbWriteBlock, Block(target::ProgramInstrRow, {0, 0, 1, 2, 3})},
      {"erase a row outside the data flash", link::cmd::kSmbWriteWord, Word(target::EraseDataFlashRow, 0x100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Answer> a = Exchange(c.request, 0, c.payload);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, 'F');
    EXPECT_EQ(a->payload[1], emu::code::kNotAcknowledged);
  }
  Put(Request(link::cmd::kSmbWriteWord, 0, Word(target::SetDataFlashAddr, 0x3FF0)));
  // The first answer to arrive is checked, so the test passes whether the address write or the
  // read is the one refused.
  std::optional<Answer> a = Exchange(link::cmd::kSmbReadBlock, 0, {kChip, target::ReadDataFlashRow});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind, 'F');
}

// The third select byte is a word offset: from 16, the remaining 16 words of three bytes make 48.
// The first of them, word 16 of row 0, holds the version word.
TEST_F(EmulatedFlash, ReadInstrWordReadsFromTheSelectedOffsetToTheRowsEnd) {
  Put(Request(link::cmd::kSmbWriteBlock, 0, Block(target::SelectInstrRow, {0, 0, 16})));
  std::optional<Answer> a = Exchange(link::cmd::kSmbReadBlock, 0, {kChip, target::ReadInstrWord});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->payload[1], 48);  // words 16..31
  EXPECT_EQ(FirstWord(*a), emu::kDefaultVersionWord);
}

}  // namespace
}  // namespace velto::testing
