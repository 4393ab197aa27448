// Libraries opened on demand: a function found and called through the pointer it binds, and the
// reasons a program shows when a library or one of its functions is not there.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace velto::platform {
namespace {

// The C library is in every process: its soname opens wherever the tests run.
constexpr char kPresentLibrary[] = "libc.so.6";

TEST(SharedLibrary, BindsAFunctionThatThenRuns) {
  std::string error;
  auto library = SharedLibrary::Open(kPresentLibrary, &error);
  ASSERT_TRUE(library) << error;
  decltype(&std::strlen) length = nullptr;
  ASSERT_TRUE(library->Bind(&length, "strlen", &error)) << error;
  EXPECT_EQ(length("four"), 4u);
}

TEST(SharedLibrary, SaysWhatIsMissing) {
  struct Case {
    const char* library;
    const char* symbol;  // nullptr: the library itself does not open
    const char* named;   // what the reason must name
  };
  const Case cases[] = {
      {"libvelto-no-such-library.so.9", nullptr, "libvelto-no-such-library.so.9"},
      {kPresentLibrary, "velto_no_such_function", "velto_no_such_function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    std::string error;
    auto library = SharedLibrary::Open(c.library, &error);
    if (c.symbol == nullptr) {
      EXPECT_FALSE(library);
    } else {
      ASSERT_TRUE(library) << error;
      int (*function)() = reinterpret_cast<int (*)()>(1);
      EXPECT_FALSE(library->Bind(&function, c.symbol, &error));
      EXPECT_EQ(function, nullptr);
      EXPECT_NE(error.find(c.library), std::string::npos) << error;
    }
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace velto::platform
