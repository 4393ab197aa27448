// The fixture of the command-line tests: a private directory per test and a run of the built
// veltorw with its exit status, stdout and stderr, the emulated board at scale 0.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/child_process.h"

namespace velto::cli::testing {

namespace fs = std::filesystem;
using nlohmann::json;

inline const std::string kExamples = VELTO_EXAMPLES_DIR;
inline const std::string kFirmware = kExamples + "/firmware.srec";
inline const std::string kParam = kExamples + "/firmware.param";
inline const std::string kCopy = kExamples + "/firmware.copy";

inline std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits (up to 15 s) until the file holds `text`, as a child process writes it; false if it never
// does.
inline bool WaitForText(const fs::path& path, const std::string& text) {
  for (int i = 0; i < 3000; ++i) {
    if (Slurp(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Ctrl-C (or another `signal`) at a chosen point of a child's run: once `err` (the child's stderr)
// holds `text`, the signal to `pid`, then its exit status; -1 when the text never came (the child
// is killed) or the child did not exit by itself.
inline int InterruptWhen(pid_t pid, const fs::path& err, const std::string& text, int signal = SIGINT) {
  const bool seen = WaitForText(err, text);
  ::kill(pid, seen ? signal : SIGKILL);
  const platform::ChildExit exit = platform::WaitForPid(pid);
  return seen && exit.exited ? exit.code : -1;
}

// The shell that reads the command lines of Cli::Veltorw (their arguments are shell words).
inline constexpr char kShell[] = "/bin/sh";

struct Outcome {
  int exit;
  std::string out;
  std::string err;
  json Json() const { return json::parse(out); }
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELTO_EMU_SCALE", "0", 1);  // the emulator instant, in every child
    char pattern[] = "/tmp/veltorw-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // No serial adapters of this host in the children's board lists: a device folder that is not there.
    setenv("VELTO_DEV_DIR", Path("no-dev").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // `before` runs in the same shell first (e.g. a writer into a named pipe, started in the background).
  // `input` is what standard input reads.
  Outcome Veltorw(const std::string& args, const std::string& before = "", const std::string& input = "/dev/null") {
    const std::string out = Path("stdout");
    const std::string err = Path("stderr");
    platform::ChildOptions streams;
    streams.in = platform::ChildStream::File(input);
    streams.out = platform::ChildStream::File(out);
    streams.err = platform::ChildStream::File(err);
    platform::Child shell =
        platform::Child::Start(kShell, {"-c", before + std::string(VELTORW_PATH) + " " + args}, streams);
    const platform::ChildExit exit = shell.Wait();
    return {exit.exited ? exit.code : -1, Slurp(out), Slurp(err)};
  }

  fs::path dir_;
};

}  // namespace velto::cli::testing
