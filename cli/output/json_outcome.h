// With --json, every run ends with one JSON object on stdout. A verb's report prints its own; a
// run that ends without one (a usage error, a board that cannot be opened, a file refused before
// any report) gets {"error": "usage"|"failed", "message": ...} from here. What the run writes to
// stderr is still written there, and kept as the object's message.
#pragma once

#include <iostream>
#include <streambuf>
#include <string>

namespace velto::cli {

// The kinds of "error" an object without a report carries.
inline constexpr char kUsageErrorKind[] = "usage";
inline constexpr char kFailedErrorKind[] = "failed";

class JsonOutcome {
 public:
  // Keeps a copy of std::cerr's lines while it lives (and only then).
  JsonOutcome();
  ~JsonOutcome();
  JsonOutcome(const JsonOutcome&) = delete;
  JsonOutcome& operator=(const JsonOutcome&) = delete;

  void MarkPrinted() { printed_ = true; }
  bool printed() const { return printed_; }
  // The lines written to stderr so far, without the "veltorw: " in front, joined by line feeds.
  std::string messages() const;
  // Prints {"error": kind, "message": ...} unless an object was printed already.
  void FinishWithError(const char* kind, const std::string& message = {});

 private:
  // Passes every character to stderr's own buffer and keeps a copy.
  class Tee : public std::streambuf {
   public:
    Tee(std::streambuf* target, std::string& copy) : target_(target), copy_(copy) {}

   protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override { return target_->pubsync(); }

   private:
    std::streambuf* target_;
    std::string& copy_;
  };

  std::string copy_;
  Tee tee_;
  std::streambuf* previous_;
  bool printed_ = false;
};

// Whether the command line asks for --json (looked for before it is parsed, so that a command line
// CLI11 refuses is answered in JSON too). Arguments after "--" are not options.
bool WantsJson(int argc, char** argv);

}  // namespace velto::cli
