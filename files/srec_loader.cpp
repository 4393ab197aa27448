// LoadSrecImage: the device type through the target reader, then the S-record file record by record,
// then the configuration files.
#include "files/srec_loader.h"

#include <cstdint>
#include <cstring>

#include "files/copy_file.h"
#include "files/parameter_file.h"
#include "files/srec_file_reader.h"
#include "files/srec_record.h"
#include "link/result_codes.h"

namespace velto::files {
namespace {

namespace rc = link::rc;

constexpr uint8_t kUnloaded = 0xFF;

bool Given(const char* path) { return path != nullptr && *path != '\0'; }

// Reading state across the lines of one file.
struct RecordCounts {
  int64_t data_records = 0;
  bool count_read = false;
  int64_t expected = 0;
};

// The result code of a record's check: kOk for a good record.
int CheckCode(RecordCheck check) {
  switch (check) {
    case RecordCheck::kShort:
      return rc::kSrecRecordShort;
    case RecordCheck::kChecksum:
      return rc::kSrecChecksum;
    case RecordCheck::kGood:
      break;
  }
  return rc::kOk;
}

int LoadDataRecord(const uint8_t* line, int length, int address_bytes, RecordCounts& counts,
                   FlashImage& image) {
  ++counts.data_records;  // every data record counts, also one that is then skipped
  AddToCount(image.DataRecords, 1);
  SrecRecord record;
  const int checked = CheckCode(ParseRecord(line, length, address_bytes, RecordKind::kData, record));
  if (checked != rc::kOk) return checked;
  if (record.data_bytes == 0) return rc::kOk;
  Placement place = PlaceRecord(image, record.address, record.data_bytes);
  if (place.destination == nullptr) return rc::kOk;
  std::memcpy(place.destination, record.data, static_cast<size_t>(record.data_bytes));
  AddToCount(*place.counter, record.data_bytes);
  return rc::kOk;
}

int LoadCountRecord(const uint8_t* line, int length, RecordCounts& counts) {
  if (counts.count_read) return rc::kOk;  // only the first S5 record counts
  SrecRecord record;
  const int checked = CheckCode(ParseRecord(line, length, AddressBytes('5'), RecordKind::kCount, record));
  if (checked != rc::kOk) return checked;
  counts.expected = record.address;
  counts.count_read = true;
  return rc::kOk;
}

// The termination record ends the load whatever its checksum says; the host is told.
bool TerminationGood(const uint8_t* line, int length, char type) {
  SrecRecord record;
  return ParseRecord(line, length, AddressBytes(type), RecordKind::kCount, record) == RecordCheck::kGood;
}

// Reads records until the end of the file or a termination record. Returns kOk or kSrecNotS ..
// kSrecRecordShort; `line_number` is the line of the last record read (a line longer than
// kSrecLineBytes is read in pieces that keep its number).
int LoadRecords(SrecFileReader& reader, FlashImage& image, int& line_number) {
  uint8_t line[kSrecLineBytes];
  RecordCounts counts;
  bool line_open = false;
  while (!reader.AtEnd()) {
    int length = reader.ReadLine(line, kSrecLineBytes);
    if (length == 0) break;
    if (!line_open) ++line_number;
    line_open = line[length - 1] != '\n';
    if (line[0] != 'S') return rc::kSrecNotS;
    char type = length > 1 ? static_cast<char>(line[1]) : '\0';
    int result = rc::kOk;
    switch (type) {
      case '0':
        break;
      case '1':
      case '2':
      case '3':
        result = LoadDataRecord(line, length, AddressBytes(type), counts, image);
        break;
      case '5':
        result = LoadCountRecord(line, length, counts);
        break;
      case '7':
      case '8':
      case '9':
        image.TerminationSeen = true;
        image.TerminationLine = line_number;
        image.TerminationChecksumGood = TerminationGood(line, length, type);
        if (counts.count_read && counts.data_records != counts.expected) return rc::kSrecCount;
        return rc::kOk;
      default:  // S4, S6 and anything that is not a digit
        return rc::kSrecType;
    }
    if (result != rc::kOk) return result;
  }
  return rc::kOk;  // no termination record: the count is not compared (TerminationSeen stays false)
}

void ResetCounts(FlashImage& image) {
  image.DataFlashCount = 0;
  image.InstrByteCount = 0;
  image.ParameterByteCount = 0;
  image.CopiedByteCount = 0;
  image.TerminationSeen = false;
  image.DataRecords = 0;
  image.TerminationLine = 0;
  image.TerminationChecksumGood = false;
}

// The load after the device type: the file, then the parameter file, then the copy file through
// `target` (none: no copy file can be applied).
int Load(TargetReader* target, uint16_t device_type, const char* path, const char* parameterFilePath,
         const char* copyFilePath, FlashImage* image, LoadStop& stop) {
  if (image == nullptr) return rc::kFailure;
  ResetCounts(*image);
  stop.file = LoadedFile::kSrec;
  if (!Given(path)) return rc::kSrecOpen;
  stop.file = LoadedFile::kNone;
  if (Given(copyFilePath) && target == nullptr) return rc::kBadArgument;
  stop.file = LoadedFile::kSrec;
  image->DeviceType = device_type;

  SrecFileReader reader;
  if (!reader.Open(path, "rb")) return rc::kSrecOpen;
  std::memset(image->DataFlashArea, kUnloaded, sizeof image->DataFlashArea);
  std::memset(image->InstrBuffer, kUnloaded, sizeof image->InstrBuffer);
  int line_number = 0;
  int result = LoadRecords(reader, *image, line_number);
  // A read that failed ends the lines early: what was read is no image, whatever it parsed as.
  if (reader.Failed()) result = rc::kSrecOpen;
  reader.Close();
  if (result != rc::kOk) {
    if (result != rc::kSrecOpen) stop.line = line_number;
    return result;
  }

  if (Given(parameterFilePath)) {
    stop = {LoadedFile::kParameter, 0};
    if (int applied = ApplyParameterFile(parameterFilePath, image, &stop.line); applied != rc::kOk) return applied;
  }
  if (Given(copyFilePath)) {
    stop = {LoadedFile::kCopy, 0};
    if (int applied = ApplyCopyFile(*target, copyFilePath, image, &stop.line); applied != rc::kOk) return applied;
  }
  stop = {};
  return rc::kOk;
}

}  // namespace

int LoadSrecImage(TargetReader& target, const char* path, const char* parameterFilePath, const char* copyFilePath,
                  FlashImage* image, LoadStop* stop) {
  LoadStop ignored;
  LoadStop& where = stop != nullptr ? *stop : ignored;
  where = {};
  if (image == nullptr) return rc::kFailure;
  ResetCounts(*image);
  if (!Given(path)) {
    where.file = LoadedFile::kSrec;
    return rc::kSrecOpen;
  }

  uint16_t device_type = 0;
  if (int result = target.ReadDeviceType(device_type); result != rc::kOk) return result;
  return Load(&target, device_type, path, parameterFilePath, copyFilePath, image, where);
}

int LoadSrecImageForDevice(uint16_t device_type, const char* path, const char* parameterFilePath,
                           const char* copyFilePath, FlashImage* image, LoadStop* stop) {
  LoadStop ignored;
  LoadStop& where = stop != nullptr ? *stop : ignored;
  where = {};
  return Load(nullptr, device_type, path, parameterFilePath, copyFilePath, image, where);
}

}  // namespace velto::files
