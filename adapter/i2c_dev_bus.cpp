// The adapter's transfers on a Linux i2c-dev node: each in the form the controller offers, or
// refused whole; the errno of a failed ioctl turned into the adapter's answer by one table.
#include "adapter/i2c_dev_bus.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "link/wire.h"
#include "target/target_commands.h"

namespace velto::adapter {

struct I2cDevBus::Message {
  uint8_t address;                 // the adapter's address byte
  bool read;
  std::vector<uint8_t>* bytes;     // written from, or read into (its size is the length)
};

namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(1);
// The flash-mode reads whose block is a whole row (96 bytes), longer than any SMBus block.
constexpr int kRowReadBytes = target::kInstrRowBytes;

uint8_t Address7(uint8_t address) { return static_cast<uint8_t>(address >> 1); }

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

// "7-bit 0x0b (address byte 0x16)": both forms, wherever an address is told.
std::string BothForms(uint8_t address) { return "7-bit " + Hex(Address7(address)) + " (address byte " + Hex(address) + ")"; }

std::string ErrnoText(int error) { return std::string(std::strerror(error)) + ", errno " + std::to_string(error); }

// How long a block read must be to hold the chip's answer: a whole row for the flash-mode row
// reads, an SMBus block otherwise.
int BlockReadLength(uint8_t address, uint8_t command) {
  const bool row_read = address == link::kTargetAddr &&
                        (command == target::ReadInstrRow || command == target::ReadInstrWord);
  return row_read ? kRowReadBytes : kSmbusBlockMax;
}

std::string SmbusLimit(int count) {
  return "this bus carries SMBus blocks of at most " + std::to_string(kSmbusBlockMax) + " bytes and no plain I2C; "
         "the transfer needs " + std::to_string(count);
}

}  // namespace

ErrnoAnswer AnswerForErrno(int error) {
  struct Entry {
    int error;
    ErrnoAnswer answer;
  };
  static constexpr Entry kTable[] = {
      {ENXIO, {code::kNotAcknowledged, false}},      // no acknowledge of the address
      {EREMOTEIO, {code::kNotAcknowledged, false}},  // no acknowledge of a byte
      {ETIMEDOUT, {code::kBusTimeout, false}},       // a clock held low, a stuck bus
      {EAGAIN, {code::kBusError, true}},             // arbitration lost
      {EBUSY, {code::kBusError, true}},              // the bus busy
  };
  for (const Entry& entry : kTable) {
    if (entry.error == error) return entry.answer;
  }
  return {code::kBusFailure, false};
}

std::string DescribeI2cFunctions(unsigned long functions) {
  const bool plain = (functions & I2C_FUNC_I2C) != 0;
  const bool blocks = (functions & I2C_FUNC_SMBUS_BLOCK_DATA) == I2C_FUNC_SMBUS_BLOCK_DATA;
  if (plain) return blocks ? "plain I2C and SMBus blocks: carries long blocks" : "plain I2C: carries long blocks";
  return blocks ? "SMBus only, blocks of at most 32 bytes: no long blocks" : "SMBus only, no blocks: no long blocks";
}

bool I2cFunctionsCarryFlashRun(unsigned long functions) { return (functions & I2C_FUNC_I2C) != 0; }

std::unique_ptr<I2cDevBus> I2cDevBus::Open(const std::string& path, const I2cDevOptions& options, std::string& reason,
                                           int& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    reason = "cannot open " + path + ": " + ErrnoText(error);
    if (error == EACCES || error == EPERM) {
      reason += " (the node's group, often i2c, or a udev rule gives a user access: see docs/real-buses.md)";
    } else if (error == ENOENT) {
      reason += " (no such bus: `veltorw boards` lists the buses; the i2c-dev module makes their nodes)";
    }
    return nullptr;
  }
  unsigned long functions = 0;
  if (::ioctl(fd, I2C_FUNCS, &functions) < 0) {
    error = errno;
    reason = path + " is not an I2C bus node (I2C_FUNCS: " + ErrnoText(error) + ")";
    ::close(fd);
    return nullptr;
  }
  error = 0;
  return std::unique_ptr<I2cDevBus>(new I2cDevBus(fd, path, functions, options));
}

