// The adapter connection of the process.
#include "driver/connection.h"

#include <cstdlib>

#include "driver/board_name.h"
#include "driver/clock_hook.h"
#include "driver/i2c_transport.h"
#include "driver/trace.h"
#include "driver/usb_boards.h"

namespace velto::driver {
namespace {

constexpr int kReadChunk = 512;
// Bounds each real wait in Get's virtual-clock branch, which then sleeps 1 virtual ms: a 100 ms
// time-out with nothing arriving costs about 5 ms of real waiting.
constexpr uint64_t kVirtualSliceUs = 50;     // real wait per virtual millisecond

std::unique_ptr<Transport> OpenTransport(const BoardName& board, int& result, std::string& reason) {
  switch (board.kind) {
    case BoardKind::kEmu: return OpenEmuTransport(board.emu, result, &reason);
    case BoardKind::kTcp: return OpenTcpTransport(board.host, board.port, result, reason);
    case BoardKind::kSerial: return OpenSerialTransport(board.path, result, reason, board.baud);
    case BoardKind::kUsb: return OpenUsbTransport(board.usb, result, reason);
    case BoardKind::kI2c: return OpenI2cTransport(board.path, board.i2c, result, reason);
  }
  result = VELTOUSB_UNKNOWN_BOARD;
  return nullptr;
}

}  // namespace

Connection& Connection::Instance() {
  static Connection connection;
  return connection;
}

// The caller shares ownership, so the object outlives a Close that runs meanwhile, though it is
// closed by then.
std::shared_ptr<Transport> Connection::Current() {
  std::lock_guard<std::mutex> lock(open_mutex_);
  return transport_;
}

std::string Connection::OpenName() {
  std::lock_guard<std::mutex> lock(open_mutex_);
  return open_name_;
}

std::string Connection::TakeBusMessage() {
  std::shared_ptr<Transport> transport = Current();
  return transport ? transport->TakeBusMessage() : std::string();
}

std::string Connection::LastOpenFailure() {
  std::lock_guard<std::mutex> lock(open_mutex_);
  return open_failure_;
}

std::string Connection::LastCloseFailure() {
  std::lock_guard<std::mutex> lock(open_mutex_);
  return close_failure_;
}

int Connection::Open(const char* name) {
  std::lock_guard<std::mutex> lock(open_mutex_);
  open_failure_.clear();
  if (transport_) return VELTOUSB_ALREADY_OPEN;
  BoardName board;
  std::string text = name ? name : "";
  // The parser's reason is not asked for, so a bad name leaves LastOpenFailure empty and only the
  // code tells.
  if (!ParseBoardName(text, board)) return VELTOUSB_UNKNOWN_BOARD;
  int result = VELTOUSB_OK;
  std::unique_ptr<Transport> transport = OpenTransport(board, result, open_failure_);
  if (!transport) return result;
  if (const char* trace = std::getenv("VELTO_TRACE"); trace && *trace && !TraceEnabled()) SetTraceFile(trace);
  {
    // Taken inside open_mutex_. Close lets open_mutex_ go before it takes this one; keep that
    // order, or the two could deadlock.
    std::lock_guard<std::mutex> rx(rx_mutex_);
    framer_.Clear();
  }
  transport_ = std::move(transport);
  // Published last: from here Put and Get reach the transport, so the framer must already be
  // empty.
  live_.store(transport_.get());
  open_name_ = text.empty() ? "emu" : text;
  return VELTOUSB_OK;
}

int Connection::Close() {
  std::shared_ptr<Transport> transport;
  {
    std::lock_guard<std::mutex> lock(open_mutex_);
    if (!transport_) return VELTOUSB_NOT_OPEN;
    // The local owner keeps the transport alive until its CloseFailure has been read, while a
    // second Close finds transport_ null and returns NOT_OPEN.
    transport = std::move(transport_);
    live_.store(nullptr);
    open_name_.clear();
  }
  // Wait for calls still using the transport before closing it.
  int result = VELTOUSB_OK;
  {
    // Get holds rx_mutex_ for its whole wait, so a Close can block here for as long as the
    // time-out.
    std::lock_guard<std::mutex> tx(tx_mutex_);
    std::lock_guard<std::mutex> rx(rx_mutex_);
    framer_.Clear();
    result = transport->Close();
  }
  std::lock_guard<std::mutex> lock(open_mutex_);
  close_failure_ = result == VELTOUSB_OK ? std::string() : transport->CloseFailure();
  return result;
}

int Connection::Put(int count, const uint8_t* bytes) {
  if (count <= 0 || !bytes) return 0;
  std::lock_guard<std::mutex> lock(tx_mutex_);
  Transport* transport = live_.load();
  if (!transport) return 0;
  // A short write is not retried: the trace and the caller both see the count the transport took.
  int put = transport->Write(bytes, count);
  TraceBytes("put", bytes, put);
  return put;
}

// Returns the bytes delivered, fewer than `count` at the time-out; -1 for bad arguments, no open
// board, or a transport that failed before anything was got.
int Connection::Get(int count, uint8_t* buffer) {
  if (!buffer || count < 0) return -1;
  std::lock_guard<std::mutex> lock(rx_mutex_);
  Transport* transport = live_.load();
  if (!transport) return -1;
  const uint32_t timeout = static_cast<uint32_t>(timeout_ms_.load());
  const bool virtual_clock = ClockIsVirtual();
  const uint32_t t0 = Tick();
  // The rest of a reassembled packet is usually here already: no need to ask the transport.
  int got = framer_.Take(buffer, count);
  if (got == count) return got;
  uint8_t chunk[kReadChunk];
  for (;;) {
    int n = transport->ReadAvailable(chunk, kReadChunk);
    if (n > 0) framer_.Push(chunk, n, Tick());
    // Expire follows Push, so bytes that have just arrived can complete a held frame before its
    // age is judged.
    framer_.Expire(Tick());
    got += framer_.Take(buffer + got, count - got);
    if (got == count) return got;
    // Tested after Take, so bytes that came before the failure are still handed over.
    if (n < 0) return got > 0 ? got : -1;
    // Unsigned subtraction survives a wrap of the tick: from 0xFFFFFFF0 to 0x10 gives 32. The test
    // follows a read, so a time-out of 0 still polls once.
    uint32_t elapsed = Tick() - t0;
    if (elapsed >= timeout) return got;
    if (virtual_clock) {
      // A virtual clock moves only when slept: give the other side a moment, then advance it.
      transport->WaitReadable(kVirtualSliceUs);
      Sleep(1);
    } else {
      // One wait to the deadline, or to the release of a held frame: the transport wakes it as
      // soon as bytes arrive, so an idle wait costs one wake-up, not one per slice.
      uint32_t wait_ms = timeout - elapsed;
      // With 100 ms left and a frame due in 12, waits 12. The floor of 1 keeps an overdue hold
      // from turning the loop into a busy spin.
      if (framer_.Holding()) wait_ms = std::min(wait_ms, std::max<uint32_t>(framer_.HoldLeftMs(Tick()), 1));
      transport->WaitReadable(static_cast<uint64_t>(wait_ms) * 1000);
    }
  }
}

void Connection::FlushTransmit() {
  std::lock_guard<std::mutex> lock(tx_mutex_);
  if (Transport* transport = live_.load()) transport->FlushTransmit();
}

void Connection::FlushReceive() {
  std::lock_guard<std::mutex> lock(rx_mutex_);
  // Both stores are emptied under one lock, so no Get can move old bytes from the transport into
  // the framer in between.
  framer_.Clear();
  if (Transport* transport = live_.load()) transport->FlushReceive();
}

}  // namespace velto::driver
