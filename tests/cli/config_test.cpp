// The configuration files: the user's ($XDG_CONFIG_HOME/veltorw/config.toml) and ./veltorw.toml,
// the command line over the environment over the local file over the user's, a bad file refused
// with its line, and `veltorw config` saying where each value came from.
#include <string>

#include "tests/cli/cli_fixture.h"

namespace velto::cli::testing {
namespace {

// Drives the real command line against configuration files written into a temporary folder and
// checks which value wins, where it is said to come from, and how a bad file is refused. A test
// writes its files with User and Local, then Run starts the tool in the working folder with
// XDG_CONFIG_HOME pointing at the test's own folder. Setting goes through Run to read one entry of
// the JSON settings. The files must be written before the run that is meant to see them.
class Config : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    // An ofstream creates no folders, so without these User and Local would write nothing and
    // report no error.
    fs::create_directories(dir_ / "xdg" / "veltorw");
    fs::create_directories(dir_ / "work");
  }
  void User(const std::string& text) { std::ofstream(dir_ / "xdg" / "veltorw" / "config.toml") << text; }
  void Local(const std::string& text) { std::ofstream(dir_ / "work" / "veltorw.toml") << text; }
  // veltorw run in the working folder, with the user's folder and `env` set.
  Outcome Run(const std::string& args, const std::string& env = "") {
    // The assignments stand in front of the command, so they hold for that one process and do not
    // leak into the next run.
    return Veltorw(args, "cd " + Path("work") + " && XDG_CONFIG_HOME=" + Path("xdg") + " " + env + " ");
  }
  json Setting(const std::string& key, const std::string& args = "", const std::string& env = "") {
    const Outcome run = Run(args + " --json config", env);
    EXPECT_EQ(run.exit, 0) << run.err;
    // at() throws on a missing key, so a setting that is not listed fails the test.
    return run.Json().at("settings").at(key);
  }
};

TEST_F(Config, TheCommandLineWinsOverTheEnvironmentOverTheFiles) {
  // Only board is also set locally; target and progress stay here to show that the files merge key
  // by key.
  User("board = \"emu:user.json\"\ntarget = 0x17\nprogress = \"none\"\n");
  Local("# this bench\nboard = \"emu:local.json\"\n");
  struct Case {
    std::string args;
    std::string env;
    std::string value;
    std::string source;
  } cases[] = {
      {"", "", "emu:local.json", "veltorw.toml:2"},
      {"", "VELTO_BOARD=emu:env.json", "emu:env.json", "VELTO_BOARD"},
      {"--board emu:typed.json", "VELTO_BOARD=emu:env.json", "emu:typed.json", "--board"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " " + c.env);
    EXPECT_EQ(Setting("board", c.args, c.env), (json{{"value", c.value}, {"source", c.source}}));
  }
  EXPECT_EQ(Setting("target"), (json{{"value", "0x17"}, {"source", Path("xdg") + "/veltorw/config.toml:2"}}));
  EXPECT_EQ(Setting("progress", "--progress bar"), (json{{"value", "bar"}, {"source", "--progress"}}));
  EXPECT_EQ(Setting("log").at("source"), "default");
  // The files' values are used: the board file is the local one, the target the user's.
  const Outcome read = Run("--json smbus read-word 0x0D");
  ASSERT_EQ(read.exit, 0) << read.err;
  EXPECT_EQ(read.Json().at("target"), 0x17);
  EXPECT_TRUE(fs::exists(dir_ / "work" / "local.json"));
  EXPECT_EQ(Run("--json smbus read-word 0x0D --target 0x16").Json().at("target"), 0x16);
  const Outcome text = Run("config");
  EXPECT_NE(text.out.find("board     emu:local.json  veltorw.toml:2\n"), std::string::npos) << text.out;
}

TEST_F(Config, AFilesLogRecordsTheRecordedVerbsOnly) {
  Local("log = \"runs.jsonl\"\n");
  ASSERT_EQ(Run("-q version").exit, 0);
  EXPECT_FALSE(fs::exists(dir_ / "work" / "runs.jsonl"));
  ASSERT_EQ(Run("-q program " + kFirmware).exit, 0);
  EXPECT_NE(Slurp(dir_ / "work" / "runs.jsonl").find("\"program\""), std::string::npos);
}

TEST_F(Config, ABadFileIsRefusedWithItsLine) {
  struct Case {
    std::string text;
    std::string err;
  } cases[] = {
      {"board = \"emu\"\nborad = \"emu\"\n", "veltorw.toml:2: unknown key 'borad'"},
      {"\n\ntarget = 0x100\n", "veltorw.toml:3: target must be an address byte, 0 .. 0xFF"},
      {"target = \"0x16\"\n", "veltorw.toml:1: target must be an address byte"},
      {"progress = \"fancy\"\n", "veltorw.toml:1: progress must be auto, bar, json or none, not 'fancy'"},
      {"board = \n", "veltorw.toml:1: "},
      {"board = \"emu\"\n[\n", "veltorw.toml:2: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Local truncates the file, so each case is judged alone.
    Local(c.text);
    const Outcome run = Run("version");
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
    // rfind from position 0 matches only at the start; the cases ending after the line number
    // leave the rest of the message open.
    EXPECT_EQ(run.err.rfind("veltorw: " + c.err, 0), 0u) << run.err;
    EXPECT_EQ(Run("--json version").Json().at("error"), "usage");
  }
  // --help still helps.
  EXPECT_EQ(Run("--help").exit, 0);
}

}  // namespace
}  // namespace velto::cli::testing
