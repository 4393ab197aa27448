// Scratch files, the input reader and the board link of the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace velto::fuzz {
namespace {

// Removes the scratch directory when the fuzzer exits normally.
struct ScratchDir {
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velto_fuzz_XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, so pattern must be a writable
    // string and afterwards holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("velto fuzz: mkdtemp");
      std::abort();
    }
    path = pattern;
  }
  ~ScratchDir() {
    // The error_code overload reports failure without throwing a filesystem error, which would end
    // the process if it left this destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

}  // namespace

void Check(bool ok, const char* target, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
  }
}

std::string WriteScratch(const char* name, const uint8_t* data, size_t size) {
  // Created on the first call and shared by later ones, so a repeated name overwrites the previous
  // input's file.
  static ScratchDir dir;
  std::string path = dir.path + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // An empty input skips fwrite and leaves an empty file; fclose is checked because buffered bytes
  // may fail only there.
  if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror("velto fuzz: scratch file");
    std::abort();
  }
  return path;
}

std::vector<uint8_t> Input::Bytes(size_t max) {
  // pos_ never passes size_, so the subtraction cannot wrap: 10 bytes with 7 taken and max 5 give
  // 3.
  size_t n = std::min(max, size_ - pos_);
  std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  return out;
}

BoardLink::BoardLink() { link::SetDriver(this); }
BoardLink::~BoardLink() { link::SetDriver(nullptr); }

int BoardLink::PutPacket(int, int count, const uint8_t* bytes) {
  ++puts_;
  if (count <= 0 || bytes == nullptr) return 0;
  // Feed appends, so answers left from the last put would be queued twice.
  emissions_.clear();
  board_.Feed(bytes, static_cast<size_t>(count), emissions_);
  for (const emu::Emission& e : emissions_) rx_.insert(rx_.end(), e.bytes.begin(), e.bytes.end());
  return count;
}

int BoardLink::GetPacket(int, int count, uint8_t* buffer) {
  int n = 0;
  while (n < count && !rx_.empty()) {
    buffer[n++] = rx_.front();
    rx_.pop_front();
  }
  // At least 1 ms passes even with a zero time-out, so virtual time still moves on.
  if (n < count) clock_.Advance(static_cast<uint32_t>(std::max(timeout_ms_, 1)));
  return n;
}

int BoardLink::SetTimeout(int, int ms) {
  timeout_ms_ = ms;
  return 0;
}

int BoardLink::FlushReceiveBuffer(int, int) {
  rx_.clear();
  return 0;
}

}  // namespace velto::fuzz
