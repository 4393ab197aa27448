// Reading many pipes at once: every byte of each pipe arrives in its order whatever the others
// do, each end is told once (the pipe then closed and no longer watched), and a pipe that stays
// quiet lets Wait return empty when its time runs out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe_watch.h"

namespace velto::platform {
namespace {

constexpr int kSliceMs = 10;
constexpr auto kGuard = std::chrono::seconds(20);  // against a hang, not a timing check
constexpr size_t kPipes = 3;
constexpr size_t kBytesPerPipe = 100000;  // many reads' worth, more than a pipe's buffer

// Writes `text` to `fd` in pieces of `piece`, then closes it.
void WriteAndClose(int fd, const std::string& text, size_t piece) {
  for (size_t at = 0; at < text.size(); at += piece) {
    const std::string part = text.substr(at, piece);
    size_t done = 0;
    while (done < part.size()) {
      const ssize_t n = ::write(fd, part.data() + done, part.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
}

std::string Pattern(size_t pipe) {
  std::string text(kBytesPerPipe, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * (pipe + 1) + i / 7) % 26);
  return text;
}

TEST(PipeWatch, EveryPipesBytesArriveInOrderAndEachEndIsToldOnce) {
  PipeWatch watch;
  std::vector<std::thread> writers;
  std::vector<int> read_ends;
  for (size_t p = 0; p < kPipes; ++p) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    watch.Add(fds[0], p);
    read_ends.push_back(fds[0]);
    writers.emplace_back(WriteAndClose, fds[1], Pattern(p), 1 + p * 997);  // pieces of differing sizes
  }
  std::map<size_t, std::string> got;
  std::map<size_t, int> ends;
  const auto give_up = std::chrono::steady_clock::now() + kGuard;
  while (watch.watching() > 0 && std::chrono::steady_clock::now() < give_up) {
    for (const PipeOutput& output : watch.Wait(kSliceMs)) {
      EXPECT_EQ(ends[output.tag], 0) << "bytes or an end after the end of pipe " << output.tag;
      if (output.ended) {
        EXPECT_TRUE(output.bytes.empty());
        ++ends[output.tag];
      }
      got[output.tag] += output.bytes;
    }
  }
  ASSERT_EQ(watch.watching(), 0u);
  for (std::thread& t : writers) t.join();
  for (size_t p = 0; p < kPipes; ++p) {
    EXPECT_EQ(ends[p], 1) << p;
    EXPECT_TRUE(got[p] == Pattern(p)) << "pipe " << p << ": " << got[p].size() << " bytes";
    EXPECT_EQ(::fcntl(read_ends[p], F_GETFD), -1) << "pipe " << p << " left open at its end";
  }
  EXPECT_TRUE(watch.Wait(kSliceMs).empty());
}

TEST(PipeWatch, AQuietPipeLetsTheTimeRunOutAndStaysWatched) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    PipeWatch watch;
    watch.Add(fds[0], 7);
    EXPECT_TRUE(watch.Wait(kSliceMs).empty());
    EXPECT_EQ(watch.watching(), 1u);
  }
  // The watch owned the read end: gone with it, so the writer sees no reader.
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
  ::close(fds[1]);
}

}  // namespace
}  // namespace velto::platform