I2cDevBus::I2cDevBus(int fd, std::string path, unsigned long functions, const I2cDevOptions& options)
    : fd_(fd), path_(std::move(path)), functions_(functions), options_(options) {}

I2cDevBus::~I2cDevBus() {
  if (fd_ >= 0) ::close(fd_);
}

// ----- the ioctls -----

BusStatus I2cDevBus::Call(unsigned long request, void* arg, const char* what, uint8_t address) {
  for (int attempt = 0;; ++attempt) {
    if (::ioctl(fd_, request, arg) >= 0) return kAck;
    const int error = errno;
    if (error == EINTR) continue;
    const ErrnoAnswer answer = AnswerForErrno(error);
    if (answer.retry && attempt < options_.retries) {
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    std::string message = path_ + ": " + what + " at " + BothForms(address) + ": " + ErrnoText(error);
    if (answer.code == code::kNotAcknowledged) {
      message += " (no device acknowledged: on a real bus the address byte's upper seven bits are the address)";
    } else if (answer.retry) {
      message += " (after " + std::to_string(options_.retries) + " more tries)";
    }
    Tell(message);
    return answer.code;
  }
}

BusStatus I2cDevBus::Select(uint8_t address) {
  const int address7 = Address7(address);
  if (address7 == selected_) return kAck;
  if (::ioctl(fd_, I2C_SLAVE, static_cast<unsigned long>(address7)) < 0) {
    // EBUSY here is no busy bus: a kernel driver has claimed the address, and keeps it.
    const int error = errno;
    Tell(path_ + ": cannot address " + BothForms(address) + ": " + ErrnoText(error) +
         (error == EBUSY ? " (a kernel driver holds that address)" : ""));
    return code::kBusFailure;
  }
  selected_ = address7;
  return kAck;
}

BusStatus I2cDevBus::Smbus(uint8_t address, uint8_t read_write, uint8_t command, uint32_t size, void* data,
                           const char* what) {
  if (BusStatus status = Select(address); status != kAck) return status;
  i2c_smbus_ioctl_data request{};
  request.read_write = read_write;
  request.command = command;
  request.size = size;
  request.data = static_cast<i2c_smbus_data*>(data);
  return Call(I2C_SMBUS, &request, what, address);
}

BusStatus I2cDevBus::Plain(std::vector<Message> messages, const char* what) {
  std::vector<i2c_msg> msgs;
  msgs.reserve(messages.size());
  for (Message& m : messages) {
    i2c_msg msg{};
    msg.addr = Address7(m.address);
    msg.flags = m.read ? I2C_M_RD : 0;
    msg.len = static_cast<uint16_t>(m.bytes->size());
    msg.buf = m.bytes->data();
    msgs.push_back(msg);
  }
  i2c_rdwr_ioctl_data request{msgs.data(), static_cast<uint32_t>(msgs.size())};
  return Call(I2C_RDWR, &request, what, messages.front().address);
}

BusStatus I2cDevBus::NotCarried(const std::string& why) const {
  Tell(path_ + ": " + why);
  return code::kNotCarried;
}

// ----- the SMBus port -----

BusStatus I2cDevBus::ReadWord(uint8_t address, uint8_t command, uint16_t& word) {
  if (Has(I2C_FUNC_SMBUS_READ_WORD_DATA)) {
    i2c_smbus_data data{};
    BusStatus status = Smbus(address, I2C_SMBUS_READ, command, I2C_SMBUS_WORD_DATA, &data, "SMBus read word");
    if (status == kAck) word = data.word;
    return status;
  }
  if (!Has(I2C_FUNC_I2C)) return NotCarried("this bus has no SMBus word read and no plain I2C");
  std::vector<uint8_t> out{command};
  std::vector<uint8_t> in(2);
  BusStatus status = Plain({{address, false, &out}, {address, true, &in}}, "I2C word read");
  if (status == kAck) word = static_cast<uint16_t>(in[0] | (in[1] << 8));
  return status;
}

BusStatus I2cDevBus::WriteWord(uint8_t address, uint8_t command, uint16_t word) {
  if (Has(I2C_FUNC_SMBUS_WRITE_WORD_DATA)) {
    i2c_smbus_data data{};
    data.word = word;
    return Smbus(address, I2C_SMBUS_WRITE, command, I2C_SMBUS_WORD_DATA, &data, "SMBus write word");
  }
  if (!Has(I2C_FUNC_I2C)) return NotCarried("this bus has no SMBus word write and no plain I2C");
  std::vector<uint8_t> out{command, static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
  return Plain({{address, false, &out}}, "I2C word write");
}

BusStatus I2cDevBus::ReadBlock(uint8_t address, uint8_t command, int max, std::vector<uint8_t>& data) {
  const int length = BlockReadLength(address, command);
  if (length <= kSmbusBlockMax && Has(I2C_FUNC_SMBUS_READ_BLOCK_DATA)) {
    i2c_smbus_data block{};
    BusStatus status = Smbus(address, I2C_SMBUS_READ, command, I2C_SMBUS_BLOCK_DATA, &block, "SMBus block read");
    if (status != kAck) return status;
    const int count = std::min<int>(block.block[0], kSmbusBlockMax);
    data.assign(block.block + 1, block.block + 1 + count);
  } else if (Has(I2C_FUNC_I2C)) {
    // The count byte, then the block: read as long as the longest block the command gives.
    std::vector<uint8_t> out{command};
    std::vector<uint8_t> in(1 + static_cast<size_t>(length));
    BusStatus status = Plain({{address, false, &out}, {address, true, &in}}, "I2C block read");
    if (status != kAck) return status;
    if (in[0] > length) {
      Tell(path_ + ": the device at " + BothForms(address) + " answered a block of " + std::to_string(in[0]) +
           " bytes to command " + Hex(command) + "; at most " + std::to_string(length) + " were read");
      return code::kBusFailure;
    }
    data.assign(in.begin() + 1, in.begin() + 1 + in[0]);
  } else {
    return NotCarried(SmbusLimit(length) + " (a block read of command " + Hex(command) + ")");
  }
  if (static_cast<int>(data.size()) > max) data.resize(static_cast<size_t>(max));
  return kAck;
}

BusStatus I2cDevBus::WriteBlock(uint8_t address, uint8_t command, const uint8_t* data, int count) {
  if (count <= kSmbusBlockMax && Has(I2C_FUNC_SMBUS_WRITE_BLOCK_DATA)) {
    i2c_smbus_data block{};
    block.block[0] = static_cast<uint8_t>(count);
    std::memcpy(block.block + 1, data, static_cast<size_t>(count));
    return Smbus(address, I2C_SMBUS_WRITE, command, I2C_SMBUS_BLOCK_DATA, &block, "SMBus block write");
  }
  if (!Has(I2C_FUNC_I2C)) return NotCarried(SmbusLimit(count) + " (a block write of command " + Hex(command) + ")");
  // The SMBus block on the wire: command, count, data.
  std::vector<uint8_t> out{command, static_cast<uint8_t>(count)};
  out.insert(out.end(), data, data + count);
  return Plain({{address, false, &out}}, "I2C block write");
}

BusStatus I2cDevBus::SendCommand(uint8_t address, uint8_t command) {
  if (Has(I2C_FUNC_SMBUS_WRITE_BYTE)) {
    return Smbus(address, I2C_SMBUS_WRITE, command, I2C_SMBUS_BYTE, nullptr, "SMBus send byte");
  }
  if (!Has(I2C_FUNC_I2C)) return NotCarried("this bus has no SMBus send byte and no plain I2C");
  std::vector<uint8_t> out{command};
  return Plain({{address, false, &out}}, "I2C send byte");
}

// ----- register-addressed I2C blocks, on either port -----

BusStatus I2cDevBus::ReadRegisterBlock(uint8_t address, uint8_t offset, int count, std::vector<uint8_t>& data) {
  if (Has(I2C_FUNC_I2C)) {
    std::vector<uint8_t> out{offset};
    data.assign(static_cast<size_t>(count), 0);
    if (count == 0) return Plain({{address, false, &out}}, "I2C register write");
    return Plain({{address, false, &out}, {address, true, &data}}, "I2C block read");
  }
  if (count > kSmbusBlockMax || !Has(I2C_FUNC_SMBUS_READ_I2C_BLOCK)) return NotCarried(SmbusLimit(count));
  i2c_smbus_data block{};
  block.block[0] = static_cast<uint8_t>(count);
  BusStatus status = Smbus(address, I2C_SMBUS_READ, offset, I2C_SMBUS_I2C_BLOCK_DATA, &block, "SMBus I2C block read");
  if (status == kAck) data.assign(block.block + 1, block.block + 1 + count);
  return status;
}

BusStatus I2cDevBus::WriteRegisterBlock(uint8_t address, uint8_t head, const uint8_t* data, int count) {
  if (Has(I2C_FUNC_I2C)) {
    std::vector<uint8_t> out{head};
    out.insert(out.end(), data, data + count);
    return Plain({{address, false, &out}}, "I2C block write");
  }
  if (count > kSmbusBlockMax || !Has(I2C_FUNC_SMBUS_WRITE_I2C_BLOCK)) return NotCarried(SmbusLimit(count));
  i2c_smbus_data block{};
  block.block[0] = static_cast<uint8_t>(count);
  std::memcpy(block.block + 1, data, static_cast<size_t>(count));
  return Smbus(address, I2C_SMBUS_WRITE, head, I2C_SMBUS_I2C_BLOCK_DATA, &block, "SMBus I2C block write");
}

BusStatus I2cDevBus::I2cRead(uint8_t address, uint8_t offset, int count, std::vector<uint8_t>& data) {
  return ReadRegisterBlock(address, offset, count, data);
}

BusStatus I2cDevBus::I2cWrite(uint8_t address, uint8_t offset, const uint8_t* data, int count) {
  return WriteRegisterBlock(address, offset, data, count);
}

BusStatus I2cDevBus::I2cWriteRead(uint8_t address, uint8_t offset, const uint8_t* data, int write_count,
                                  int read_count, std::vector<uint8_t>& read) {
  if (!Has(I2C_FUNC_I2C)) {
    if (write_count > kSmbusBlockMax || read_count > kSmbusBlockMax) {
      return NotCarried(SmbusLimit(std::max(write_count, read_count)));
    }
    BusStatus status = WriteRegisterBlock(address, offset, data, write_count);
    return status == kAck ? ReadRegisterBlock(address, offset, read_count, read) : status;
  }
  // One transfer: the write, then the offset again and the read, with repeated starts.
  std::vector<uint8_t> write{offset};
  write.insert(write.end(), data, data + write_count);
  std::vector<uint8_t> again{offset};
  read.assign(static_cast<size_t>(read_count), 0);
  std::vector<Message> messages{{address, false, &write}};
  if (read_count > 0) {
    messages.push_back({address, false, &again});
    messages.push_back({address, true, &read});
  }
  return Plain(std::move(messages), "I2C write-read");
}

BusStatus I2cDevBus::I2cReadNext(uint8_t address, int count, std::vector<uint8_t>& data) {
  if (Has(I2C_FUNC_I2C) && count > 0) {
    data.assign(static_cast<size_t>(count), 0);
    return Plain({{address, true, &data}}, "I2C read");
  }
  if (count == 1 && Has(I2C_FUNC_SMBUS_READ_BYTE)) {
    i2c_smbus_data byte{};
    BusStatus status = Smbus(address, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &byte, "SMBus receive byte");
    if (status == kAck) data.assign(1, byte.byte);
    return status;
  }
  if (count == 0) {
    data.clear();
    return kAck;
  }
  return NotCarried("this bus reads on without a command one byte at a time (SMBus receive byte) and has no plain "
                    "I2C; the read asks " + std::to_string(count));
}

// ----- the I2C port: the same bus -----

BusStatus I2cDevBus::I2cPortPower(uint8_t) {
  return NotCarried("an i2c-dev bus has no switched port power");
}

BusStatus I2cDevBus::I2cPortWireControl(uint8_t) {
  return NotCarried("an i2c-dev bus has no wire control");
}

BusStatus I2cDevBus::I2cPortReadByte(uint8_t address, uint8_t word_address, uint8_t& value) {
  if (Has(I2C_FUNC_SMBUS_READ_BYTE_DATA)) {
    i2c_smbus_data byte{};
    BusStatus status = Smbus(address, I2C_SMBUS_READ, word_address, I2C_SMBUS_BYTE_DATA, &byte, "SMBus read byte");
    if (status == kAck) value = byte.byte;
    return status;
  }
  std::vector<uint8_t> data;
  BusStatus status = ReadRegisterBlock(address, word_address, 1, data);
  if (status == kAck) value = data[0];
  return status;
}

BusStatus I2cDevBus::I2cPortWriteByte(uint8_t address, uint8_t word_address, uint8_t value) {
  if (Has(I2C_FUNC_SMBUS_WRITE_BYTE_DATA)) {
    i2c_smbus_data byte{};
    byte.byte = value;
    return Smbus(address, I2C_SMBUS_WRITE, word_address, I2C_SMBUS_BYTE_DATA, &byte, "SMBus write byte");
  }
  return WriteRegisterBlock(address, word_address, &value, 1);
}

BusStatus I2cDevBus::I2cPortReadBlock(uint8_t address, uint8_t word_address, int count, std::vector<uint8_t>& data) {
  return ReadRegisterBlock(address, word_address, count, data);
}

BusStatus I2cDevBus::I2cPortWriteBlock(uint8_t address, uint8_t word_address, const uint8_t* data, int count) {
  return WriteRegisterBlock(address, word_address, data, count);
}

// ----- what an i2c-dev bus has no form for -----

BusStatus I2cDevBus::WireRead(WireBus, uint8_t, uint16_t&) {
  return NotCarried("single wire (DQ, HDQ, SDQ) has no form on an i2c-dev bus");
}

BusStatus I2cDevBus::WireWrite(WireBus, const uint8_t*, int) {
  return NotCarried("single wire (DQ, HDQ, SDQ) has no form on an i2c-dev bus");
}

BusStatus I2cDevBus::LineControl(uint8_t, uint8_t) {
  return NotCarried("single wire (DQ, HDQ, SDQ) has no form on an i2c-dev bus");
}

BusStatus I2cDevBus::GpioMask(uint8_t) { return NotCarried("an i2c-dev bus has no GPIO lines"); }
BusStatus I2cDevBus::GpioWrite(uint8_t, uint8_t) { return NotCarried("an i2c-dev bus has no GPIO lines"); }
BusStatus I2cDevBus::GpioRead(uint8_t, uint8_t&) { return NotCarried("an i2c-dev bus has no GPIO lines"); }

// ----- time and capabilities -----

void I2cDevBus::Delay(Micros us) {
  const double wall = static_cast<double>(us) * options_.delay_scale;
  if (wall >= 1) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(wall)));
}

bool I2cDevBus::CarriesFlashRun(std::string& why) const {
  if (I2cFunctionsCarryFlashRun(functions_)) return true;
  why = path_ + ": this bus carries SMBus blocks of at most " + std::to_string(kSmbusBlockMax) +
        " bytes and no plain I2C (I2C_FUNC_I2C); a flash run needs " + std::to_string(target::kInstrRowBytes + 2) +
        "-byte rows: refused before anything is erased";
  return false;
}

}  // namespace velto::adapter
