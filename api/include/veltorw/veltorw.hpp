// libveltorw: the QD5140 adapter's control for C++ programs. Control offers the control's 37
// methods under their own names, with C++ types: bytes in as std::span<const uint8_t>, bytes out
// as std::vector<uint8_t>, names and paths as std::string, unsigned 8- and 16-bit values where
// the control has shorts, and what a method reads returned in a Reply<T> beside its Result.
//
// The process has one connection to the control, and with it one board: every Control object
// reaches the same one (a board one object opens is open for all). The last Control to end closes
// the board, as destroying the control does; CloseDevice closes it for all at once. Calls are
// taken one at a time across the process: a call from another thread waits for the one in
// progress. A progress callback must not call the control (it runs while its run holds it).
//
// Argument ranges: a value its parameter cannot hold (a block longer than 32767 bytes, an address
// above 0x7FFFFFFF) is refused with Result::kBadArgument before anything is sent, as the
// control refuses such a value from any host.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "veltorw/result.hpp"

namespace veltorw {

// The library's version, "MAJOR.MINOR.PATCH.BUILD".
std::string Version();

// A board this host can open, by the name OpenDevice takes, with what it is: a USB adapter's
// product string, an I2C bus's controller and what it carries ("" for the others).
struct Board {
  std::string name;
  std::string product;
};

// The driver's list of the boards this host can open (emu, the USB adapters attached, VELTO_BOARDS,
// the Linux I2C buses, the serial adapters plugged in); free_only leaves out the one open now.
// Needs no Control: the list is the driver's, read without the control's method.
std::vector<Board> ListBoards(bool free_only = false);

// The four single I2C operations of I2CReadWrite.
enum class I2COperation : uint8_t { kPower = 0, kWriteByte = 1, kReadByte = 2, kWireControl = 3 };

// The single-wire buses and line states of WriteOneWire and ReadOneWire.
enum class OneWireType : uint8_t {
  kDQ = 0, kHDQ8 = 1, kHDQ16 = 2, kDQBreak = 3, kHDQBreak = 4, kLo = 5, kHi = 6, kHDQ8WriteAssert = 7, kSDQ = 8,
};

// Called on a worker thread while a programming or read-back run goes on, first with 0 and then
// whenever the count moves: `received` of `total` answers. Return false (or throw) to cancel the
// run, which then returns Result::kCancelled (a programming run leaves the flash erased, as any
// cancel does).
using Progress = std::function<bool(uint32_t received, uint32_t total)>;

// The adapter's version answer.
struct AdapterVersion {
  uint16_t version = 0;
  uint16_t revision = 0;
};

// Both flashes as ReadFlash returns them.
struct FlashContents {
  std::vector<uint8_t> data;          // data-flash bytes
  std::vector<uint32_t> instruction;  // instruction-flash words (22 bits of each)
};

// ConfigureTarget's twelve values, in the control's units (tens of adapter delay units; -1
// restores a delay's default). Only the two mass-erase delays and the data-flash row erase
// delay have an effect; the others are accepted for the control's signature.
struct TargetTiming {
  int32_t pf_row_erase_delay = -1;
  int32_t pf_mass_erase_delay = -1;
  int32_t pf_prog_row_delay = -1;
  int32_t df_row_erase_delay = -1;
  int32_t df_mass_erase_delay = -1;
  int32_t df_prog_row_delay = -1;
  int32_t pf_erase_row_size = -1;
  int32_t pf_prog_row_size = -1;
  int32_t df_erase_row_size = -1;
  int32_t df_prog_row_size = -1;
  int32_t reserved1 = -1;
  int32_t reserved2 = -1;
};

// The default SMBus target address (8-bit form, read/write bit clear) and the target in flash mode.
inline constexpr uint8_t kDefaultTarget = 0x16;
inline constexpr uint8_t kFlashTarget = 0x17;

// Results: every method that talks to the adapter may give kPutShort (the driver put less than a
// packet), and one that waits for an answer kNoAnswer, kWrongAnswer or an error answer's code
// (kAdapterCode91, kAdapterCode92, kAdapterCode95, kAdapterOtherError, kAdapterStatus1). The
// comments below name the others.
class Control {
 public:
  // Joins the process's one control connection (the first Control makes it; no board is opened).
  Control();
  // Leaves it; the last Control to leave closes the board.
  ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // ---- the adapter ----
  // Opens the board `name` ("emu", "emu?scale=0", "emu:STATE.json", "tcp:HOST:PORT", "serial:DEV"):
  // kOk, kUnknownBoard, kCannotConnect, kAlreadyOpen (it stays open), kBadStateFile, kInUse.
  OpenResult OpenDevice(const std::string& name);
  // Closes the open board: kOk, kNotOpen (none open), kSaveFailed (an emulated board's state file).
  OpenResult CloseDevice();
  // Up to `max` names of the boards not in use / of all boards (max 1 .. 1000 is sensible).
  std::vector<std::string> GetFreeBoards(int32_t max = 16);
  std::vector<std::string> GetAllBoards(int32_t max = 16);
  // Puts `bytes` to the adapter unframed; the value is the count the driver put. kGeneralFailure.
  Reply<int32_t> PutPacket(std::span<const uint8_t> bytes);
  // Reads up to `count` raw bytes (2 .. 32767) under the time-out in force; the value holds what
  // came (maybe nothing, with kOk). kBadArgument for a count below 2.
  Reply<std::vector<uint8_t>> GetPacket(uint16_t count);
  // The result of the adapter's last error answer, asked for now (kOk when none).
  Result CheckForError();
  // Asks the adapter to pause `time` x 1 ms (0 .. 0x3FFFFFFF; others send nothing).
  void Delay(int32_t time);
  // The adapter's version and revision.
  Reply<AdapterVersion> GetQD5140Version();
  // Plays the packet script in the file `path` (whole packets, no answers awaited): kOk, or
  // kGeneralFailure (unreadable file, a bad or cut packet, a short put).
  Result BlastPackets(const std::string& path);
  // GPIO lines (the low 8 bits of each value): write `data` under `mask`, read them, set the mask.
  Result GPIOWrite(uint8_t mask, uint8_t data);
  Reply<uint8_t> GPIORead(uint8_t mask);
  Result GPIOMask(uint8_t mask);
  // The name the adapter keeps (up to 100 bytes), and setting it (longer: kBadArgument).
  Reply<std::string> GetQD5140Name();
  Result SetQD5140Name(const std::string& name);
  // The About box (on a terminal: its text on stderr).
  void AboutBox();

