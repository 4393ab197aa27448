// The host methods of flash work: programming from S-record files or host arrays, comparing the
// target with an S-record image, reading both flashes back into host arrays. Each returns the
// 16-bit result code the host sees. The target configuration methods (ConfigureTarget,
// MassEraseOption) are in target/target_config.h.
#pragma once

#include <cstdint>

#include "bus/host_blocks.h"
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

// Programs the whole of both blocks (bytes; 4-byte words, bits 0 .. 21 used); the size arguments
// are not used. After the blocks' refusals: a negative nRsvdDataFlashSz is kBadArgument, blocks
// larger than a run can address kRunTooLarge, then the blocks' unreadable results.
int ProgramFlash(int32_t nDataFlashStartAddr, int32_t nInstrFlashStartAddr, bus::BlockIn pDataFlashBlock,
                 int32_t nDataFlashSz, int32_t nRsvdDataFlashSz, bus::BlockIn pInstrFlashBlock, int32_t nInstrFlashSz,
                 short nTargetID);

// Reads whole rows of both flashes into the two outputs (bytes; 4-byte words), made for the sizes
// asked: kRunTooLarge for more rows than a run can name, before either output is made; then both
// outputs are made, then opened, then the run writes into them (a failed run leaves what it read).
int ReadFlash(int32_t nDataFlashStartAddr, int32_t nInstrFlashStartAddr, bus::BlockOut& pDataFlashBlock,
              int32_t& nDataFlashSz, bus::BlockOut& pInstrFlashBlock, int32_t& nInstrFlashSz, short nTargetID);

}  // namespace velto::flash
