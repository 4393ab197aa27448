// The host methods of flash work: programming from S-record files or host arrays, comparing the
// target with an S-record image, reading both flashes back into host arrays. Each returns the
// 16-bit result code the host sees. The target configuration methods (ConfigureTarget,
// MassEraseOption) are in target/target_config.h.
#pragma once

#include <cstdint>

#include "automation/automation.h"
#include "target/target_config.h"

namespace velto::files {
struct FlashImage;
}

namespace velto::flash {

// What programming makes of a loaded image before it sends anything: 237 when its counts exceed
// the buffers (a file that repeats addresses claims more than they hold), 12 when its instruction
// bytes are no whole 4-byte slots, else 0. A host that loads an image itself (`veltorw image`)
// judges it by this too.
int ProgrammingVerdict(const files::FlashImage& image);

// The read-back buffers of CompareSrecWithCfg.
inline constexpr int kReadbackDataFlashBytes = 2048;  // 64 rows
inline constexpr int kReadbackInstrWords = 30720;     // 960 rows

// File names are 8-bit text (the control converts BSTRs); nullptr or "" configuration file
// names mean none.
int ProgramFromSrec(const char* Filename);
int ProgramFromSrecWithCfg(const char* Filename, const char* BCfgFilename, const char* PCfgFilename);
int CompareSrecWithCfg(const char* Filename, const char* BCfgFilename, const char* PCfgFilename);

int ProgramFlash(int32_t nDataFlashStartAddr, int32_t nInstrFlashStartAddr, VARIANT* pDataFlashBlock,
                 int32_t nDataFlashSz, int32_t nRsvdDataFlashSz, VARIANT* pInstrFlashBlock, int32_t nInstrFlashSz,
                 short nTargetID);

int ReadFlash(int32_t nDataFlashStartAddr, int32_t nInstrFlashStartAddr, VARIANT* pDataFlashBlock,
              int32_t& nDataFlashSz, VARIANT* pInstrFlashBlock, int32_t& nInstrFlashSz, short nTargetID);

}  // namespace velto::flash
