// Parsing and bookkeeping of the armed faults.
#include "adapter/faults.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace velto::adapter {
namespace {

struct KindName {
  std::string_view name;
  FaultKind kind;
  bool needs_arg;
};
constexpr KindName kKinds[] = {
    {"drop", FaultKind::kDrop, false},       {"delay", FaultKind::kDelay, true},
    {"corrupt", FaultKind::kCorrupt, false}, {"error", FaultKind::kError, true},
    {"m", FaultKind::kFailureM, true},       {"c3", FaultKind::kFailureC3, true},
    {"noise", FaultKind::kNoise, true},      {"partial", FaultKind::kPartial, true},
    {"stall", FaultKind::kStall, false},     {"disconnect", FaultKind::kDisconnect, false},
};

bool ParseNumber(std::string_view text, uint64_t& value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& bytes) {
  if (text.empty() || text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    uint8_t byte = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return false;
    bytes.push_back(byte);
  }
  return true;
}

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// The default WHEN of a kind given without one.
FaultWhen DefaultWhen(FaultKind kind) {
  switch (kind) {
    case FaultKind::kPartial:
    case FaultKind::kDisconnect: return FaultWhen::kPut;
    case FaultKind::kStall: return FaultWhen::kPacket;
    default: return FaultWhen::kAnswer;
  }
}

bool ParseWhen(std::string_view text, Fault& fault, std::string* error) {
  uint64_t value = 0;
  auto with_prefix = [&](std::string_view prefix, FaultWhen when) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    fault.when = when;
    return true;
  };
  if (text == "*") {
    fault.when = FaultWhen::kEvery;
    return true;
  }
  std::string_view number = text;
  if (with_prefix("pkt=", FaultWhen::kPacket) || with_prefix("put=", FaultWhen::kPut)) {
    number = text.substr(4);
  } else if (with_prefix("tag=", FaultWhen::kTag)) {
    number = text.substr(4);
  } else {
    fault.when = DefaultWhen(fault.kind);
  }
  if (!ParseNumber(number, value)) return Fail(error, "bad fault selector '" + std::string(text) + "'");
  if (fault.when == FaultWhen::kTag) {
    if (value > 0xFFFF) return Fail(error, "tag out of range in '" + std::string(text) + "'");
    fault.tag = static_cast<uint16_t>(value);
  } else {
    if (value == 0) return Fail(error, "counts start at 1 in '" + std::string(text) + "'");
    fault.count = value;
  }
  return true;
}

bool ParseItem(std::string_view item, Fault& fault, std::string* error) {
  std::string_view when;
  if (size_t at = item.find('@'); at != std::string_view::npos) {
    when = item.substr(at + 1);
    item = item.substr(0, at);
  }
  std::string_view arg;
  bool has_arg = false;
  if (size_t colon = item.find(':'); colon != std::string_view::npos) {
    arg = item.substr(colon + 1);
    item = item.substr(0, colon);
    has_arg = true;
  }
  const KindName* kind = nullptr;
  for (const KindName& k : kKinds) {
    if (k.name == item) kind = &k;
  }
  if (!kind) return Fail(error, "unknown fault '" + std::string(item) + "'");
  if (kind->needs_arg != has_arg) return Fail(error, "fault '" + std::string(item) + "' " +
                                                         (kind->needs_arg ? "needs :ARG" : "takes no argument"));
  fault = Fault{};
  fault.kind = kind->kind;
  fault.when = DefaultWhen(kind->kind);
  uint64_t value = 0;
  switch (kind->kind) {
    case FaultKind::kNoise:
      if (!ParseHexBytes(arg, fault.bytes)) return Fail(error, "noise needs hex bytes, got '" + std::string(arg) + "'");
      break;
    case FaultKind::kError:
    case FaultKind::kFailureM:
    case FaultKind::kFailureC3:
      if (!ParseNumber(arg, value) || value > 0xFF) return Fail(error, "bad adapter code '" + std::string(arg) + "'");
      fault.code = static_cast<uint8_t>(value);
      break;
    case FaultKind::kDelay:
    case FaultKind::kPartial:
      if (!ParseNumber(arg, value) || value > 0xFFFFFFFFu) return Fail(error, "bad number '" + std::string(arg) + "'");
      fault.arg = static_cast<uint32_t>(value);
      break;
    default: break;
  }
  return when.empty() || ParseWhen(when, fault, error);
}

}  // namespace