  // ---- SMBus on the target (target: 8-bit address, read/write bit clear; only its low byte and
  // the command's reach the adapter). Writes are only put: kOk or kPutShort. ----
  Result WriteSMBusWord(uint8_t command, uint16_t word, uint8_t target = kDefaultTarget);
  Reply<uint16_t> ReadSMBusWord(uint8_t command, uint8_t target = kDefaultTarget);
  // Writes `data` (0 .. 98 bytes; longer: kTooLong) as an SMBus block.
  Result WriteSMBusBlock(uint8_t command, std::span<const uint8_t> data, uint8_t target = kDefaultTarget);
  // Reads an SMBus block (0 .. 255 bytes, as the target's count says).
  Reply<std::vector<uint8_t>> ReadSMBusBlock(uint8_t command, uint8_t target = kDefaultTarget);
  // Sends the command byte alone.
  Result WriteSMBusCmd(uint8_t command, uint8_t target = kDefaultTarget);

  // ---- I2C blocks over the SMBus port ----
  // Writes the first `write_size` bytes of `data` (0 .. 97; above: kTooLong; above data.size():
  // kArrayShorterThanWrite), then reads `read_size` bytes; the value holds the bytes that came (at
  // most data.size(): the control writes them over a copy of `data`).
  Reply<std::vector<uint8_t>> WriteReadI2CBusBlock(uint8_t sub_command, uint16_t write_size, uint16_t read_size,
                                                   std::span<const uint8_t> data, uint8_t target = kDefaultTarget);
  // Reads `count` bytes (low 8 bits) after the sub-command / with no command.
  Reply<std::vector<uint8_t>> ReadI2CBusBlock(uint8_t sub_command, uint16_t count, uint8_t target = kDefaultTarget);
  Reply<std::vector<uint8_t>> ReadI2CBusBlockNcmd(uint16_t count, uint8_t target = kDefaultTarget);
  // Writes `data` (0 .. 98 bytes; longer: kTooLong) after the sub-command.
  Result WriteI2CBusBlock(uint8_t sub_command, std::span<const uint8_t> data, uint8_t target = kDefaultTarget);

