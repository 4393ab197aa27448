// The filter that finds an adapter server's refusal line in the first bytes of a TCP stream, and
// lets everything else through in order.
#include "driver/server_refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/server.h"

namespace velto::driver {
namespace {

const std::string kRefusal = emu::kBoardInUseRefusal;

struct Case {
  const char* name;
  std::vector<std::string> reads;  // what each read of the socket returned
  int room;                        // the reader's buffer
  std::string stream;              // what the transport delivers
  bool refused;                    // at the end of the stream
};

// Every read is passed, then the backlog drained, as the transport does.
std::string Deliver(RefusalFilter& filter, const Case& c) {
  std::string out;
  std::vector<uint8_t> buffer(static_cast<size_t>(c.room));
  for (const std::string& read : c.reads) {
    std::vector<uint8_t> chunk(read.begin(), read.end());
    chunk.resize(std::max(chunk.size(), buffer.size()));
    const int n = filter.Pass(chunk.data(), static_cast<int>(read.size()), c.room);
    out.append(chunk.begin(), chunk.begin() + n);
    while (const int held = filter.Backlog(buffer.data(), c.room)) out.append(buffer.begin(), buffer.begin() + held);
  }
  return out;
}

TEST(ServerRefusal, FoundWhereverItArrivesAndNothingElseIsTouched) {
  const std::string answer = "\xAA\x05\xC0\x00\x01";
  const Case cases[] = {
      {"whole in one read", {kRefusal}, 64, "", true},
      {"split over reads", {kRefusal.substr(0, 3), kRefusal.substr(3, 10), kRefusal.substr(13)}, 64, "", true},
      {"cut by the close", {kRefusal.substr(0, 8)}, 64, "", true},
      {"an answer", {answer, answer}, 64, answer + answer, false},
      {"the refusal's start, then other bytes", {"qd5", "140x"}, 64, "qd5140x", false},
      {"its start after an answer is data", {answer, kRefusal}, 64, answer + kRefusal, false},
      {"held bytes that do not fit", {"qd5", "140-", "Z123"}, 4, "qd5140-Z123", false},
  };
  for (const Case& c : cases) {
    RefusalFilter filter;
    EXPECT_EQ(Deliver(filter, c), c.stream) << c.name;
    EXPECT_EQ(filter.EndedInRefusal(), c.refused) << c.name;
  }
}

TEST(ServerRefusal, AFlushForgetsWhatWasHeldButNotTheRefusal) {
  RefusalFilter filter;
  std::string start = kRefusal.substr(0, 5);
  std::vector<uint8_t> bytes(start.begin(), start.end());
  EXPECT_EQ(filter.Pass(bytes.data(), static_cast<int>(bytes.size()), 64), 0);
  filter.DropBacklog();
  EXPECT_TRUE(filter.EndedInRefusal());
}

}  // namespace
}  // namespace velto::driver
