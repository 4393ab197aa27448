// The emulated I2C bus node: a umockdev testbed with /dev/i2c-N, and an ioctl handler that carries
// each transfer out on the emulated chip and memory.
#include "tests/support/emulated_i2c_node.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velto::testing {
namespace {

// The emulator's constant is in eight-bit form with the read/write bit lowest, while the ioctls
// carry seven-bit addresses; the shift drops that bit.
constexpr uint8_t kMemoryAddress7 = emu::kI2cMemoryAddress >> 1;  // 0x50
constexpr int kNoAck = ENXIO;                                      // what a kernel driver says of a NACK
constexpr double kUsPerSecond = 1e6;
constexpr char kPreloadLibrary[] = "libumockdev-preload";

// The umockdev data behind a pointer member of `parent`; nullptr when it cannot be read.
UMockdevIoctlData* Resolve(UMockdevIoctlData* parent, size_t offset, size_t length) {
  // The GError is freed here, so callers learn of a failure only through nullptr. A non-null
  // result is a reference that the caller must release with g_object_unref.
  GError* error = nullptr;
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(parent, offset, length, &error);
  if (error) g_error_free(error);
  return data;
}

// The errno of a refused transfer: no acknowledge, whatever the chip's reason.
int ErrnoOf(emu::BusStatus status) { return status == emu::kAck ? 0 : kNoAck; }

std::string Hex(unsigned value) {
  // Room for "0x", five digits and the terminator, so even a ten-bit address fits. A small value
  // is padded: 5 gives 0x05.
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

const char* SizeName(uint32_t size) {
  switch (size) {
    case I2C_SMBUS_QUICK: return "quick";
    case I2C_SMBUS_BYTE: return "byte";
    case I2C_SMBUS_BYTE_DATA: return "byte data";
    case I2C_SMBUS_WORD_DATA: return "word";
    case I2C_SMBUS_BLOCK_DATA: return "block";
    case I2C_SMBUS_I2C_BLOCK_DATA: return "i2c block";
    default: return "other";
  }
}

}  // namespace

// The testbed is borrowed from Shared(), while handler is a reference this node owns. A null
// handler tells the destructor that setup ended before there was anything to detach.
struct EmulatedI2cNode::Glue {
  UMockdevTestbed* testbed = nullptr;  // the process's one testbed (it owns $UMOCKDEV_DIR)
  UMockdevIoctlBase* handler = nullptr;
  std::string sys_path;
  // The memory's current address, kept between plain transfers so that a read without an address
  // continues where the last access ended. Its eight bits make it wrap from 0xFF to 0x00.
  uint8_t memory_pointer = 0;
};

namespace {

// One testbed for the whole process: a second would take $UMOCKDEV_DIR from the first, so nodes
// that live at once share it. A bus's device, once added, stays (umockdev keeps its node for the
// testbed's life); a later node on the same number takes it over.
struct SharedTestbed {
  UMockdevTestbed* testbed = umockdev_testbed_new();
  std::vector<int> buses;  // the bus numbers added
  ~SharedTestbed() { g_object_unref(testbed); }
};

SharedTestbed& Shared() {
  // Built on first use. The constructor asks for it only after finding the preload library, so a
  // process outside the wrapper creates no testbed.
  static SharedTestbed shared;
  return shared;
}

// self is the node pointer given to g_signal_connect. FALSE tells umockdev that the request was
// not handled.
gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  return static_cast<EmulatedI2cNode*>(self)->Handle(client) ? TRUE : FALSE;
}

}  // namespace

