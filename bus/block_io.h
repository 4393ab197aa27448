// The block steps every block method shares: the first bytes of an input block, storing an
// answer's bytes in an output, and the block read made of a transaction and that store.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bus/host_blocks.h"
#include "link/requests.h"
#include "link/transaction.h"

namespace velto::bus {

// A request payload under construction (at most a plain packet's payload).
using Payload = std::vector<uint8_t>;

// The first `count` bytes of `block` (element 0 first); the caller has checked count against
// block.count.
inline std::span<const uint8_t> FirstBytes(const BlockIn& block, int count) {
  return block.bytes.first(static_cast<size_t>(count));
}

// The steps of a block write before its request is built, in this order: the block's refusal; a
// `length` above the block's count, negative or above `max` (kTooLong); the block's unreadable
// storage. kOk when its first `length` bytes may be sent.
int CheckBlockWrite(const BlockIn& block, int length, int max);

// Copies `count` data bytes that start at payload byte `first` of `answer` to `out`. The count
// comes from the answer itself and may reach past its payload: those bytes read as 0, never as
// the answer's CRC and end byte or as what an earlier packet left in the buffer.
void AnswerBytes(const link::ReceiveBuffer& answer, int first, int count, uint8_t* out);

// Room for `count` elements in `out`, then the `count` answer bytes from payload byte `first`
// into elements 0 .. count - 1. Returns kOk, or the output's result for the step that failed.
int StoreAnswerBytes(BlockOut& out, const link::ReceiveBuffer& answer, int first, int count);

// The block read: the request/answer transaction for `form`'s answer kind, then nLen := the count c
// the answer reports and `out` receives the c bytes (StoreAnswerBytes). nLen and `out` are
// untouched when the transaction failed. Returns the transaction's or StoreAnswerBytes' result.
int ReadBlock(const link::Request& request, const link::BlockAnswer& form, link::Drain drain, BlockOut& out,
              short& nLen);

}  // namespace velto::bus