  // ---- I2C memory devices on the I2C port ----
  // One operation; `data` is the byte to write (kWriteByte) and the value the byte read (kReadByte).
  // A read that fails: kFailure, kAdapterStatus1, kI2cStatus2, kI2cStatus3 or kGeneralFailure.
  Reply<uint16_t> I2CReadWrite(I2COperation operation, uint16_t target_or_data, uint16_t word_address,
                               uint16_t data = 0);
  // Reads `count` bytes (low 8 bits) from `word_address` / writes `data` (0 .. 98 bytes; longer:
  // kTooLong) there; `target` is the device's 8-bit address (0xA0 for a memory).
  Reply<std::vector<uint8_t>> I2CReadBlock(uint8_t word_address, uint16_t count, uint8_t target);
  Result I2CWriteBlock(uint8_t word_address, std::span<const uint8_t> data, uint8_t target);

  // ---- single-wire buses ----
  // Writes `word` to register `command`, or sets the line (breaks, levels); a write's result is the
  // adapter's error check (CheckForError).
  Result WriteOneWire(OneWireType type, uint8_t command, uint16_t word);
  // Reads register `command` (kDQ, kHDQ8, kHDQ16 and kSDQ read; others: kBadArgument).
  Reply<uint16_t> ReadOneWire(OneWireType type, uint8_t command);

  // ---- flash programming (streamed runs: `progress` may be empty; kCancelled when it cancels).
  // A run that fails after it began: kNoAnswer, kFailure, kDataFlashSum, kRowSum, kAdapterFailure*
  // (the flash is then left erased). File results: kSrecOpen .. kSrecRecordShort, kConfigOpen ..
  // kParamDevice, kImageTooLarge, kRunTooLarge. ----
  // Programs the chip from the S-record file `path`.
  Result ProgramFromSrec(const std::string& path, const Progress& progress = {});
  // The same with a parameter file and a copy file ("" for none).
  Result ProgramFromSrecWithCfg(const std::string& path, const std::string& param_path, const std::string& copy_path,
                                const Progress& progress = {});
  // Compares the chip with the image; kCompareMismatch when it differs.
  Result CompareSrecWithCfg(const std::string& path, const std::string& param_path, const std::string& copy_path,
                            const Progress& progress = {});
  // Programs `data` at `data_start` (bytes; `reserved_data_bytes` of its tail spared by row erase)
  // and `instruction` words at `instruction_start`, at `target` (the chip in flash mode). A
  // refused size or array: kBadArgument.
  Result ProgramFlash(uint32_t data_start, uint32_t instruction_start, std::span<const uint8_t> data,
                      uint32_t reserved_data_bytes, std::span<const uint32_t> instruction,
                      uint8_t target = kFlashTarget, const Progress& progress = {});
  // Reads `data_bytes` of data flash from `data_start` and `instruction_words` words from the
  // start of instruction flash: exactly as many as asked (the rows of 32 bytes and 32 words that
  // cover them are read). kOutputArray when the arrays cannot be made; kRunTooLarge past the rows
  // a read-back can name (65 data-flash rows, 769 instruction rows).
  Reply<FlashContents> ReadFlash(uint32_t data_start, uint32_t instruction_start, uint32_t data_bytes,
                                 uint32_t instruction_words, uint8_t target = kFlashTarget,
                                 const Progress& progress = {});

  // ---- target configuration (process-wide) ----
  // Allows (true) or forbids mass erase of the data flash (then row by row). kOk.
  Result MassEraseOption(bool allow);
  // Sets the erase delays (kBadDelay for one below -1 or above 429496729: nothing changes).
  Result ConfigureTarget(const TargetTiming& timing);
};

}  // namespace veltorw