EmulatedI2cNode::EmulatedI2cNode(NodeOptions options)
    : options_(std::move(options)), device_(chip_, options_.mode), glue_(std::make_unique<Glue>()) {
  // Failures in this constructor do not throw: the reason goes to error_ and the node stays
  // unusable. The wrapper is checked before anything touches umockdev.
  const char* preload = std::getenv("LD_PRELOAD");
  if (!preload || !std::strstr(preload, kPreloadLibrary)) {
    error_ = "not running under umockdev-wrapper";
    return;
  }
  SharedTestbed& shared = Shared();
  glue_->testbed = shared.testbed;
  const std::string n = std::to_string(options_.bus);
  const std::string device_path = "/devices/platform/emulated-i2c." + n + "/i2c-" + n + "/i2c-dev/i2c-" + n;
  glue_->sys_path = "/sys" + device_path;
  GError* error = nullptr;
  // Only the first node on a bus number adds the device; a later one just updates the adapter name
  // on the existing entry.
  if (std::find(shared.buses.begin(), shared.buses.end(), options_.bus) == shared.buses.end()) {
    // In umockdev's format P is the sysfs path, N the device node, E a property and A an
    // attribute. 89 is the I2C character device's major number, so bus 7 gives dev=89:7 and
    // /dev/i2c-7.
    const std::string description = "P: " + device_path + "\nN: i2c-" + n + "\nE: DEVNAME=/dev/i2c-" + n +
                                    "\nE: SUBSYSTEM=i2c-dev\nA: name=" + options_.adapter_name + "\nA: dev=89:" + n + "\n";
    if (!umockdev_testbed_add_from_string(glue_->testbed, description.c_str(), &error)) {
      error_ = std::string("add_from_string: ") + (error ? error->message : "failed");
      if (error) g_error_free(error);
      return;
    }
    // Recorded only after the add succeeded, so a later node can try again after a failure.
    shared.buses.push_back(options_.bus);
  } else {
    umockdev_testbed_set_attribute(glue_->testbed, glue_->sys_path.c_str(), "name", options_.adapter_name.c_str());
  }
  glue_->handler = umockdev_ioctl_base_new();
  // Connected before the ioctl handler is attached, so the first request on the node already finds
  // OnIoctl.
  g_signal_connect(glue_->handler, "handle-ioctl", G_CALLBACK(OnIoctl), this);
  if (!umockdev_testbed_attach_ioctl(glue_->testbed, node().c_str(), glue_->handler, &error)) {
    error_ = std::string("attach_ioctl: ") + (error ? error->message : "failed");
    if (error) g_error_free(error);
  }
}

EmulatedI2cNode::~EmulatedI2cNode() {
  if (!glue_->testbed || !glue_->handler) return;
  // No call may reach this node once it is gone, whatever umockdev's thread is doing.
  g_signal_handlers_disconnect_by_data(glue_->handler, this);
  // Detached before the node's own reference is dropped. The testbed is not released here, since
  // other nodes may share it.
  umockdev_testbed_detach_ioctl(glue_->testbed, node().c_str(), nullptr);
  g_object_unref(glue_->handler);
}

// With bus 7 the result has the form i2c:7?scale=S, followed by & and the caller's options when
// there are some.
std::string EmulatedI2cNode::board(const std::string& options) const {
  std::string name = "i2c:" + std::to_string(options_.bus);
  std::string all = "scale=" + std::to_string(options_.delay_scale);
  if (!options.empty()) all += "&" + options;
  return name + "?" + all;
}

std::vector<NodeTransfer> EmulatedI2cNode::transfers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy made under the lock, so the caller can read it while the handler goes on appending.
  return transfers_;
}

pid_t EmulatedI2cNode::handler_thread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handler_thread_;
}

void EmulatedI2cNode::FailTransfers(uint64_t nth, int error, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts from now: after 5 transfers, nth 1 sets 6, and the next transfer fails because Handle
  // increments the count before comparing. A negative times keeps failing without end, and 0 turns
  // the failures off.
  fail_at_ = transfer_count_ + nth;
  fail_errno_ = error;
  fail_times_ = times;
}

uint64_t EmulatedI2cNode::ChipNow() const {
  const double wall_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start_).count();
  // Chip time is wall time divided by the scale: at 0.5, 1000 us of wall time are 2000 us for the
  // chip. A scale of zero cannot divide, so one microsecond then counts as a whole chip second.
  const double scale = options_.delay_scale > 0 ? options_.delay_scale : 1.0 / kUsPerSecond;
  return static_cast<uint64_t>(wall_us / scale);
}

