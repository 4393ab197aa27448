// veltorw::Control: each method one call of the host function that does its work, with the
// arguments the control's method of that name would hand it (host_call.h), its values returned.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>

#include "api/src/host_call.h"
#include "bus/bus.h"
#include "control/control.h"
#include "flash/flash_methods.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "platform/version.h"
#include "target/target_config.h"
#include "veltorw/veltorw.hpp"

namespace veltorw {
namespace {

using velto::api::AsLong;
using velto::api::AsShort;
using velto::api::HostArray;
using velto::api::HostCall;
using velto::api::Padded;
using velto::bus::VectorOut;
namespace bus = velto::bus;
namespace rc = velto::link::rc;

// I2CReadWrite, WriteOneWire and ReadOneWire cast these public enums straight to a short, with no
// translation table, so the numbers must equal the bus's own. A mismatch in a value listed here
// stops the build instead of sending another operation to the adapter.
static_assert(static_cast<int>(I2COperation::kWireControl) == velto::bus::vb_I2C_EE_WIRE_CONTROL);
static_assert(static_cast<int>(I2COperation::kReadByte) == velto::bus::vb_I2C_EE_RD_BYTE);
static_assert(static_cast<int>(OneWireType::kHDQ8WriteAssert) == velto::bus::vb_HDQ8_WR_ASSERT);
static_assert(static_cast<int>(OneWireType::kSDQ) == velto::bus::vb_SDQ);
static_assert(static_cast<int>(OneWireType::kHi) == velto::bus::vb_Hi);

Result AsResult(int code) { return static_cast<Result>(code); }
short Bits(uint16_t value) { return static_cast<short>(value); }  // a 16-bit value as the control's short

// A reply whose value is a short, as an unsigned value.
template <typename T>
Reply<T> ShortReply(int code, short value) {
  return {AsResult(code), static_cast<T>(static_cast<uint16_t>(value))};
}

// A block read: the bytes the output holds, as many as the count says.
Reply<std::vector<uint8_t>> BlockReply(int code, std::vector<uint8_t> bytes, short count) {
  const auto n = static_cast<size_t>(static_cast<uint16_t>(count));
  if (bytes.size() > n) bytes.resize(n);
  return {AsResult(code), std::move(bytes)};
}

// A block write whose length the block gives: a length no short holds is refused.
template <typename Write>
Result BlockWrite(std::span<const uint8_t> data, Write write) {
  const std::optional<short> length = AsShort(data.size());
  const std::vector<uint8_t> block = Padded(data);
  return AsResult(HostCall([&] { return length ? write(block, *length) : rc::kBadArgument; }));
}

// A read-back size rounded up to whole rows (32 bytes, 32 words); a size no row count can name is
// passed on as it is, for the control's refusal.
size_t CoveringRows(uint32_t count) {
  constexpr uint64_t kRow = 32;
  const uint64_t rounded = (count + kRow - 1) / kRow * kRow;
  return rounded > std::numeric_limits<int32_t>::max() ? count : static_cast<size_t>(rounded);
}

// The board list of GetFreeBoards and GetAllBoards: names each followed by a comma.
std::vector<std::string> BoardList(void (*list)(int32_t, int32_t&, std::string&), int32_t max) {
  int32_t count = 0;
  std::string text;
  HostCall([&] {
    list(max, count, text);
    return rc::kOk;
  });
  std::vector<std::string> names;
  std::string_view rest = text;
  for (size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1)) {
    names.emplace_back(rest.substr(0, comma));
  }
  return names;
}

}  // namespace

std::string Version() { return VELTO_VERSION_DOTTED; }

// The constructor joins once and the destructor leaves once. Copying is deleted because a copied
// object would leave without having joined, and the board could then close under a Control still
// in use.
Control::Control() { velto::api::JoinConnection(); }
Control::~Control() { velto::api::LeaveConnection(); }

OpenResult Control::OpenDevice(const std::string& name) {
  return static_cast<OpenResult>(HostCall([&] { return bus::OpenDevice(name); }));
}

