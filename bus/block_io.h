// The block steps every block method shares: taking the first elements of a checked input array,
// storing an answer's bytes in an output VARIANT, and the block read made of the two.
#pragma once

#include <cstdint>
#include <vector>

#include "automation/automation.h"
#include "link/requests.h"
#include "link/transaction.h"

namespace velto::bus {

// A request payload under construction (at most a plain packet's payload).
using Payload = std::vector<uint8_t>;

// Appends the first `count` elements of `array` (element 0 first) to `payload` under a lock.
// Returns kOk, or kLockFailed when the array's data cannot be locked.
int AppendArrayElements(SAFEARRAY* array, int count, Payload& payload);

// Copies `count` data bytes that start at payload byte `first` of `answer` to `out`. The count
// comes from the answer itself and may reach past its payload: those bytes read as 0, never as
// the answer's CRC and end byte or as what an earlier packet left in the buffer.
void AnswerBytes(const link::ReceiveBuffer& answer, int first, int count, uint8_t* out);

// EnsureByteArray(block, count) (kOutputArray on failure), then the `count` answer bytes from
// payload byte `first` into elements 0 .. count - 1 (kLockFailed when the data cannot be locked).
// Returns kOk on success.
int StoreAnswerBytes(VARIANT* block, const link::ReceiveBuffer& answer, int first, int count);

// The block read: the request/answer transaction for `form`'s answer kind, then nLen := the count c
// the answer reports and DataBlock receives the c bytes (StoreAnswerBytes). nLen and DataBlock are
// untouched when the transaction failed. Returns the transaction's or StoreAnswerBytes' result.
int ReadBlock(const link::Request& request, const link::BlockAnswer& form, link::Drain drain, VARIANT* DataBlock,
              short& nLen);

}  // namespace velto::bus