bool EmulatedI2cNode::Handle(void* raw_client) {
  auto* client = static_cast<UMockdevIoctlClient*>(raw_client);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  // Held for the entire request, so transfers run one at a time and the chip, the memory and the
  // log change together.
  std::lock_guard<std::mutex> lock(mutex_);
  handler_thread_ = ::gettid();
  int error = 0;
  switch (request) {
    case I2C_FUNCS: {
      // The argument holds the caller's pointer; resolving at offset 0 follows it to the unsigned
      // long that receives the mask.
      UMockdevIoctlData* out = Resolve(arg, 0, sizeof(unsigned long));
      if (!out) return false;
      *reinterpret_cast<unsigned long*>(out->data) = options_.functions;
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(out);
      return true;
    }
    case I2C_SLAVE:
      // This ioctl passes the address by value, so nothing is resolved. It stays selected for the
      // SMBus transfers that follow.
      selected_ = static_cast<uint8_t>(*reinterpret_cast<unsigned long*>(arg->data));
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    case I2C_SMBUS:
    case I2C_RDWR: {
      // Starts with the selected address; a plain transfer overwrites it with the address in each
      // message. Refused transfers are logged too.
      NodeTransfer seen{request, selected_, false, 0, ""};
      ++transfer_count_;
      if (fail_times_ != 0 && transfer_count_ >= fail_at_) {
        error = fail_errno_;
        // Only a positive count runs down, which leaves a negative one failing for good.
        if (fail_times_ > 0) --fail_times_;
        seen.text = "failed with errno " + std::to_string(error);
      } else {
        error = request == I2C_SMBUS ? Smbus(arg, seen) : ReadWrite(arg, seen);
      }
      transfers_.push_back(seen);
      // Completed as the system call would end: -1 with errno on failure, 0 otherwise.
      umockdev_ioctl_client_complete(client, error ? -1 : 0, error);
      return true;
    }
    default:
      // ENOTTY is the usual kernel answer to an ioctl that a device does not know.
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      return true;
  }
}

int EmulatedI2cNode::Smbus(void* raw_arg, NodeTransfer& seen) {
  auto* arg = static_cast<UMockdevIoctlData*>(raw_arg);
  UMockdevIoctlData* request_data = Resolve(arg, 0, sizeof(i2c_smbus_ioctl_data));
  if (!request_data) return EFAULT;
  i2c_smbus_ioctl_data request;
  std::memcpy(&request, request_data->data, sizeof request);
  seen.read = request.read_write == I2C_SMBUS_READ;
  seen.command = request.command;
  seen.text = std::string("smbus ") + (seen.read ? "read " : "write ") + SizeName(request.size) + " " +
              Hex(selected_) + " cmd " + Hex(request.command);
  int error = 0;
  // A quick transfer and a byte write carry no data. The copied pointer serves only for this test;
  // the data itself is reached by resolving the member.
  if (request.data == nullptr) {
    error = Transfer(selected_, request.read_write, request.command, request.size, nullptr);
  } else {
    // The whole union is resolved, whatever the size code, so each branch of Transfer can use its
    // own member.
    UMockdevIoctlData* data = Resolve(request_data, offsetof(i2c_smbus_ioctl_data, data), sizeof(i2c_smbus_data));
    error = data ? Transfer(selected_, request.read_write, request.command, request.size, data->data) : EFAULT;
    if (data) g_object_unref(data);
  }
  g_object_unref(request_data);
  return error;
}

