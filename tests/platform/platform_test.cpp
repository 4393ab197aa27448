// Text conversion and the virtual clock.
#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace velto::platform {
namespace {

// Small checks of the platform helpers: conversion between UTF-16 and UTF-8 in both directions,
// sleeping on a virtual clock, and starting a thread.
TEST(Text, RoundTripsAsciiAndNonAscii) {
  const std::u16string cases[] = {u"", u"emu", u"C:\\fw\\image.srec", u"gr\u00FC\u00DFe \u20AC", u"\U0001F600"};
  for (const std::u16string& wide : cases) {
    EXPECT_EQ(AnsiToWide(WideToAnsi(wide)), wide);
  }
  EXPECT_EQ(WideToAnsi(u"\u00E9"), "\xC3\xA9");
}

TEST(Text, IllFormedInputBecomesReplacementCharacters) {
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  EXPECT_EQ(AnsiToWide("a\xFF" "b"), u"a\uFFFD" "b");
  EXPECT_EQ(AnsiToWide("\xC3"), u"\uFFFD");  // truncated sequence at the end
  // 0xD800 is the first half of a surrogate pair without its second. It becomes U+FFFD, which is
  // EF BF BD in UTF-8.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  EXPECT_EQ(WideToAnsi(lone), "x\xEF\xBF\xBDy");
}

TEST(VirtualClock, SleepAdvancesTimeAndCountsIt) {
  VirtualClock clock(100);
  // While this object lives, the free functions SleepMs and TickMs use the virtual clock: 100 +
  // 750 = 850, with no real wait.
  ScopedClock scoped(clock);
  SleepMs(750);
  EXPECT_EQ(TickMs(), 850u);
  EXPECT_EQ(clock.SleptMs(), 750u);
}

TEST(Threads, StartAndRaise) {
  std::thread t;
  bool ran = false;
  ASSERT_TRUE(StartThread(t, [&] { ran = true; }));
  SetThreadPriority(t, ThreadPriority::kHighest);
  // The join must come before ran is read: it is a plain bool, and only the join orders the two
  // threads.
  t.join();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace velto::platform