OpenResult Control::CloseDevice() { return static_cast<OpenResult>(HostCall([] { return bus::CloseDevice(); })); }

std::vector<std::string> Control::GetFreeBoards(int32_t max) { return BoardList(&bus::GetFreeBoards, max); }
std::vector<std::string> Control::GetAllBoards(int32_t max) { return BoardList(&bus::GetAllBoards, max); }

Reply<int32_t> Control::PutPacket(std::span<const uint8_t> bytes) {
  const std::optional<int32_t> length = AsLong(bytes.size());
  // As the control's array with one more element than the packet (it puts U - L bytes): an empty
  // packet's array of one element is refused.
  bus::BlockIn packet(bytes);
  if (bytes.empty()) packet.refused = rc::kBadArgument;
  int32_t put = 0;
  const int code = HostCall([&] { return length ? bus::PutPacket(*length, packet, put) : rc::kBadArgument; });
  return {AsResult(code), put};
}

Reply<std::vector<uint8_t>> Control::GetPacket(uint16_t count) {
  std::vector<uint8_t> bytes(count, 0);
  bus::SpanInOut buffer(bytes);
  buffer.in = HostArray(bytes);
  int32_t got = 0;
  const int code = HostCall([&] { return bus::GetPacket(count, buffer, got); });
  bytes.resize(got > 0 ? std::min(bytes.size(), static_cast<size_t>(got)) : 0);
  return {AsResult(code), std::move(bytes)};
}

Result Control::CheckForError() { return AsResult(HostCall([] { return velto::link::CheckForError(); })); }

void Control::Delay(int32_t time) {
  HostCall([&] {
    bus::Delay(time);
    return rc::kOk;
  });
}

Reply<AdapterVersion> Control::GetQD5140Version() {
  short version = 0, revision = 0;
  const int code = HostCall([&] { return bus::GetQD5140Version(version, revision); });
  return {AsResult(code), {static_cast<uint16_t>(version), static_cast<uint16_t>(revision)}};
}

Result Control::BlastPackets(const std::string& path) {
  return AsResult(HostCall([&] { return bus::BlastPackets(path); }));
}

Result Control::GPIOWrite(uint8_t mask, uint8_t data) {
  return AsResult(HostCall([&] { return bus::GPIOWrite(mask, data); }));
}

Reply<uint8_t> Control::GPIORead(uint8_t mask) {
  short data = 0;
  const int code = HostCall([&] { return bus::GPIORead(mask, data); });
  return ShortReply<uint8_t>(code, data);
}

Result Control::GPIOMask(uint8_t mask) { return AsResult(HostCall([&] { return bus::GPIOMask(mask); })); }

Reply<std::string> Control::GetQD5140Name() {
  VectorOut name;
  short length = 0;
  const int code = HostCall([&] { return bus::GetQD5140Name(name, length); });
  Reply<std::vector<uint8_t>> bytes = BlockReply(code, name.bytes(), length);
  return {bytes.result, std::string(bytes.value.begin(), bytes.value.end())};
}

Result Control::SetQD5140Name(const std::string& name) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  return BlockWrite(bytes, [](bus::BlockIn block, short length) { return bus::SetQD5140Name(block, length); });
}

void Control::AboutBox() {
  HostCall([](velto::control::CVeltoRWCtrl& control) {
    control.AboutBox();
    return rc::kOk;
  });
}

Result Control::WriteSMBusWord(uint8_t command, uint16_t word, uint8_t target) {
  return AsResult(HostCall([&] { return bus::WriteSMBusWord(command, Bits(word), target); }));
}

Reply<uint16_t> Control::ReadSMBusWord(uint8_t command, uint8_t target) {
  short word = 0;
  const int code = HostCall([&] { return bus::ReadSMBusWord(command, word, target); });
  return ShortReply<uint16_t>(code, word);
}