int EmulatedI2cNode::Transfer(uint8_t address7, uint8_t read_write, uint8_t command, uint32_t size, uint8_t* data) {
  const bool read = read_write == I2C_SMBUS_READ;
  const uint64_t now = ChipNow();
  // Null for a quick transfer or a byte write, whose branches leave it alone; the other sizes need
  // the data.
  auto* smbus = reinterpret_cast<i2c_smbus_data*>(data);
  if (address7 == kMemoryAddress7) {
    switch (size) {
      case I2C_SMBUS_BYTE_DATA:
        if (read) smbus->byte = memory_.Read(command);
        else memory_.Write(command, smbus->byte);
        return 0;
      case I2C_SMBUS_I2C_BLOCK_DATA:
        if (read) {
          // For an I2C block the caller puts the length in block[0], and the data starts at
          // block[1].
          const std::vector<uint8_t> bytes = memory_.ReadBlock(command, smbus->block[0]);
          std::copy(bytes.begin(), bytes.end(), smbus->block + 1);
        } else {
          memory_.WriteBlock(command, smbus->block + 1, smbus->block[0]);
        }
        return 0;
      // The memory takes only byte data and I2C blocks; the chip's branches below are not reached
      // for its address.
      default: return EOPNOTSUPP;
    }
  }
  switch (size) {
    case I2C_SMBUS_QUICK: return address7 == emu::kChipAddress7 ? 0 : kNoAck;
    case I2C_SMBUS_BYTE: {
      // An SMBus byte write has no data phase, so the byte to send travels in command.
      if (!read) return ErrnoOf(device_.SendCommand(address7, command, now));
      std::vector<uint8_t> byte;
      const emu::BusStatus status = device_.I2cReadNext(address7, 1, byte);
      if (status == emu::kAck) smbus->byte = byte[0];
      return ErrnoOf(status);
    }
    case I2C_SMBUS_WORD_DATA:
      return read ? ErrnoOf(device_.ReadWord(address7, command, now, smbus->word))
                  : ErrnoOf(device_.WriteWord(address7, command, smbus->word, now));
    case I2C_SMBUS_BLOCK_DATA: {
      if (!read) return ErrnoOf(device_.WriteBlock(address7, command, smbus->block + 1, smbus->block[0], now));
      std::vector<uint8_t> block;
      // Here the chip decides the length, so block[0] is an output, unlike in the I2C block read
      // below.
      const emu::BusStatus status = device_.ReadBlock(address7, command, now, block);
      if (status != emu::kAck) return ErrnoOf(status);
      // The limit is 32 data bytes and the union's block array holds 34, so a longer answer would
      // be copied past its end.
      if (block.size() > I2C_SMBUS_BLOCK_MAX) return EPROTO;  // as a kernel refuses a long SMBus block
      smbus->block[0] = static_cast<uint8_t>(block.size());
      std::copy(block.begin(), block.end(), smbus->block + 1);
      return 0;
    }
    case I2C_SMBUS_I2C_BLOCK_DATA: {
      if (!read) return ErrnoOf(device_.I2cWrite(address7, command, smbus->block + 1, smbus->block[0]));
      std::vector<uint8_t> bytes;
      const emu::BusStatus status = device_.I2cRead(address7, command, smbus->block[0], bytes);
      if (status == emu::kAck) std::copy(bytes.begin(), bytes.end(), smbus->block + 1);
      return ErrnoOf(status);
    }
    default: return EOPNOTSUPP;
  }
}

int EmulatedI2cNode::ReadWrite(void* raw_arg, NodeTransfer& seen) {
  auto* arg = static_cast<UMockdevIoctlData*>(raw_arg);
  UMockdevIoctlData* request_data = Resolve(arg, 0, sizeof(i2c_rdwr_ioctl_data));
  if (!request_data) return EFAULT;
  i2c_rdwr_ioctl_data request;
  std::memcpy(&request, request_data->data, sizeof request);
  // The message array pointer is the first member of the request, hence offset 0. Where a message
  // takes 16 bytes, two of them resolve 32.
  UMockdevIoctlData* msgs_data = Resolve(request_data, 0, request.nmsgs * sizeof(i2c_msg));
  if (!msgs_data) {
    g_object_unref(request_data);
    return EFAULT;
  }
  std::vector<i2c_msg> msgs(request.nmsgs);
  std::memcpy(msgs.data(), msgs_data->data, msgs.size() * sizeof(i2c_msg));
  seen.text = "i2c";
  std::vector<uint8_t> pending;  // a write that a following read belongs to (repeated start)
  int error = 0;
  // Stops at the first error, so messages after a refused one are not carried out.
  for (size_t i = 0; i < msgs.size() && error == 0; ++i) {
    const i2c_msg& m = msgs[i];
    // Each message has its own buffer pointer. With 16-byte messages and the pointer at byte 8,
    // message 1 has it at 16 + 8 = 24.
    UMockdevIoctlData* buf = Resolve(msgs_data, i * sizeof(i2c_msg) + offsetof(i2c_msg, buf), m.len);
    if (!buf) {
      error = EFAULT;
      break;
    }
    const bool read = (m.flags & I2C_M_RD) != 0;
    seen.address7 = static_cast<uint8_t>(m.addr);
    // One read marks the whole transfer as a read, so a register read made of a write and a read
    // is logged as such.
    seen.read = seen.read || read;
    if (!read && i == 0 && m.len > 0) seen.command = buf->data[0];
    seen.text += std::string(read ? " read " : " write ") + std::to_string(m.len) + " " + Hex(m.addr);
    if (!read && m.len > 0) seen.text += " [" + Hex(buf->data[0]) + "]";
    // A write is only stored by this call, so its refusal shows at the next message or at the
    // stop.
    error = Message(static_cast<uint8_t>(m.addr), read, buf->data, m.len, pending);
    g_object_unref(buf);
  }
  // A write that no read followed is carried out at the stop.
  if (error == 0 && !pending.empty()) error = Message(seen.address7, false, nullptr, -1, pending);
  g_object_unref(msgs_data);
  g_object_unref(request_data);
  return error;
}

