// Test helpers for the file formats.
#include "tests/files/file_fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace velto::files::testing {

// Makes the inputs the file tests feed in and reads back what was written. S-record text is built
// in RawRecord; Record only works out the right count for it, so a test that wants a wrong count
// or checksum calls RawRecord itself. TempDir owns the directory its paths point into, so those
// paths are good only while it lives.
std::string FullDevice(const std::string& folder) {
  constexpr unsigned kFullMajor = 1, kFullMinor = 7;
  const std::string node = folder + "/full";
  if (::geteuid() == 0 && ::mknod(node.c_str(), S_IFCHR | 0666, makedev(kFullMajor, kFullMinor)) == 0) {
    // mknod can succeed where device nodes are not honoured, so only an open that works shows the
    // node can be used.
    const int fd = ::open(node.c_str(), O_WRONLY);
    if (fd >= 0) {
      ::close(fd);
      return node;
    }
    std::remove(node.c_str());  // a file system mounted without devices
  }
  return "/dev/full";
}


TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velto-files-XXXXXX").string();
  // mkdtemp replaces the X's in `pattern` itself, which then holds the directory's real name.
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
  dir_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failure instead of throwing, which in a destructor
  // would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  return Write(name, Bytes(content.begin(), content.end()));
}

std::string TempDir::Write(const std::string& name, const Bytes& content) const {
  std::string path = Path(name);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  return path;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& path) {
  Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

namespace {

int AddressBytesOf(char type) {
  switch (type) {
    case '2':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 2;
  }
}

void AppendHex(std::string& out, uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

}  // namespace

std::string RawRecord(char type, int count, uint32_t address, const Bytes& data, int checksum_delta) {
  int address_bytes = AddressBytesOf(type);
  std::string out = "S";
  out += type;
  AppendHex(out, static_cast<uint8_t>(count));
  unsigned sum = static_cast<unsigned>(count);
  // High byte first and only as wide as the type allows: 0x100000 in an S1 record comes out as
  // 0000.
  for (int i = address_bytes - 1; i >= 0; --i) {
    uint8_t byte = static_cast<uint8_t>(address >> (8 * i));
    sum += byte;
    AppendHex(out, byte);
  }
  for (uint8_t byte : data) {
    sum += byte;
    AppendHex(out, byte);
  }
  // The low byte of the sum's complement. Type 1, count 2, address 0x4000 and no data sum to 0x42,
  // which gives BD and the line S1024000BD; a delta of 1 writes BE.
  AppendHex(out, static_cast<uint8_t>(~sum + static_cast<unsigned>(checksum_delta)));
  out += '\n';
  return out;
}

std::string Record(char type, uint32_t address, const Bytes& data) {
  // The count covers address, data and the checksum byte: an S1 with 3 data bytes has 2 + 3 + 1 =
  // 6. It must fit one byte, so an S1 takes at most 252 data bytes.
  return RawRecord(type, AddressBytesOf(type) + static_cast<int>(data.size()) + 1, address, data);
}

Bytes Pattern(size_t length, uint32_t seed) {
  // The standard fixes this generator's sequence, so the same length and seed give the same bytes
  // on each run.
  std::mt19937 generator(seed);
  Bytes out(length);
  for (uint8_t& byte : out) byte = static_cast<uint8_t>(generator());
  return out;
}

void RunSrecCat(const std::string& arguments) {
  // A failed ASSERT returns from this function only; a caller that needs the output must check
  // HasFatalFailure.
  ASSERT_EQ(std::system("command -v srec_cat >/dev/null 2>&1"), 0)
      << "srec_cat (package srecord) is not on PATH; install it: apt-get install srecord";
  std::string command = "srec_cat " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace velto::files::testing