Result Control::WriteSMBusBlock(uint8_t command, std::span<const uint8_t> data, uint8_t target) {
  return BlockWrite(data, [&](bus::BlockIn block, short length) {
    return bus::WriteSMBusBlock(command, block, length, target);
  });
}

Reply<std::vector<uint8_t>> Control::ReadSMBusBlock(uint8_t command, uint8_t target) {
  VectorOut block;
  short length = 0;
  const int code = HostCall([&] { return bus::ReadSMBusBlock(command, block, length, target); });
  return BlockReply(code, block.bytes(), length);
}

Result Control::WriteSMBusCmd(uint8_t command, uint8_t target) {
  return AsResult(HostCall([&] { return bus::WriteSMBusCmd(command, target); }));
}

Reply<std::vector<uint8_t>> Control::WriteReadI2CBusBlock(uint8_t sub_command, uint16_t write_size,
                                                          uint16_t read_size, std::span<const uint8_t> data,
                                                          uint8_t target) {
  const std::optional<short> write = AsShort(write_size);
  const std::optional<short> read = AsShort(read_size);
  // The block's own bytes are overwritten in place by the answer's.
  std::vector<uint8_t> bytes(data.begin(), data.end());
  bus::SpanInOut block(bytes);
  block.in = HostArray(bytes);
  short length = 0;
  const int code = HostCall([&] {
    if (!write || !read) return rc::kBadArgument;
    return bus::WriteReadI2CBusBlock(sub_command, *write, *read, block, length, target);
  });
  return BlockReply(code, std::move(bytes), length);
}

Reply<std::vector<uint8_t>> Control::ReadI2CBusBlock(uint8_t sub_command, uint16_t count, uint8_t target) {
  VectorOut block;
  short length = Bits(count);
  const int code = HostCall([&] { return bus::ReadI2CBusBlock(sub_command, block, length, target); });
  return BlockReply(code, block.bytes(), length);
}

Reply<std::vector<uint8_t>> Control::ReadI2CBusBlockNcmd(uint16_t count, uint8_t target) {
  VectorOut block;
  short length = Bits(count);
  const int code = HostCall([&] { return bus::ReadI2CBusBlockNcmd(block, length, target); });
  return BlockReply(code, block.bytes(), length);
}

Result Control::WriteI2CBusBlock(uint8_t sub_command, std::span<const uint8_t> data, uint8_t target) {
  return BlockWrite(data, [&](bus::BlockIn block, short length) {
    return bus::WriteI2CBusBlock(sub_command, block, length, target);
  });
}

Reply<uint16_t> Control::I2CReadWrite(I2COperation operation, uint16_t target_or_data, uint16_t word_address,
                                      uint16_t data) {
  short value = Bits(data);
  const int code = HostCall([&] {
    return bus::I2CReadWrite(Bits(static_cast<uint16_t>(operation)), Bits(target_or_data), Bits(word_address), value);
  });
  return ShortReply<uint16_t>(code, value);
}

Reply<std::vector<uint8_t>> Control::I2CReadBlock(uint8_t word_address, uint16_t count, uint8_t target) {
  VectorOut block;
  short length = Bits(count);
  const int code = HostCall([&] { return bus::I2CReadBlock(word_address, block, length, target); });
  return BlockReply(code, block.bytes(), length);
}

Result Control::I2CWriteBlock(uint8_t word_address, std::span<const uint8_t> data, uint8_t target) {
  return BlockWrite(data, [&](bus::BlockIn block, short length) {
    return bus::I2CWriteBlock(word_address, block, length, target);
  });
}

Result Control::WriteOneWire(OneWireType type, uint8_t command, uint16_t word) {
  return AsResult(HostCall([&] { return bus::WriteOneWire(Bits(static_cast<uint16_t>(type)), command, Bits(word)); }));
}

Reply<uint16_t> Control::ReadOneWire(OneWireType type, uint8_t command) {
  short word = 0;
  const int code = HostCall([&] { return bus::ReadOneWire(Bits(static_cast<uint16_t>(type)), command, word); });
  return ShortReply<uint16_t>(code, word);
}

