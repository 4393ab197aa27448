// veltorw::Control: each method one call of the control's method of that name through the
// dispatch table (method_call.h), its arguments in the row's order, its values read back.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>

#include "api/src/method_call.h"
#include "api/src/shared_control.h"
#include "bus/enums.h"
#include "platform/version.h"
#include "veltorw/veltorw.hpp"

namespace veltorw {
namespace {

using velto::api::MethodCall;

static_assert(static_cast<int>(I2COperation::kWireControl) == velto::bus::vb_I2C_EE_WIRE_CONTROL);
static_assert(static_cast<int>(I2COperation::kReadByte) == velto::bus::vb_I2C_EE_RD_BYTE);
static_assert(static_cast<int>(OneWireType::kHDQ8WriteAssert) == velto::bus::vb_HDQ8_WR_ASSERT);
static_assert(static_cast<int>(OneWireType::kSDQ) == velto::bus::vb_SDQ);
static_assert(static_cast<int>(OneWireType::kHi) == velto::bus::vb_Hi);

Result AsResult(int code) { return static_cast<Result>(code); }

// A method whose value is the short at `index`, as an unsigned value.
template <typename T>
Reply<T> ShortReply(MethodCall& call, size_t index, const Progress& progress = {}) {
  const Result result = AsResult(call.Run(progress));
  return {result, static_cast<T>(static_cast<uint16_t>(call.ShortAt(index)))};
}

// A block read: the bytes of the array at `block`, as many as the count at `count` says.
Reply<std::vector<uint8_t>> BlockReply(MethodCall& call, size_t block, size_t count) {
  const Result result = AsResult(call.Run());
  std::vector<uint8_t> bytes = call.BytesAt(block);
  const auto n = static_cast<size_t>(static_cast<uint16_t>(call.ShortAt(count)));
  if (bytes.size() > n) bytes.resize(n);
  return {result, std::move(bytes)};
}

// A read-back size rounded up to whole rows (32 bytes, 32 words); a size no row count can name is
// passed on as it is, for the control's refusal.
size_t CoveringRows(uint32_t count) {
  constexpr uint64_t kRow = 32;
  const uint64_t rounded = (count + kRow - 1) / kRow * kRow;
  return rounded > std::numeric_limits<int32_t>::max() ? count : static_cast<size_t>(rounded);
}

// The board list of GetFreeBoards and GetAllBoards: names each followed by a comma.
std::vector<std::string> BoardList(const char* method, int32_t max) {
  MethodCall call(method);
  call.Long(max).Out().Out();
  call.Run();
  std::vector<std::string> names;
  const std::string text = call.TextAt(2);
  std::string_view list = text;
  for (size_t comma; (comma = list.find(',')) != std::string_view::npos; list.remove_prefix(comma + 1)) {
    names.emplace_back(list.substr(0, comma));
  }
  return names;
}

}  // namespace

std::string Version() { return VELTO_VERSION_DOTTED; }

Control::Control() { velto::api::JoinConnection(); }
Control::~Control() { velto::api::LeaveConnection(); }

OpenResult Control::OpenDevice(const std::string& name) {
  MethodCall call("OpenDevice");
  return static_cast<OpenResult>(call.Text(name).Run());
}

OpenResult Control::CloseDevice() { return static_cast<OpenResult>(MethodCall("CloseDevice").Run()); }

std::vector<std::string> Control::GetFreeBoards(int32_t max) { return BoardList("GetFreeBoards", max); }
std::vector<std::string> Control::GetAllBoards(int32_t max) { return BoardList("GetAllBoards", max); }

Reply<int32_t> Control::PutPacket(std::span<const uint8_t> bytes) {
  MethodCall call("PutPacket");
  // The array's U - L bytes are put, so it carries one more element than the packet.
  std::vector<uint8_t> array(bytes.begin(), bytes.end());
  array.push_back(0);
  call.Count(bytes.size()).Bytes(array).Out();
  const Result result = AsResult(call.Run());
  return {result, call.LongAt(2)};
}

Reply<std::vector<uint8_t>> Control::GetPacket(uint16_t count) {
  MethodCall call("GetPacket");
  call.Count(count).BytesByRef(count).Out();
  const Result result = AsResult(call.Run());
  std::vector<uint8_t> bytes = call.BytesAt(1);
  const int32_t got = call.LongAt(2);
  bytes.resize(got > 0 ? std::min(bytes.size(), static_cast<size_t>(got)) : 0);
  return {result, std::move(bytes)};
}

Result Control::CheckForError() { return AsResult(MethodCall("CheckForError").Run()); }

void Control::Delay(int32_t time) { MethodCall("Delay").Long(time).Run(); }

Reply<AdapterVersion> Control::GetQD5140Version() {
  MethodCall call("GetQD5140Version");
  call.Out().Out();
  const Result result = AsResult(call.Run());
  return {result, {static_cast<uint16_t>(call.ShortAt(0)), static_cast<uint16_t>(call.ShortAt(1))}};
}

Result Control::BlastPackets(const std::string& path) { return AsResult(MethodCall("BlastPackets").Text(path).Run()); }

Result Control::GPIOWrite(uint8_t mask, uint8_t data) {
  return AsResult(MethodCall("GPIOWrite").Short(mask).Short(data).Run());
}

Reply<uint8_t> Control::GPIORead(uint8_t mask) {
  MethodCall call("GPIORead");
  call.Short(mask).Out();
  return ShortReply<uint8_t>(call, 1);
}

Result Control::GPIOMask(uint8_t mask) { return AsResult(MethodCall("GPIOMask").Short(mask).Run()); }

Reply<std::string> Control::GetQD5140Name() {
  MethodCall call("GetQD5140Name");
  call.Out().Out();
  Reply<std::vector<uint8_t>> bytes = BlockReply(call, 0, 1);
  return {bytes.result, std::string(bytes.value.begin(), bytes.value.end())};
}

Result Control::SetQD5140Name(const std::string& name) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  return AsResult(MethodCall("SetQD5140Name").Block(bytes).Count(bytes.size()).Run());
}

