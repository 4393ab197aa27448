// Bounded whole-file reads and atomic replacement, against real files, links, pipes and devices.
#include "platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include "tests/support/scratch_dir.h"

namespace velto::platform {
namespace {

namespace fs = std::filesystem;

// The tests run a bounded read and a whole-file replacement against real paths in a scratch
// folder. ReadWholeFile sorts a path into a status and fills the output on success; ReplaceFile
// either puts the complete new text in place or leaves the old file as it was. Both explain a
// failure through an optional error string. The fixture's helpers take names inside the folder,
// and counting its entries shows whether a temporary was left behind.
class FileIo : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  void Write(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name));
    // A default-made istreambuf_iterator marks the end of the stream, so the empty braces mean "to
    // the end".
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The empty braces are again an end iterator. Only direct entries are counted, folders and links
  // included.
  size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  velto::testing::ScratchDir scratch_;
  // Refers into scratch_, so it has to be declared after it.
  const fs::path& dir_ = scratch_.dir();
};

TEST_F(FileIo, ReadsWhatAFileHoldsAndRefusesWhatIsNotOne) {
  Write("small", "abc");
  // One byte more than the limit of 99 used below.
  Write("big", std::string(100, 'x'));
  ASSERT_EQ(::mkdir(Path("dir").c_str(), 0755), 0);
  struct Case {
    std::string path;
    ReadStatus status;
    std::string error;  // a part of the message
  } cases[] = {
      {Path("small"), ReadStatus::kOk, ""},
      {Path("none"), ReadStatus::kMissing, "no such file"},
      {Path("dir"), ReadStatus::kNotAFile, "is a directory"},
      {"/dev/null", ReadStatus::kNotAFile, "is a device"},
      {"/dev/zero", ReadStatus::kNotAFile, "is a device"},
      {Path("big"), ReadStatus::kTooLarge, "larger than the 99 bytes"},
  };
  for (const Case& c : cases) {
    std::string out, error;
    EXPECT_EQ(ReadWholeFile(c.path, 99, out, &error), c.status) << c.path;
    // An empty expected part is found at position 0 of any message, so the successful case passes
    // here too.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.path << ": " << error;
    if (c.status != ReadStatus::kOk) {
      EXPECT_TRUE(out.empty()) << c.path;
    }
  }
  std::string out;
  // The limit is inclusive, 3 bytes under a limit of 3, and the error pointer may be null.
  EXPECT_EQ(ReadWholeFile(Path("small"), 3, out, nullptr), ReadStatus::kOk);
  EXPECT_EQ(out, "abc");
}

TEST_F(FileIo, ReadsAPipeAsAStreamAndStopsAtTheLimit) {
  std::signal(SIGPIPE, SIG_IGN);  // the writer learns of the closed reader from EPIPE
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread.
  std::thread writer([&] {
    int fd = ::open(Path("fifo").c_str(), O_WRONLY);
    const std::string chunk(4096, 'y');
    // Endless unless the reader stops: the read must end at the limit, not at the end of the pipe.
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::close(fd);
  });
  std::string out, error;
  // The limit of 10000 falls inside the third chunk of 4096. The read must also close its end of
  // the pipe, since the join below would otherwise wait for a writer that is stuck in a full pipe.
  EXPECT_EQ(ReadWholeFile(Path("fifo"), 10000, out, &error), ReadStatus::kTooLarge);
  writer.join();  // the reader closed: the writer's next write fails
}

TEST_F(FileIo, ReplacesAFileWholeAndKeepsItsMode) {
  Write("out", "old");
  ASSERT_EQ(::chmod(Path("out").c_str(), 0600), 0);
  std::string error;
  ASSERT_TRUE(ReplaceFile(Path("out"), "new text", WriteTarget::kRegularOnly, &error)) << error;
  EXPECT_EQ(Read("out"), "new text");
  struct stat st {};
  ASSERT_EQ(::stat(Path("out").c_str(), &st), 0);
  // The mask leaves the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A path that does not exist yet is created, and empty text is valid content.
  ASSERT_TRUE(ReplaceFile(Path("fresh"), "", WriteTarget::kRegularOnly, &error)) << error;
  EXPECT_EQ(Entries(), 2u);  // no temporary left
}

// The temporary beside a file of the longest names still fits the folder's file-name limit.
TEST_F(FileIo, ReplacesFilesOfTheLongestNames) {
  for (const size_t length : {240u, 250u, 254u, 255u}) {
    const std::string name(length, 'n');
    std::string error;
    EXPECT_TRUE(ReplaceFile(Path(name), "first", WriteTarget::kRegularOnly, &error)) << length << ": " << error;
    EXPECT_TRUE(ReplaceFile(Path(name), "second", WriteTarget::kRegularOnly, &error)) << length << ": " << error;
    EXPECT_EQ(Read(name), "second") << length;
    fs::remove(Path(name));
  }
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(FileIo, NeverWritesThroughALinkOrOverADevice) {
  Write("victim", "keep");
  ASSERT_EQ(::symlink(Path("victim").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("dir").c_str(), 0755), 0);
  struct Case {
    std::string path;
    // kStreamAllowed opens the way to a device such as /dev/null, but a link and a folder stay
    // refused even then. /dev/full accepts the open and fails the write, which shows that a failed
    // stream write is reported.
    WriteTarget target;
    bool ok;
    std::string error;
  } cases[] = {
      {Path("link"), WriteTarget::kStreamAllowed, false, "is a symbolic link"},
      {Path("dir"), WriteTarget::kStreamAllowed, false, "is a directory"},
      {"/dev/null", WriteTarget::kRegularOnly, false, "is a device"},
      {"/dev/null", WriteTarget::kStreamAllowed, true, ""},
      {"/dev/full", WriteTarget::kStreamAllowed, false, "No space left on device"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ReplaceFile(c.path, "data", c.target, &error), c.ok) << c.path;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.path << ": " << error;
  }
  EXPECT_EQ(Read("victim"), "keep");
  // The link itself is classified, not the file it points to.
  EXPECT_EQ(KindOfLink(Path("link")), PathKind::kSymlink);
  EXPECT_EQ(KindOfLink("/dev/full"), PathKind::kDevice);
  // The victim, the link and the folder: refused writes leave no temporary.
  EXPECT_EQ(Entries(), 3u);
}

// A disk that fills up mid-write, as a file size limit makes it (root included); a file that is not
// flushed to disk is kept as whole as one that is.
TEST_F(FileIo, AFailedSaveLeavesTheFileAndNoTemporary) {
  for (const Flush flush : {Flush::kToDisk, Flush::kNot}) {
    Write("out", "old");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16;
    auto previous = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool saved_file = ReplaceFile(Path("out"), std::string(64, 'n'), WriteTarget::kRegularOnly, &error, flush);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved_file);
    EXPECT_NE(error.find("cannot write: File too large"), std::string::npos) << error;
    EXPECT_EQ(Read("out"), "old");
    EXPECT_EQ(Entries(), 1u);
  }
}

}  // namespace
}  // namespace velto::platform