Result Control::ProgramFromSrec(const std::string& path, const Progress& progress) {
  return AsResult(HostCall([&] { return velto::flash::ProgramFromSrec(path.c_str()); }, progress));
}

Result Control::ProgramFromSrecWithCfg(const std::string& path, const std::string& param_path,
                                       const std::string& copy_path, const Progress& progress) {
  return AsResult(HostCall(
      [&] { return velto::flash::ProgramFromSrecWithCfg(path.c_str(), param_path.c_str(), copy_path.c_str()); },
      progress));
}

Result Control::CompareSrecWithCfg(const std::string& path, const std::string& param_path,
                                   const std::string& copy_path, const Progress& progress) {
  return AsResult(HostCall(
      [&] { return velto::flash::CompareSrecWithCfg(path.c_str(), param_path.c_str(), copy_path.c_str()); },
      progress));
}

Result Control::ProgramFlash(uint32_t data_start, uint32_t instruction_start, std::span<const uint8_t> data,
                             uint32_t reserved_data_bytes, std::span<const uint32_t> instruction, uint8_t target,
                             const Progress& progress) {
  const auto data_at = AsLong(data_start), instruction_at = AsLong(instruction_start);
  const auto data_size = AsLong(data.size()), reserved = AsLong(reserved_data_bytes);
  const auto words = AsLong(instruction.size());
  const std::vector<uint8_t> data_block = Padded(data);
  const bus::BlockIn instruction_block = velto::api::HostWords(instruction);
  return AsResult(HostCall(
      [&] {
        if (!data_at || !instruction_at || !data_size || !reserved || !words) return rc::kBadArgument;
        return velto::flash::ProgramFlash(*data_at, *instruction_at, data_block, *data_size, *reserved,
                                          instruction_block, *words, target);
      },
      progress));
}

Reply<FlashContents> Control::ReadFlash(uint32_t data_start, uint32_t instruction_start, uint32_t data_bytes,
                                        uint32_t instruction_words, uint8_t target, const Progress& progress) {
  // The control reads whole rows and leaves what lies past the last one alone: it is asked for the
  // rows that cover the sizes, and exactly the sizes are returned.
  // A size no long holds is refused before the call, an address no long holds by it.
  auto data_size = AsLong(CoveringRows(data_bytes)), words = AsLong(CoveringRows(instruction_words));
  if (!data_size || !words) return {Result::kBadArgument, {}};
  const auto data_at = AsLong(data_start), instruction_at = AsLong(instruction_start);
  VectorOut data, instruction(sizeof(uint32_t));
  const int code = HostCall(
      [&] {
        if (!data_at || !instruction_at) return rc::kBadArgument;
        return velto::flash::ReadFlash(*data_at, *instruction_at, data, *data_size, instruction, *words, target);
      },
      progress);
  Reply<FlashContents> reply{AsResult(code), {}};
  if (!reply.ok()) return reply;
  reply.value.data = data.bytes();
  reply.value.data.resize(data_bytes);
  reply.value.instruction = instruction.words();
  reply.value.instruction.resize(instruction_words);
  return reply;
}

Result Control::MassEraseOption(bool allow) {
  return AsResult(HostCall([&] { return velto::target::MassEraseOption(allow ? 1 : 0); }));
}

Result Control::ConfigureTarget(const TargetTiming& t) {
  return AsResult(HostCall([&] {
    return velto::target::ConfigureTarget(t.pf_row_erase_delay, t.pf_mass_erase_delay, t.pf_prog_row_delay,
                                          t.df_row_erase_delay, t.df_mass_erase_delay, t.df_prog_row_delay,
                                          t.pf_erase_row_size, t.pf_prog_row_size, t.df_erase_row_size,
                                          t.df_prog_row_size, t.reserved1, t.reserved2);
  }));
}

}  // namespace veltorw
