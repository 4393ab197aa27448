// A command line with a typo: an unknown verb is named with the verbs nearest to it (those under
// the verbs typed first, as they are typed there), a missing or extra argument points at the
// --help of the verb typed, whatever global options come before it.
#include <string>

#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

using Typos = Cli;

TEST_F(Typos, UnknownVerbsNameTheNearestAndMistakesPointAtTheVerbsHelp) {
  struct Case {
    const char* args;
    const char* err;  // the first line of stderr
  };
  const Case cases[] = {
      {"smbus readword", "veltorw: unknown verb 'readword'; did you mean 'read-word'?"},
      {"readword", "veltorw: unknown verb 'readword'; did you mean 'smbus read-word'?"},
      {"smbus read_word 0x0d", "veltorw: unknown verb 'read_word'; did you mean 'read-word'?"},
      {"--board emu -v smbsu read-word 1", "veltorw: unknown verb 'smbsu'; did you mean 'smbus'?"},
      {"--trace t.txt idnetify", "veltorw: unknown verb 'idnetify'; did you mean 'identify'?"},
      {"i2c dmup", "veltorw: unknown verb 'dmup'; did you mean 'dump' or 'smbus dump'?"},
      {"frobnicate", "veltorw: unknown verb 'frobnicate'; `veltorw --help` lists the verbs"},
      {"smbus read-word", "veltorw: CMD is required; see `veltorw smbus read-word --help`"},
      {"--board emu smbus write-word 0x40", "veltorw: WORD is required; see `veltorw smbus write-word --help`"},
      {"smbus", "veltorw: A subcommand is required; see `veltorw smbus --help`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Veltorw(c.args);
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err) << run.err;
  }
}

}  // namespace
}  // namespace velto::cli::testing
