// The production line's record: serial numbers allocated per second from SQLite, PostgreSQL and a
// counter file with 4 and 32 processes at once (each its own connection, reserving and settling
// numbers as stations do), and what allocation and logging add to a real-time programming run,
// measured side by side in one run. A PostgreSQL server is started in a temporary directory.
//
//   line_bench [ALLOCATIONS_PER_PROCESS] [RUNS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/records/run_record.h"
#include "cli/records/serial_source.h"
#include "tests/support/postgres_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultAllocations = 50;
constexpr int kDefaultRuns = 5;
constexpr int kConcurrency[] = {4, 32};
const std::string kSet = "--set 'Serial=VR-{serial:04}'";

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One station's allocations: reserve a number, settle it used, as a successful board run does.
int Allocate(const std::string& source, int count) {
  std::string error;
  auto serials = velto::cli::OpenSerialSource(source, {1, 1}, &error);
  if (!serials) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    const std::string now = velto::cli::UtcText(std::chrono::system_clock::now());
    const std::string run = velto::cli::NewRunId();
    const auto serial = serials->Reserve({"emu", "bench", run, "host", ::getpid(), now}, &error);
    if (!serial || !serials->Settle(*serial, run, true, now, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}

// Allocations per second of `processes` stations at once.
double AllocationsPerSecond(const std::string& source, int processes, int each) {
  if (Allocate(source, 1) != 0) return 0;  // the schema and the counter set up before the clock
  const auto start = Clock::now();
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(Allocate(source, each));
    children.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ok &= WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok ? processes * each / Seconds(start) : 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One programming run of the example firmware on a fresh real-time emulated board; its seconds.
double ProgramRun(const std::string& dir, const std::string& options, int n) {
  const std::string board = dir + "/board" + std::to_string(n) + ".json";
  const std::string command = std::string(VELTORW_PATH) + " -q --board 'emu:" + board + "?scale=1' program " +
                              VELTO_EXAMPLES_DIR + "/firmware.srec --param " + VELTO_EXAMPLES_DIR + "/firmware.param " +
                              options + " >/dev/null 2>&1";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = Seconds(start);
  return status == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int each = argc > 1 ? std::atoi(argv[1]) : kDefaultAllocations;
  const int runs = argc > 2 ? std::atoi(argv[2]) : kDefaultRuns;
  char pattern[] = "/tmp/velto-line-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  velto::testing::PostgresServer server;
  std::string why;
  const bool postgres = server.Start(&why);
  if (!postgres) std::fprintf(stderr, "no PostgreSQL: %s\n", why.c_str());

  std::printf("allocations per second (%d per process, reserve + settle)\n", each);
  std::printf("%-12s %10s %10s\n", "source", "4 at once", "32 at once");
  struct Source {
    const char* name;
    std::string (*make)(const std::string& dir, velto::testing::PostgresServer& server, int k);
  };
  const Source sources[] = {
      {"sqlite", [](const std::string& d, velto::testing::PostgresServer&, int k) {
         return "sqlite:" + d + "/alloc" + std::to_string(k) + ".db";
       }},
      {"postgresql", [](const std::string&, velto::testing::PostgresServer& s, int k) {
         return s.NewDatabase("alloc" + std::to_string(k));
       }},
      {"file", [](const std::string& d, velto::testing::PostgresServer&, int k) {
         return d + "/alloc" + std::to_string(k) + ".json";
       }},
  };
  int k = 0;
  for (const Source& source : sources) {
    if (std::string(source.name) == "postgresql" && !postgres) continue;
    double rates[2];
    for (int c = 0; c < 2; ++c) rates[c] = AllocationsPerSecond(source.make(dir, server, ++k), kConcurrency[c], each);
    std::printf("%-12s %10.0f %10.0f\n", source.name, rates[0], rates[1]);
  }

  // The same run without and with a serial number and a record, interleaved so that the machine's
  // load falls on all alike.
  struct Way {
    const char* name;
    std::string options;
    std::vector<double> seconds;
  };
  std::vector<Way> ways = {
      {"fixed values, no record", "--set Serial=VR-0001", {}},
      {"counter file + JSON lines", "--serials " + dir + "/run.json --serial-start 1 --log " + dir + "/run.jsonl " + kSet, {}},
      {"sqlite serial + record",
       "--serials sqlite:" + dir + "/run.db --serial-start 1 --log sqlite:" + dir + "/run.db " + kSet, {}},
  };
  if (postgres) {
    const std::string db = server.NewDatabase("runs");
    ways.push_back({"postgresql serial + record", "--serials '" + db + "' --serial-start 1 --log '" + db + "' " + kSet, {}});
  }
  int n = 0;
  for (int r = 0; r < runs; ++r) {
    for (Way& w : ways) w.seconds.push_back(ProgramRun(dir, w.options, ++n));
  }
  std::printf("\nprogramming run of the example firmware, real-time emulated board (median of %d)\n", runs);
  const double base = Median(ways[0].seconds);
  for (const Way& w : ways) {
    const double m = Median(w.seconds);
    std::printf("%-28s %7.3f s  %+7.1f ms  %+6.2f %%\n", w.name, m, (m - base) * 1000, (m - base) / base * 100);
  }
  server.Stop();
  std::filesystem::remove_all(dir);
  return 0;
}
