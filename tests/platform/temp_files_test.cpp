// Private temporaries: where they go, who may read them, that each is new, and the reason when
// the temporary folder is unusable.
#include "platform/temp_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "platform/file_io.h"
#include "tests/support/scratch_dir.h"

namespace velto::platform {
namespace {

namespace fs = std::filesystem;

// TMPDIR pointed at `folder` for the life of the object.
class TempFolderIs {
 public:
  explicit TempFolderIs(const std::string& folder) {
    // The value is copied before setenv runs, because changing the variable can invalidate the
    // text that getenv returned.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  // An empty old_ means there is no value to put back, so the variable is removed; a TMPDIR that
  // was set but empty ends unset too.
  ~TempFolderIs() { old_.empty() ? ::unsetenv("TMPDIR") : ::setenv("TMPDIR", old_.c_str(), 1); }

 private:
  std::string old_;
};

struct Kind {
  const char* name;
  bool (*make)(const std::string&, std::string&, std::string*);
  fs::file_type type;
  // Compared after masking with 0777, so a single group or other bit fails the test. A folder also
  // needs the owner's execute bit to be entered, hence 0700 against 0600.
  unsigned mode;  // the owner's bits only
};
constexpr Kind kKinds[] = {{"file", MakePrivateFile, fs::file_type::regular, 0600},
                           {"folder", MakePrivateFolder, fs::file_type::directory, 0700}};

TEST(TempFiles, EachIsNewPrivateAndInTheTemporaryFolder) {
  velto::testing::ScratchDir scratch;
  // Declared after scratch and so destroyed before it: TMPDIR is restored while the folder object
  // still exists.
  TempFolderIs tmp(scratch.dir().string());
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    // insert reports false in second for a path already in the set, which is how a repeated name
    // shows.
    std::set<std::string> made;
    for (int i = 0; i < 20; ++i) {
      std::string path;
      std::string error;
      ASSERT_TRUE(kind.make("velto-stem-", path, &error)) << error;
      EXPECT_EQ(fs::path(path).parent_path(), scratch.dir());
      EXPECT_TRUE(fs::path(path).filename().string().starts_with("velto-stem-")) << path;
      // symlink_status does not follow links, so a link to a file or folder of the right type
      // would still fail here.
      EXPECT_EQ(fs::symlink_status(path).type(), kind.type);
      struct stat st{};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, kind.mode) << path;
      if (kind.type == fs::file_type::regular) {
        EXPECT_EQ(fs::file_size(path), 0u);
      }
      EXPECT_TRUE(made.insert(path).second) << "made twice: " << path;
    }
  }
}

TEST(TempFiles, AMissingTemporaryFolderIsRefusedWithTheSystemsReason) {
  velto::testing::ScratchDir scratch;
  // Only the path is formed; nothing creates "gone", so both makers meet ENOENT.
  TempFolderIs tmp(scratch.Path("gone"));
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    // A sentinel: a maker that fails must leave the output path as it was.
    std::string path = "untouched";
    std::string error;
    EXPECT_FALSE(kind.make("velto-stem-", path, &error));
    EXPECT_EQ(path, "untouched");
    EXPECT_EQ(error, "No such file or directory");
  }
  EXPECT_TRUE(fs::is_empty(scratch.dir()));
}


// A private copy opens as the bytes it keeps, whatever their size, writes nothing into the
// temporary folder where it can be held in memory, and is gone with its object.
TEST(PrivateCopy, OpensAsItsBytesUntilItEnds) {
  velto::testing::ScratchDir scratch;
  TempFolderIs tmp(scratch.dir().string());
  const std::string sizes[] = {"", "S0030000FC\n", std::string(300000, 'A')};
  for (const std::string& bytes : sizes) {
    SCOPED_TRACE(bytes.size());
    // Declared outside the block so that the path can be tried again once the copy has ended.
    std::string path;
    {
      PrivateCopy copy;
      std::string error;
      ASSERT_TRUE(copy.Keep("velto-copy-", bytes, &error)) << error;
      path = copy.path();
      std::string read;
      // The limit is one byte above the expected size, so a copy with one byte too many is read
      // and then fails the comparison.
      ASSERT_EQ(ReadWholeFile(path, bytes.size() + 1, read, &error), ReadStatus::kOk) << error;
      EXPECT_EQ(read, bytes);
#ifdef __linux__
      EXPECT_TRUE(fs::is_empty(scratch.dir())) << "kept on disk: " << path;
#endif
    }
    std::string read;
    EXPECT_NE(ReadWholeFile(path, bytes.size() + 1, read, nullptr), ReadStatus::kOk) << path << " outlived its copy";
  }
  EXPECT_TRUE(fs::is_empty(scratch.dir()));
}

TEST(PrivateCopy, KeepingAgainReplacesWhatWasKept) {
  PrivateCopy copy;
  std::string error;
  ASSERT_TRUE(copy.Keep("velto-copy-", "first", &error)) << error;
  // The same object keeps again without ending first, so path() is asked for only after this
  // second call.
  ASSERT_TRUE(copy.Keep("velto-copy-", "second", &error)) << error;
  std::string read;
  ASSERT_EQ(ReadWholeFile(copy.path(), 100, read, &error), ReadStatus::kOk) << error;
  EXPECT_EQ(read, "second");
}

}  // namespace
}  // namespace velto::platform