bool ParseFaults(std::string_view text, std::vector<Fault>& faults, std::string* error) {
  std::vector<Fault> parsed;
  while (!text.empty()) {
    size_t semi = text.find(';');
    std::string_view item = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.remove_prefix(1);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) item.remove_suffix(1);
    if (item.empty()) continue;
    Fault fault;
    if (!ParseItem(item, fault, error)) return false;
    parsed.push_back(std::move(fault));
  }
  faults.insert(faults.end(), parsed.begin(), parsed.end());
  return true;
}

bool FaultPlan::Arm(std::string_view text, std::string* error) {
  std::vector<Fault> faults;
  if (!ParseFaults(text, faults, error)) return false;
  for (const Fault& fault : faults) Arm(fault);
  return true;
}

void FaultPlan::Arm(const Fault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t base = 0;
  switch (fault.when) {
    case FaultWhen::kAnswer: base = answers_; break;
    case FaultWhen::kPacket: base = packets_; break;
    case FaultWhen::kPut: base = puts_; break;
    default: break;
  }
  armed_.push_back({fault, base});
}

void FaultPlan::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_.clear();
  stalled_ = false;
  disconnected_ = false;
}

AnswerFaults FaultPlan::OnPacket(uint16_t tag, bool has_answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++packets_;
  if (has_answer) ++answers_;
  AnswerFaults result;
  for (auto it = armed_.begin(); it != armed_.end();) {
    const Fault& f = it->fault;
    bool hit = false;
    bool once = true;
    switch (f.when) {
      case FaultWhen::kAnswer: hit = has_answer && answers_ == it->base + f.count; break;
      case FaultWhen::kPacket: hit = packets_ == it->base + f.count; break;
      case FaultWhen::kTag: hit = tag == f.tag; once = false; break;
      case FaultWhen::kEvery: hit = has_answer; once = false; break;
      case FaultWhen::kPut: break;
    }
    if (!hit || f.kind == FaultKind::kPartial) {
      ++it;
      continue;
    }
    switch (f.kind) {
      case FaultKind::kDrop: result.drop = true; break;
      case FaultKind::kCorrupt: result.corrupt = true; break;
      case FaultKind::kDelay: result.delay_ms += f.arg; break;
      case FaultKind::kNoise: result.noise.insert(result.noise.end(), f.bytes.begin(), f.bytes.end()); break;
      case FaultKind::kError:
      case FaultKind::kFailureM:
      case FaultKind::kFailureC3: result.replace = f; break;
      case FaultKind::kStall: stalled_ = true; break;
      case FaultKind::kDisconnect: disconnected_ = true; break;
      default: break;
    }
    it = once ? armed_.erase(it) : it + 1;
  }
  return result;
}

int FaultPlan::OnPut(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++puts_;
  int taken = count;
  for (auto it = armed_.begin(); it != armed_.end();) {
    const Fault& f = it->fault;
    bool put_fault = f.kind == FaultKind::kPartial || f.kind == FaultKind::kDisconnect ||
                     (f.kind == FaultKind::kStall && f.when == FaultWhen::kPut);
    bool hit = put_fault && ((f.when == FaultWhen::kPut && puts_ == it->base + f.count) ||
                             (f.when == FaultWhen::kEvery && f.kind == FaultKind::kPartial));
    if (!hit) {
      ++it;
      continue;
    }
    if (f.kind == FaultKind::kPartial) taken = std::min<int>(taken, static_cast<int>(f.arg));
    if (f.kind == FaultKind::kDisconnect) disconnected_ = true;
    if (f.kind == FaultKind::kStall) stalled_ = true;
    it = f.when == FaultWhen::kEvery ? it + 1 : armed_.erase(it);
  }
  if (disconnected_) return 0;
  return taken;
}

bool FaultPlan::Stalled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stalled_;
}

bool FaultPlan::Disconnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return disconnected_;
}

}  // namespace velto::adapter
