// The Windows command line of a board's child: each argument quoted so that the child's parser
// gives it back unchanged (backslashes are literal except before a quote).
#include <gtest/gtest.h>

#include "platform/windows_command_line.h"

namespace velto::platform::testing {
namespace {

// The parser's rules for the arguments after the program's name: 2n backslashes and a quote are
// n backslashes and a quote that opens or closes; 2n+1 and a quote are n and a literal quote.
std::vector<std::string> ParseArguments(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else {
          quoted = !quoted;
        }
        continue;
      }
      arg.append(backslashes, '\\');
      if (i == line.size() || (!quoted && (line[i] == ' ' || line[i] == '\t'))) break;
      arg += line[i];
    }
    args.push_back(arg);
  }
  return args;
}

TEST(WindowsCommandLine, QuotesOnlyWhatTheParserWouldSplitOrStrip) {
  const struct {
    std::string arg;
    std::string quoted;
  } cases[] = {
      {"program", "program"},
      {"emu:C:\\boards\\a.json?scale=0", "emu:C:\\boards\\a.json?scale=0"},  // backslashes alone stay single
      {"", "\"\""},                                                          // else it would vanish
      {"C:\\Program Files\\fw.srec", "\"C:\\Program Files\\fw.srec\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},                         // a backslash before a quote is doubled
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},  // and so is one before the closing quote
      {"C:\\two\\\\ end\\\\", "\"C:\\two\\\\ end\\\\\\\\\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteWindowsArgument(c.arg), c.quoted) << c.arg;
    EXPECT_EQ(ParseArguments(c.quoted), std::vector<std::string>{c.arg}) << c.quoted;
  }
}

TEST(WindowsCommandLine, TheWholeLineParsesBackToTheArguments) {
  const std::vector<std::string> args = {"--board",  "emu:C:\\x y\\b.json", "--outcome-fd", "1234", "",
                                         "\\\\srv\\share\\", "\"", "--", "last arg\\"};
  const std::string line = WindowsCommandLine("C:\\Program Files\\velto\\veltorw.exe", args);
  const std::string program = "\"C:\\Program Files\\velto\\veltorw.exe\"";
  ASSERT_EQ(line.rfind(program + " ", 0), 0u) << line;
  EXPECT_EQ(ParseArguments(line.substr(program.size())), args) << line;
}

}  // namespace
}  // namespace velto::platform::testing
