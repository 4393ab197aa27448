// Where serial numbers come from: a counter file (serials.json), an SQLite database
// (sqlite:PATH) or a PostgreSQL server (postgresql://...). Every source hands a number out once:
// it is *reserved* for one board run before the run starts, then *used* when the run succeeded
// or *void* when it failed (a failed board may already carry it), and never handed out again.
//
// A station killed in the middle of a run leaves its reservation. Every station's start voids
// the reservations that are stale: those of a process of this host that has ended, and any older
// than kStaleAfter (no run takes that long; a station on another host may still be running one
// younger). Voiding is safe in every case, even of a run still alive: a void number is never
// handed out again, so the worst it costs is a gap, never a number twice.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::cli {

inline constexpr char kSerialReserved[] = "reserved";
inline constexpr char kSerialUsed[] = "used";
inline constexpr char kSerialVoid[] = "void";

// A reservation of this age is void whoever holds it.
inline constexpr std::chrono::hours kStaleAfter{1};

// Who asks for a number.
struct SerialClaim {
  std::string board;
  std::string station;
  std::string run;   // the board run's id, as its record carries it
  std::string host;
  int64_t pid = 0;
  std::string time;  // UTC, as the records write it
};

struct SerialAllocation {
  int64_t serial = 0;
  std::string state;
  SerialClaim claim;
  std::string ended;  // when it became used or void; "" while reserved
};

// How a new source starts; given for an existing one, it must agree with it.
struct SerialSetup {
  std::optional<int64_t> start;
  std::optional<int64_t> step;
  bool create = true;  // false: a source that has no numbers yet is not set up (a dry run)
};

inline constexpr int64_t kDefaultSerialStep = 1;

class SerialSource {
 public:
  virtual ~SerialSource() = default;

  // Voids the stale reservations (above) as of `now`; their count in `voided`.
  virtual bool VoidStale(std::chrono::system_clock::time_point now, int* voided, std::string* error) = 0;
  // The next number, reserved for `claim`.
  virtual std::optional<int64_t> Reserve(const SerialClaim& claim, std::string* error) = 0;
  // Marks `serial` of run `run` used or void (at `time`). A reservation voided as stale meanwhile
  // becomes used all the same when its own run succeeded: its number went to no one else.
  virtual bool Settle(int64_t serial, const std::string& run, bool used, const std::string& time,
                      std::string* error) = 0;
  // The allocations the source holds, oldest first.
  virtual std::optional<std::vector<SerialAllocation>> List(std::string* error) = 0;
  // The number the next reservation would get.
  virtual std::optional<int64_t> Peek(std::string* error) = 0;
  // The step between numbers.
  virtual std::optional<int64_t> Step(std::string* error) = 0;
};

// Opens the source SOURCE names (set up as `setup` says when it is new). nullptr with the reason.
std::unique_ptr<SerialSource> OpenSerialSource(const std::string& source, const SerialSetup& setup,
                                               std::string* error);

// Whether a reservation is stale for a station on `host` (this one) when reservations made before
// `cutoff` (UTC text: now less kStaleAfter) are.
bool IsStale(const SerialAllocation& a, const std::string& cutoff, const std::string& host);
std::string StaleCutoff(std::chrono::system_clock::time_point now);

// Whether SOURCE names a database (sqlite:PATH, postgresql://... or postgres://...) rather than a
// file.
bool IsSqliteSource(const std::string& source);
bool IsPostgresSource(const std::string& source);

// SOURCE as it may be shown: a PostgreSQL connection's password left out.
std::string ShownSource(const std::string& source);

}  // namespace velto::cli
