// Throughput of the S-record loader on a full image: about 295 KB of S3 records with 16 data bytes
// each (the whole instruction flash and data flash), plain and scrambled, reported in bytes/s of
// file text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "files/scrambler.h"
#include "files/srec_loader.h"
#include "flash/target_reader.h"
#include "link/driver.h"
#include "link/packet.h"
#include "link/wire.h"

namespace {

using namespace velto;

// Answers the loader's device-type read at once; nothing else is asked of it.
class DeviceTypeDriver : public link::NoDeviceDriver {
 public:
  // Queues a ready answer only for a word read and reports every put as taken whole. The length
  // test comes first, so a packet too short to hold a command byte is never indexed there.
  int PutPacket(int, int count, const uint8_t* bytes) override {
    if (count > link::kOffsetCommand && bytes[link::kOffsetCommand] == link::cmd::kSmbReadWord) {
      const uint8_t payload[] = {0x0D, 0x02, 0x02};
      uint8_t packet[sizeof payload + link::kPacketOverhead];
      link::BuildPacket(packet, link::answer::kWord, sizeof payload, payload);
      pending_.insert(pending_.end(), packet, packet + sizeof packet);
    }
    return count;
  }
  // Hands out queued bytes in order without waiting: a request for more than is queued returns
  // short, and an empty queue gives 0.
  int GetPacket(int, int count, uint8_t* buffer) override {
    int got = 0;
    while (got < count && !pending_.empty()) {
      buffer[got++] = pending_.front();
      pending_.pop_front();
    }
    return got;
  }

 private:
  std::deque<uint8_t> pending_;
};

void AppendRecord(std::string& out, uint32_t address, const uint8_t* data) {
  char line[64];
  // The checksum covers the count byte, address and data. The count 0x15 is 21: 4 address bytes,
  // 16 data bytes and the checksum itself. A record takes 47 characters with its newline, which
  // fits the 64-byte line.
  unsigned sum = 0x15 + (address >> 24) + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF) + (address & 0xFF);
  int n = std::snprintf(line, sizeof line, "S315%08X", address);
  for (int i = 0; i < 16; ++i) {
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X", data[i]);
    sum += data[i];
  }
  // Low byte of the sum's ones' complement; the closing S705 record shows it with a sum of 5,
  // giving FA.
  std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X\n", (~sum) & 0xFF);
  out += line;
}

std::string FullImageText() {
  std::string text;
  uint8_t data[16];
  for (uint32_t offset = 0; offset < files::kInstrBufferBytes; offset += 16) {
    // The start value moves by 112 per record modulo 256, so the data repeats every 16 records.
    for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(offset * 7 + static_cast<uint32_t>(i));
    AppendRecord(text, 0x100000 + offset, data);
  }
  for (uint32_t offset = 0; offset < files::kDataFlashAreaBytes; offset += 16) {
    for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(offset + static_cast<uint32_t>(i));
    AppendRecord(text, 0x4000 + offset, data);
  }
  text += "S70500000000FA\n";
  return text;
}

// Owns the input files for the whole process; the process id in the directory name keeps
// concurrent runs apart.
struct BenchFiles {
  std::string dir, plain, scrambled;
  size_t bytes = 0;
  BenchFiles() {
    dir = (std::filesystem::temp_directory_path() / ("velto-loader-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    plain = dir + "/image.srec";
    scrambled = dir + "/image.enc";
    std::string text = FullImageText();
    bytes = text.size();
    std::FILE* file = std::fopen(plain.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    // The close flushes the buffered text, which must be on disk before ScrambleFile opens it by
    // path.
    std::fclose(file);
    files::ScrambleFile(plain.c_str(), scrambled.c_str());
  }
  ~BenchFiles() { std::filesystem::remove_all(dir); }
};

// Built on first use, which is the argument of LoadImage, so generating and scrambling the files
// stays outside the timed loop.
BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

void LoadImage(benchmark::State& state, const std::string& path) {
  DeviceTypeDriver driver;
  link::ScopedDriver scoped(driver);
  flash::LinkTargetReader reader;  // the programming methods' reader, its one read over the fake
  // One image is reused by all iterations, keeping its allocation out of the timing.
  auto image = files::NewFlashImage();
  for (auto _ : state) {
    int result = files::LoadSrecImage(reader, path.c_str(), nullptr, nullptr, image.get());
    if (result != 0 || image->InstrByteCount != files::kInstrBufferBytes) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(image->InstrBuffer);
  }
  // Both benchmarks count the plain text's size, so their rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Files().bytes));
  state.counters["file_bytes"] = static_cast<double>(Files().bytes);
}

void BM_LoadPlainSrec(benchmark::State& state) { LoadImage(state, Files().plain); }
void BM_LoadScrambledSrec(benchmark::State& state) { LoadImage(state, Files().scrambled); }

BENCHMARK(BM_LoadPlainSrec)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadScrambledSrec)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
