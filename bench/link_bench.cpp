// Costs of the link layer's inner loops: CRC-8, building and validating packets, and ReceivePacket
// reading answers from an in-memory stream (no device, no waits), so what is left is host CPU.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/memory_driver.h"
#include "link/packet.h"
#include "link/transaction.h"
#include "link/wire.h"

namespace {

using namespace velto;

std::vector<uint8_t> Pattern(int count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 37 + 11);
  return bytes;
}

void BM_Crc8(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<uint8_t> bytes = Pattern(count);
  for (auto _ : state) benchmark::DoNotOptimize(link::Crc8(bytes.data(), count));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count);
}
// A word request's CRC span, a full plain packet, a full tagged packet, and a long run.
BENCHMARK(BM_Crc8)->Arg(7)->Arg(link::kMaxPlainPayload + 5)->Arg(link::kMaxTaggedPacket - 3)->Arg(4096);

void BM_BuildPacket(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const std::vector<uint8_t> payload = Pattern(length);
  uint8_t packet[link::kMaxPlainPayload + link::kPacketOverhead];
  for (auto _ : state) {
    benchmark::DoNotOptimize(link::BuildPacket(packet, link::cmd::kSmbReadWord, length, payload.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BuildPacket)->Arg(2)->Arg(link::kMaxPlainPayload);

// The largest packet of a programming run: an instruction row (r low, r high, 96 bytes) behind
// the SMBus write-block header (target, command, count).
void BM_BuildTaggedRowPacket(benchmark::State& state) {
  constexpr int kRowPayload = 3 + 2 + 96;
  const std::vector<uint8_t> payload = Pattern(kRowPayload);
  uint8_t packet[link::kMaxTaggedPacket];
  uint16_t tag = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(link::BuildTaggedPacket(packet, link::cmd::kSmbWriteBlock, tag++, payload.data(), kRowPayload));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BuildTaggedRowPacket);

void BM_ValidatePacket(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const std::vector<uint8_t> payload = Pattern(length);
  uint8_t packet[link::kMaxPlainPayload + link::kPacketOverhead];
  link::BuildPacket(packet, link::answer::kBlock, length, payload.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(link::ValidatePacket(packet));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ValidatePacket)->Arg(3)->Arg(link::kMaxAnswerPayload);

// ReceivePacket over an endless stream of one answer: a word answer (3 payload bytes), a row-sum
// answer of a programming run (6), a full block answer (101); with stray bytes before each when
// range(1) is set.
void BM_ReceivePacket(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const int noise = static_cast<int>(state.range(1));
  std::vector<uint8_t> stream(static_cast<size_t>(noise), 0x13);
  const std::vector<uint8_t> payload = Pattern(length);
  std::vector<uint8_t> packet(static_cast<size_t>(length + link::kPacketOverhead));
  link::BuildPacket(packet.data(), link::answer::kBlock, length, payload.data());
  stream.insert(stream.end(), packet.begin(), packet.end());

  bench::LoopingStreamDriver driver(stream);
  link::ScopedDriver scoped(driver);
  link::ReceiveBuffer buffer;
  for (auto _ : state) {
    if (link::ReceivePacket(buffer.data(), link::kAnswerBudgetMs) != length + link::kPacketOverhead) {
      state.SkipWithError("no packet");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_ReceivePacket)->Args({3, 0})->Args({6, 0})->Args({link::kMaxAnswerPayload, 0})->Args({3, 4});

}  // namespace

BENCHMARK_MAIN();
