// The values a run sets in its parameter file (--set NAME=VALUE): the command line's pairs and
// their placeholders, filled for one board's run: {serial} (with a width, {serial:06}), {board},
// {n} (the board's place on the line, from 1), {date} (UTC, 2027-01-03) and {station}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/parameter_values.h"

namespace velto::cli {

// What the placeholders of one board's run stand for.
struct RunPlaces {
  std::optional<int64_t> serial;  // none without --serials
  std::string board;
  int n = 1;
  std::string date;
  std::string station;
};

// NAME=VALUE as --set takes it; nullopt with the reason for text without '=' or with no name.
std::optional<files::ParameterValue> ParseSet(const std::string& text, std::string* error);

// Whether any value asks for the serial.
bool NeedsSerial(const std::vector<files::ParameterValue>& values);

// `text` with its placeholders filled; nullopt with the reason for an unknown placeholder, a
// malformed width or {serial} without a serial.
std::optional<std::string> FillPlaces(const std::string& text, const RunPlaces& places, std::string* error);

// Every value filled; nullopt with the reason (the --set named) for the first that cannot be.
std::optional<std::vector<files::ParameterValue>> FillValues(const std::vector<files::ParameterValue>& values,
                                                             const RunPlaces& places, std::string* error);

// Today's date in UTC as {date} gives it.
std::string UtcDate();

}  // namespace velto::cli