// One message of a plain transfer. A write waits in `pending` for what follows it: a read makes
// the two one register read; another write or the stop (length -1) carries it out alone.
int EmulatedI2cNode::Message(uint8_t address7, bool read, uint8_t* bytes, int length, std::vector<uint8_t>& pending) {
  const uint64_t now = ChipNow();
  if (address7 == kMemoryAddress7) {
    // A reference, so every change below lasts into the next transfer.
    uint8_t& pointer = glue_->memory_pointer;
    if (length < 0 || !read) {
      if (!pending.empty()) {
        pointer = pending[0];
        // The first byte is the address and the rest is data: 10 AA BB (hex) stores two bytes at
        // 0x10 and leaves the pointer at 0x12. An address alone stores nothing and leaves the
        // pointer at that address.
        memory_.WriteBlock(pointer, pending.data() + 1, static_cast<int>(pending.size()) - 1);
        pointer = static_cast<uint8_t>(pointer + pending.size() - 1);
        pending.clear();
      }
      // Copied, because ReadWrite releases the message's buffer as soon as this call returns.
      if (length > 0) pending.assign(bytes, bytes + length);
      return 0;
    }
    // After a waiting write the read starts at that write's first byte; with none waiting it
    // continues from the current pointer.
    if (!pending.empty()) pointer = pending[0];
    pending.clear();
    const std::vector<uint8_t> data = memory_.ReadBlock(pointer, length);
    std::copy(data.begin(), data.end(), bytes);
    // Wraps like the address itself: 16 bytes read from 0xF8 leave the pointer at 0x08.
    pointer = static_cast<uint8_t>(pointer + length);
    return 0;
  }
  if (length < 0 || !read) {
    int error = 0;
    // The error belongs to the earlier write, not to the one just arriving. ReadWrite then ends
    // its loop, and the newly stored write is dropped with it.
    if (!pending.empty()) error = ErrnoOf(device_.PlainWrite(address7, pending, now));
    pending.clear();
    if (length > 0) pending.assign(bytes, bytes + length);
    return error;
  }
  std::vector<uint8_t> data;
  const emu::BusStatus status = pending.empty() ? device_.PlainRead(address7, length, data)
                                                : device_.PlainWriteRead(address7, pending, length, now, data);
  pending.clear();
  if (status != emu::kAck) return ErrnoOf(status);
  // Clipped to the message's length, so a longer answer cannot overrun the buffer; a shorter one
  // leaves the remaining bytes as they were.
  std::copy(data.begin(), data.begin() + std::min<size_t>(data.size(), static_cast<size_t>(length)), bytes);
  return 0;
}

void RunUnderUmockdev(int argc, char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  // Under the wrapper the program starts again from main with the library preloaded, and this test
  // ends the second call at once.
  if (preload && std::strstr(preload, kPreloadLibrary)) return;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer's runtime then comes after the preloaded library, which it would refuse.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options are separated by colons, so existing ones are kept: a=1 becomes
  // a=1:verify_asan_link_order=0.
  const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  ::setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
  std::vector<char*> args;
  // A writable array, since execvp takes pointers to non-const char.
  static char wrapper[] = "umockdev-wrapper";
  args.push_back(wrapper);
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  // execvp finds the end of the arguments by this null pointer.
  args.push_back(nullptr);
  ::execvp(wrapper, args.data());
  // Reached only when execvp failed, since success replaces the process. The program then goes on,
  // and each node reports that it is not under the wrapper.
  std::fprintf(stderr, "cannot run umockdev-wrapper (%s): the emulated I2C buses are skipped\n", std::strerror(errno));
}

}  // namespace velto::testing
