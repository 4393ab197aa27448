// The adapter's bus on a real Linux I2C/SMBus controller, through its i2c-dev node (/dev/i2c-N).
//
// SMBus word, byte and send/receive transfers go through the I2C_SMBUS ioctl; blocks of up to 32
// bytes as SMBus blocks where the controller offers them; longer blocks (98-byte instruction rows,
// 96-byte row reads, I2C transfers up to 98 bytes) as plain I2C messages through I2C_RDWR where
// I2C_FUNCS says I2C_FUNC_I2C. What the controller cannot carry is refused whole with kNotCarried
// and a message naming the limit; nothing is sent in part.
//
// The adapter's 8-bit address byte carries the 7-bit address in its upper seven bits: 0x16 and
// 0x17 both reach 7-bit 0x0b. Which of its command sets a chip answers (normal or flash) is the
// chip's own mode, not its address, on a real bus.
//
// Errors of the system, one table (ErrnoAnswer): ENXIO and EREMOTEIO (no acknowledge) answer
// kNotAcknowledged, ETIMEDOUT kBusTimeout; EAGAIN and EBUSY (arbitration lost, bus busy) are tried
// again up to `retries` times, then answer kBusError; anything else answers kBusFailure, its errno
// told in the message. Single wire, GPIO and the I2C port's power and wire control have no i2c-dev
// form: kNotCarried.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adapter/bus.h"

namespace velto::adapter {

inline constexpr int kDefaultI2cRetries = 3;
inline constexpr int kMaxI2cRetries = 100;
inline constexpr int kSmbusBlockMax = 32;  // the SMBus protocol's longest block

struct I2cDevOptions {
  int retries = kDefaultI2cRetries;  // further tries of a transfer that met EAGAIN or EBUSY
  // Real time per delay-command time: 1 waits the chip's delays out as asked; a smaller value serves
  // emulated nodes, whose chip ages at the same rate.
  double delay_scale = 1.0;
};

// What the system's errno of a failed transfer answers: the adapter code, and whether the transfer
// is worth trying again.
struct ErrnoAnswer {
  BusStatus code;
  bool retry;
};
ErrnoAnswer AnswerForErrno(int error);

// The capabilities of a controller in words ("SMBus blocks and plain I2C"), from its I2C_FUNCS.
std::string DescribeI2cFunctions(unsigned long functions);
// Whether those capabilities carry a flash run (plain I2C, for the long rows).
bool I2cFunctionsCarryFlashRun(unsigned long functions);

class I2cDevBus : public Bus {
 public:
  // Opens the node and reads its capabilities. nullptr with the reason (the node, the system's
  // words and errno, and what to do about a permission) and the errno when it cannot.
  static std::unique_ptr<I2cDevBus> Open(const std::string& path, const I2cDevOptions& options, std::string& reason,
                                         int& error);
  ~I2cDevBus() override;
  I2cDevBus(const I2cDevBus&) = delete;
  I2cDevBus& operator=(const I2cDevBus&) = delete;

  const std::string& path() const { return path_; }
  unsigned long functions() const { return functions_; }

  BusStatus ReadWord(uint8_t address, uint8_t command, uint16_t& word) override;
  BusStatus WriteWord(uint8_t address, uint8_t command, uint16_t word) override;
  BusStatus ReadBlock(uint8_t address, uint8_t command, int max, std::vector<uint8_t>& data) override;
  BusStatus WriteBlock(uint8_t address, uint8_t command, const uint8_t* data, int count) override;
  BusStatus SendCommand(uint8_t address, uint8_t command) override;

  BusStatus I2cRead(uint8_t address, uint8_t offset, int count, std::vector<uint8_t>& data) override;
  BusStatus I2cWrite(uint8_t address, uint8_t offset, const uint8_t* data, int count) override;
  BusStatus I2cWriteRead(uint8_t address, uint8_t offset, const uint8_t* data, int write_count, int read_count,
                         std::vector<uint8_t>& read) override;
  BusStatus I2cReadNext(uint8_t address, int count, std::vector<uint8_t>& data) override;

  BusStatus I2cPortPower(uint8_t setting) override;
  BusStatus I2cPortWireControl(uint8_t setting) override;
  BusStatus I2cPortReadByte(uint8_t address, uint8_t word_address, uint8_t& value) override;
  BusStatus I2cPortWriteByte(uint8_t address, uint8_t word_address, uint8_t value) override;
  BusStatus I2cPortReadBlock(uint8_t address, uint8_t word_address, int count, std::vector<uint8_t>& data) override;
  BusStatus I2cPortWriteBlock(uint8_t address, uint8_t word_address, const uint8_t* data, int count) override;

  BusStatus WireRead(WireBus bus, uint8_t command, uint16_t& value) override;
  BusStatus WireWrite(WireBus bus, const uint8_t* bytes, int count) override;
  BusStatus LineControl(uint8_t mode, uint8_t selector) override;

  BusStatus GpioMask(uint8_t outputs) override;
  BusStatus GpioWrite(uint8_t levels, uint8_t mask) override;
  BusStatus GpioRead(uint8_t mask, uint8_t& levels) override;

  void Delay(Micros us) override;
  Micros ModelledTime() const override { return 0; }

  bool CarriesFlashRun(std::string& why) const override;

 private:
  struct Message;  // one message of a plain I2C transfer
  I2cDevBus(int fd, std::string path, unsigned long functions, const I2cDevOptions& options);

  bool Has(unsigned long function) const { return (functions_ & function) == function; }
  // One SMBus transfer to the 7-bit address of `address`.
  BusStatus Smbus(uint8_t address, uint8_t read_write, uint8_t command, uint32_t size, void* data, const char* what);
  // One plain I2C transfer of several messages, repeated starts between them.
  BusStatus Plain(std::vector<Message> messages, const char* what);
  // Points the node at the 7-bit address of `address` (for SMBus transfers).
  BusStatus Select(uint8_t address);
  // The ioctl, tried again on EAGAIN/EBUSY; the answer of its errno, told with `what`.
  BusStatus Call(unsigned long request, void* arg, const char* what, uint8_t address);
  BusStatus NotCarried(const std::string& why) const;
  // A register-addressed write (`head` first, then the data) in the form the bus offers.
  BusStatus WriteRegisterBlock(uint8_t address, uint8_t head, const uint8_t* data, int count);
  BusStatus ReadRegisterBlock(uint8_t address, uint8_t offset, int count, std::vector<uint8_t>& data);

  int fd_ = -1;
  std::string path_;
  unsigned long functions_ = 0;
  I2cDevOptions options_;
  int selected_ = -1;  // the 7-bit address I2C_SLAVE last set
};

}  // namespace velto::adapter
