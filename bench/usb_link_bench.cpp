// A full programming run over the emulated USB link against the same run on the in-process
// board, side by side in one run: wall time, and host CPU per packet put. The USB adapter is
// qd5140-emu --usb-gadget behind the umockdev bus of the USB tests (tests/usb/usb_bed.h), both
// at scale 0, so what differs is the link. Prints a table; rounds alternate the order.
//
//   build-bench/bench/usb_link_bench [ROUNDS]     (under umockdev-wrapper: it starts itself so)
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/emu/emu_process.h"
#include "tests/usb/usb_bed.h"

namespace {

struct Sample {
  double wall_s = 0;
  double cpu_s = 0;  // the veltorw process, user + system
};

Sample RunVeltorw(const std::vector<std::string>& args) {
  velto::platform::ChildOptions quiet;
  quiet.out = velto::platform::ChildStream::Null();
  quiet.err = velto::platform::ChildStream::Null();
  Sample sample;
  const auto start = std::chrono::steady_clock::now();
  velto::platform::Child run = velto::platform::Child::Start(VELTORW_BINARY, args, quiet);
  if (!run.started()) return sample;
  const velto::platform::ChildExit exit = run.Wait();
  sample.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sample.cpu_s = exit.cpu_seconds;
  if (!exit.exited || exit.code != 0) std::fprintf(stderr, "usb_link_bench: a run failed: %s\n", args[1].c_str());
  return sample;
}

// The CPU seconds the process has used so far (/proc/PID/stat, user + system).
double ProcessCpu(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

size_t PutLines(const std::string& path) {
  std::ifstream in(path);
  size_t puts = 0;
  for (std::string line; std::getline(in, line);) puts += line.starts_with("put");
  return puts;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  velto::testing::EnsureMockEnvironment(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  setenv("VELTO_EMU_SCALE", "0", 1);
  char pattern[] = "/tmp/velto-usb-bench-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string image = dir + "/full.srec";
  const std::string make = "srec_cat " + std::string(VELTO_EXAMPLES_DIR) +
                           "/firmware.srec -generate 0x100800 0x118000 -repeat-data 0x00 0x15 0xA5 0x5A -execution-start-address 0 -o " + image + " -address-length=4";
  if (std::system(make.c_str()) != 0) return 1;

  velto::testing::UsbBed bed;
  const std::string gadget = bed.GadgetNode();
  velto::testing::EmuProcess emu({"--usb-gadget", gadget, "--scale", "0"}, dir + "/emu.err");
  bed.PlugAdapter(1, "QD5140-0001");
  const std::string usb = "usb:QD5140-0001";

  RunVeltorw({"--board", "emu", "--trace", dir + "/trace", "program", image});
  const size_t puts = PutLines(dir + "/trace");
  std::vector<double> emu_wall, emu_cpu, usb_wall, usb_cpu, server_cpu;
  for (int round = 0; round < rounds; ++round) {
    for (int leg = 0; leg < 2; ++leg) {
      const bool on_usb = (leg == 0) == (round % 2 == 0);
      const double server_before = ProcessCpu(emu.pid());
      const Sample s = RunVeltorw({"--board", on_usb ? usb : "emu", "program", image});
      (on_usb ? usb_wall : emu_wall).push_back(s.wall_s);
      (on_usb ? usb_cpu : emu_cpu).push_back(s.cpu_s * 1e6 / static_cast<double>(puts));
      if (on_usb) server_cpu.push_back((ProcessCpu(emu.pid()) - server_before) * 1e6 / static_cast<double>(puts));
    }
  }
  std::printf("full image, %zu packets put, %d rounds, medians (scale 0)\n", puts, rounds);
  std::printf("| board | wall s | veltorw CPU us/packet | adapter process CPU us/packet |\n|---|---|---|---|\n");
  std::printf("| emu (in process, emulator included) | %.3f | %.1f | - |\n", Median(emu_wall), Median(emu_cpu));
  std::printf("| usb (hidraw, qd5140-emu --usb-gadget) | %.3f | %.1f | %.1f |\n", Median(usb_wall), Median(usb_cpu),
              Median(server_cpu));
  std::printf("usb / emu: wall %.2f x, veltorw CPU %.2f x\n", Median(usb_wall) / Median(emu_wall),
              Median(usb_cpu) / Median(emu_cpu));
  emu.Signal(SIGTERM);
  emu.Wait();
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
