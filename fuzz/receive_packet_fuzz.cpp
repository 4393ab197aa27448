// Fuzzes the receive side of the link: an arbitrary byte stream, cut into chunks that arrive at
// chosen (virtual) times, is served by the scripted driver to ReceivePacket, CheckForError, the
// drain and a request/answer transaction. Every packet accepted must be a valid answer of at most
// 101 payload bytes, and every transaction code must come from the result-code table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "link/packet.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "link/wire.h"
#include "tests/support/scripted_driver.h"

namespace {

namespace link = velto::link;
namespace rc = velto::link::rc;

void Check(bool ok, const char* what) { velto::fuzz::Check(ok, "receive_packet_fuzz", what); }

void CheckAccepted(link::ReceiveBuffer& buffer, int length) {
  Check(length >= link::kPacketOverhead && length <= link::kMaxAnswerPayload + link::kPacketOverhead,
        "an accepted packet of impossible length");
  Check(buffer[link::kOffsetLength] + link::kPacketOverhead == length, "length disagrees with the length byte");
  Check(link::ValidatePacket(buffer.data()) == link::kPacketValid, "an accepted packet does not validate");
}

bool KnownCode(int code) { return rc::ResultText(code) != rc::ResultText(-32768); }  // -32768: no such code

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velto::fuzz::Input in(data, size);
  const uint8_t mode = in.Byte();
  velto::platform::VirtualClock clock;
  velto::testing::ScriptedDriver driver(&clock);

  // Chunks: a delay byte (ms after the previous chunk), a length byte, the bytes.
  uint32_t at = 0;
  while (!in.Empty()) {
    at += in.Byte() % 64;
    const std::vector<uint8_t> chunk = in.Bytes(in.Byte());
    if (mode & 0x10) {
      driver.ReplyToNextPut(chunk, at);
    } else {
      driver.Arrive(chunk, at);
    }
  }

  link::ReceiveBuffer buffer{};
  switch (mode % 4) {
    case 0:
      for (int n = 0; n < 64; ++n) {
        const int length = link::ReceivePacket(buffer.data(), 1 + (mode >> 5) * 100);
        if (length == 0) break;
        CheckAccepted(buffer, length);
      }
      break;
    case 1: {
      const int code = link::CheckForError();
      Check(KnownCode(code), "CheckForError returned a code outside the table");
      break;
    }
    case 2: {
      link::DrainPendingAnswer();
      const int length = link::ReceivePacket(buffer.data(), link::kAnswerBudgetMs);
      if (length) CheckAccepted(buffer, length);
      break;
    }
    default: {
      const uint8_t payload[] = {0x16, 0x0D};
      const int code = link::RequestAnswer(link::cmd::kSmbReadWord, payload, link::answer::kWord, buffer,
                                           (mode & 0x20) ? link::Drain::kYes : link::Drain::kNo);
      Check(KnownCode(code), "RequestAnswer returned a code outside the table");
      if (code == rc::kOk) {
        Check(buffer[link::kOffsetCommand] == link::answer::kWord, "success with an answer of another kind");
        CheckAccepted(buffer, buffer[link::kOffsetLength] + link::kPacketOverhead);
      }
      break;
    }
  }
  return 0;
}