void Control::AboutBox() { MethodCall("AboutBox").Run(); }

Result Control::WriteSMBusWord(uint8_t command, uint16_t word, uint8_t target) {
  return AsResult(MethodCall("WriteSMBusWord").Short(command).Short(word).Short(target).Run());
}

Reply<uint16_t> Control::ReadSMBusWord(uint8_t command, uint8_t target) {
  MethodCall call("ReadSMBusWord");
  call.Short(command).Out().Short(target);
  return ShortReply<uint16_t>(call, 1);
}

Result Control::WriteSMBusBlock(uint8_t command, std::span<const uint8_t> data, uint8_t target) {
  return AsResult(MethodCall("WriteSMBusBlock").Short(command).Block(data).Count(data.size()).Short(target).Run());
}

Reply<std::vector<uint8_t>> Control::ReadSMBusBlock(uint8_t command, uint8_t target) {
  MethodCall call("ReadSMBusBlock");
  call.Short(command).Out().Out().Short(target);
  return BlockReply(call, 1, 2);
}

Result Control::WriteSMBusCmd(uint8_t command, uint8_t target) {
  return AsResult(MethodCall("WriteSMBusCmd").Short(command).Short(target).Run());
}

Reply<std::vector<uint8_t>> Control::WriteReadI2CBusBlock(uint8_t sub_command, uint16_t write_size,
                                                          uint16_t read_size, std::span<const uint8_t> data,
                                                          uint8_t target) {
  MethodCall call("WriteReadI2CBusBlock");
  call.Short(sub_command).Count(write_size).Count(read_size).Bytes(data).Out().Short(target);
  return BlockReply(call, 3, 4);
}

Reply<std::vector<uint8_t>> Control::ReadI2CBusBlock(uint8_t sub_command, uint16_t count, uint8_t target) {
  MethodCall call("ReadI2CBusBlock");
  call.Short(sub_command).Out().ShortRef(count).Short(target);
  return BlockReply(call, 1, 2);
}

Reply<std::vector<uint8_t>> Control::ReadI2CBusBlockNcmd(uint16_t count, uint8_t target) {
  MethodCall call("ReadI2CBusBlockNcmd");
  call.Out().ShortRef(count).Short(target);
  return BlockReply(call, 0, 1);
}

Result Control::WriteI2CBusBlock(uint8_t sub_command, std::span<const uint8_t> data, uint8_t target) {
  return AsResult(
      MethodCall("WriteI2CBusBlock").Short(sub_command).Block(data).Count(data.size()).Short(target).Run());
}

