// The adapter over an i2c-dev bus against the emulated board, side by side in one run: wall time
// and process CPU per ReadSMBusWord, and the wall and CPU of a full programming run of a maximal
// image. The bus is a node umockdev emulates (the program runs itself under umockdev-wrapper) with
// the emulated chip behind it, its delays not waited (scale 0), so what differs is the path: the
// adapter on its worker thread, the ioctls, and umockdev's round trip to the handler, which stands
// in for the kernel. Prints one table; no test depends on it.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "bus/adapter.h"
#include "bus/smbus.h"
#include "driver/emulated_board.h"
#include "driver/install.h"
#include "flash/flash_methods.h"
#include "flash/progress_view.h"
#include "link/driver.h"
#include "link/packet.h"
#include "link/wire.h"
#include "target/target_commands.h"
#include "tests/support/emulated_i2c_node.h"

namespace {

using namespace velto;

constexpr int kWordReads = 3000;
constexpr uint16_t kLastRowDevice = 0x0300;  // 2048 bytes of data flash at 0x4000
constexpr int kRows = 768;
constexpr int kWords = kRows * target::kWordsPerRow;
constexpr uint32_t kInstrBase = 0x100000;
constexpr uint32_t kDataFlashStart = 0x4000;
constexpr int kDataFlashBytes = 2048;
constexpr int kRecordBytes = 16;

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of the threads that stand in for the kernel: umockdev's (its main context, "gmain")
// and the one that runs the node's handler.
double EmulatedKernelCpuSeconds(pid_t handler) {
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm_file(task.path() / "comm");
    std::string comm;
    std::getline(comm_file, comm);
    if (comm != "gmain" && task.path().filename().string() != std::to_string(handler)) continue;
    std::ifstream stat_file(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    total += (utime + stime) / tick;
  }
  return total;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// An S-record line of `data` at `address` (type 3: four address bytes).
std::string Record(uint32_t address, const std::vector<uint8_t>& data) {
  const int count = static_cast<int>(data.size()) + 5;
  unsigned sum = static_cast<unsigned>(count);
  char text[8];
  std::string line = "S3";
  std::snprintf(text, sizeof text, "%02X", count);
  line += text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned byte = (address >> shift) & 0xFF;
    sum += byte;
    std::snprintf(text, sizeof text, "%02X", byte);
    line += text;
  }
  for (uint8_t byte : data) {
    sum += byte;
    std::snprintf(text, sizeof text, "%02X", byte);
    line += text;
  }
  std::snprintf(text, sizeof text, "%02X", ~sum & 0xFF);
  return line + text + "\n";
}

std::string WriteMaximalImage(const std::string& dir) {
  const std::string path = dir + "/maximal.srec";
  std::ofstream out(path);
  for (int w = 0; w < kWords; w += 4) {
    std::vector<uint8_t> data;
    for (int k = w; k < w + 4; ++k) {
      const uint32_t v = (static_cast<uint32_t>(k) * 2654435761u >> 9) & target::kInstrWordMask;
      data.insert(data.end(), {0x00, static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
    out << Record(kInstrBase + static_cast<uint32_t>(w) * 4, data);
  }
  for (int i = 0; i < kDataFlashBytes; i += kRecordBytes) {
    std::vector<uint8_t> data(kRecordBytes);
    for (int k = 0; k < kRecordBytes; ++k) data[k] = static_cast<uint8_t>((i + k) * 13 + 7);
    out << Record(kDataFlashStart + static_cast<uint32_t>(i), data);
  }
  out << "S70500000000FA\n";
  return path;
}

struct Figures {
  double word_wall_us = 0;
  double word_cpu_us = 0;
  double word_kernel_us = 0;  // of that, the emulated kernel's
  double run_wall_s = 0;
  double run_cpu_s = 0;
  double run_kernel_s = 0;
  int run_result = -1;
};

bool OpenBoard(const std::string& name) {
  return bus::OpenDevice(name) == 0;
}

Figures Measure(const std::string& board, const std::string& image, const velto::testing::EmulatedI2cNode* node) {
  auto kernel = [node] { return node && node->handler_thread() ? EmulatedKernelCpuSeconds(node->handler_thread()) : 0.0; };
  Figures f;
  if (!OpenBoard(board)) {
    std::fprintf(stderr, "cannot open %s\n", board.c_str());
    return f;
  }
  if (emu::Board* emulated = driver::OpenEmulatedBoard()) emulated->chip().set_device_type(kLastRowDevice);
  short word = 0;
  bus::ReadSMBusWord(0x0D, word, link::kTargetAddr);  // the first read, with the time-out it leaves
  double wall0 = Now();
  double cpu0 = ProcessCpuSeconds();
  double kernel0 = kernel();
  for (int i = 0; i < kWordReads; ++i) bus::ReadSMBusWord(0x0D, word, link::kTargetAddr);
  f.word_wall_us = (Now() - wall0) * 1e6 / kWordReads;
  f.word_cpu_us = (ProcessCpuSeconds() - cpu0) * 1e6 / kWordReads;
  f.word_kernel_us = (kernel() - kernel0) * 1e6 / kWordReads;
  wall0 = Now();
  cpu0 = ProcessCpuSeconds();
  kernel0 = kernel();
  f.run_result = flash::ProgramFromSrec(image.c_str());
  f.run_wall_s = Now() - wall0;
  f.run_cpu_s = ProcessCpuSeconds() - cpu0;
  f.run_kernel_s = kernel() - kernel0;
  bus::CloseDevice();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  velto::testing::RunUnderUmockdev(argc, argv);
  char pattern[] = "/tmp/velto_i2c_bench_XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string image = WriteMaximalImage(dir);
  driver::InstallAsDefault();
  link::SetDriver(nullptr);
  flash::SetProgressUi(&flash::SilentProgressUi());

  velto::testing::EmulatedI2cNode node({.bus = 9, .mode = emu::ChipMode::kFlash, .delay_scale = 0});
  if (!node.ok()) {
    std::fprintf(stderr, "no emulated node: %s\n", node.error().c_str());
    return 1;
  }
  node.chip().set_device_type(kLastRowDevice);
  const Figures emulated = Measure("emu?scale=0", image, nullptr);
  const Figures bus = Measure(node.board(), image, &node);
  std::filesystem::remove_all(dir);

  std::printf("%-34s %14s %14s %8s\n", "", "emu?scale=0", "i2c (umockdev)", "ratio");
  auto row = [](const char* what, double a, double b) { std::printf("%-34s %14.2f %14.2f %8.1f\n", what, a, b, a > 0 ? b / a : 0); };
  row("ReadSMBusWord wall, us", emulated.word_wall_us, bus.word_wall_us);
  row("ReadSMBusWord process CPU, us", emulated.word_cpu_us, bus.word_cpu_us);
  row("  host's (without emulated kernel)", emulated.word_cpu_us, bus.word_cpu_us - bus.word_kernel_us);
  row("full run (768 rows) wall, s", emulated.run_wall_s, bus.run_wall_s);
  row("full run (768 rows) process CPU, s", emulated.run_cpu_s, bus.run_cpu_s);
  row("  host's (without emulated kernel)", emulated.run_cpu_s, bus.run_cpu_s - bus.run_kernel_s);
  std::printf("results: %d and %d; transfers on the bus: %zu\n", emulated.run_result, bus.run_result,
              node.transfers().size());
  return emulated.run_result == 0 && bus.run_result == 0 ? 0 : 1;
}
