// The blocks of data the host methods take and give back, in plain C++: a block they read, a
// block they read and then overwrite in place, and an output they fill once they know its count.
// The host layer above (the dispatch table's rows) makes these from the host's arrays and hands
// its verdicts down (array refused, storage unreadable, output not made), and each method returns
// a verdict at the step where the method's own order puts it; a C++ caller passes its own bytes,
// which are always accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velto::bus {

// A block the method reads. `count` is how many elements the method may use (the count the
// host's check yields, which may be one fewer than the storage holds); `bytes` is the storage,
// element 0 first, at least `count` elements of the method's element size.
struct BlockIn {
  std::span<const uint8_t> bytes;
  int64_t count = 0;
  int refused = 0;     // 0, or the result for an array the host's check refused
  int unreadable = 0;  // 0, or the result for storage that could not be read

  BlockIn() = default;
  // Bytes of a C++ caller: every one of them counted.
  BlockIn(std::span<const uint8_t> data) : bytes(data), count(static_cast<int64_t>(data.size())) {}
  BlockIn(const std::vector<uint8_t>& data) : BlockIn(std::span<const uint8_t>(data)) {}
};

// 4-byte elements of a C++ caller (the instruction-flash words), counted as words.
BlockIn WordsIn(std::span<const uint32_t> words);

// An output the method fills: first it asks for room for `count` elements, then for the storage
// to write them into, element 0 first (it may hold more elements than asked: those are left as
// they are). Each step answers 0 or the result the method returns for it.
class BlockOut {
 public:
  virtual int Make(int64_t count) = 0;
  virtual int Open(std::span<uint8_t>& storage) = 0;

 protected:
  ~BlockOut() = default;
};

// The output of a C++ caller: exactly the elements asked for, `element_size` bytes each, zeroed.
// A negative count cannot be made.
class VectorOut final : public BlockOut {
 public:
  explicit VectorOut(size_t element_size = 1) : element_size_(element_size) {}
  int Make(int64_t count) override;
  int Open(std::span<uint8_t>& storage) override;
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The elements as 4-byte words (for an output of words).
  std::vector<uint32_t> words() const;

 private:
  size_t element_size_;
  std::vector<uint8_t> bytes_;
};

// A block the method reads and then overwrites in place, never resized: `in` to read; Open for
// the storage to write (the same elements; 0, or the result for storage that cannot be written).
class BlockInOut {
 public:
  BlockIn in;
  virtual int Open(std::span<uint8_t>& storage) = 0;

 protected:
  ~BlockInOut() = default;
};

// The in-place block of a C++ caller: its own bytes, read and then written.
class SpanInOut final : public BlockInOut {
 public:
  explicit SpanInOut(std::span<uint8_t> storage) : storage_(storage) { in = BlockIn(storage); }
  int Open(std::span<uint8_t>& storage) override {
    storage = storage_;
    return 0;
  }

 private:
  std::span<uint8_t> storage_;
};

}  // namespace velto::bus