Reply<uint16_t> Control::I2CReadWrite(I2COperation operation, uint16_t target_or_data, uint16_t word_address,
                                      uint16_t data) {
  MethodCall call("I2CReadWrite");
  call.Short(static_cast<uint16_t>(operation)).Short(target_or_data).Short(word_address).ShortRef(data);
  return ShortReply<uint16_t>(call, 3);
}

Reply<std::vector<uint8_t>> Control::I2CReadBlock(uint8_t word_address, uint16_t count, uint8_t target) {
  MethodCall call("I2CReadBlock");
  call.Short(word_address).Out().ShortRef(count).Short(target);
  return BlockReply(call, 1, 2);
}

Result Control::I2CWriteBlock(uint8_t word_address, std::span<const uint8_t> data, uint8_t target) {
  return AsResult(MethodCall("I2CWriteBlock").Short(word_address).Block(data).Count(data.size()).Short(target).Run());
}

Result Control::WriteOneWire(OneWireType type, uint8_t command, uint16_t word) {
  return AsResult(MethodCall("WriteOneWire").Short(static_cast<uint16_t>(type)).Short(command).Short(word).Run());
}

Reply<uint16_t> Control::ReadOneWire(OneWireType type, uint8_t command) {
  MethodCall call("ReadOneWire");
  call.Short(static_cast<uint16_t>(type)).Short(command).Out();
  return ShortReply<uint16_t>(call, 2);
}

Result Control::ProgramFromSrec(const std::string& path, const Progress& progress) {
  return AsResult(MethodCall("ProgramFromSrec").Text(path).Run(progress));
}

Result Control::ProgramFromSrecWithCfg(const std::string& path, const std::string& param_path,
                                       const std::string& copy_path, const Progress& progress) {
  return AsResult(MethodCall("ProgramFromSrecWithCfg").Text(path).Text(param_path).Text(copy_path).Run(progress));
}

Result Control::CompareSrecWithCfg(const std::string& path, const std::string& param_path,
                                   const std::string& copy_path, const Progress& progress) {
  return AsResult(MethodCall("CompareSrecWithCfg").Text(path).Text(param_path).Text(copy_path).Run(progress));
}

Result Control::ProgramFlash(uint32_t data_start, uint32_t instruction_start, std::span<const uint8_t> data,
                             uint32_t reserved_data_bytes, std::span<const uint32_t> instruction, uint8_t target,
                             const Progress& progress) {
  MethodCall call("ProgramFlash");
  call.Count(data_start).Count(instruction_start).Block(data).Count(data.size()).Count(reserved_data_bytes);
  call.Words(instruction).Count(instruction.size()).Short(target);
  return AsResult(call.Run(progress));
}

Reply<FlashContents> Control::ReadFlash(uint32_t data_start, uint32_t instruction_start, uint32_t data_bytes,
                                        uint32_t instruction_words, uint8_t target, const Progress& progress) {
  MethodCall call("ReadFlash");
  // The control reads whole rows and leaves what lies past the last one alone: it is asked for the
  // rows that cover the sizes, and exactly the sizes are returned.
  call.Count(data_start).Count(instruction_start).Out().LongRef(CoveringRows(data_bytes)).Out();
  call.LongRef(CoveringRows(instruction_words)).Short(target);
  Reply<FlashContents> reply{AsResult(call.Run(progress)), {}};
  if (!reply.ok()) return reply;
  reply.value.data = call.BytesAt(2);
  reply.value.data.resize(data_bytes);
  reply.value.instruction = call.WordsAt(4);
  reply.value.instruction.resize(instruction_words);
  return reply;
}

Result Control::MassEraseOption(bool allow) {
  return AsResult(MethodCall("MassEraseOption").Short(allow ? 1 : 0).Run());
}

Result Control::ConfigureTarget(const TargetTiming& t) {
  MethodCall call("ConfigureTarget");
  for (int32_t value : {t.pf_row_erase_delay, t.pf_mass_erase_delay, t.pf_prog_row_delay, t.df_row_erase_delay,
                        t.df_mass_erase_delay, t.df_prog_row_delay, t.pf_erase_row_size, t.pf_prog_row_size,
                        t.df_erase_row_size, t.df_prog_row_size, t.reserved1, t.reserved2}) {
    call.Long(value);
  }
  return AsResult(call.Run());
}

}  // namespace veltorw
