// CVeltoRWCtrl: the control as a thin binding. Each of its 37 methods hands the call to the method
// of bus/, flash/ or link/ that does the work and returns that method's result unchanged. The
// class holds no data: what the methods remember (the adapter connection, the target
// configuration, a run's state) is process-wide and shared by every instance.
//
// Method names are those of the dispatch table (for DISPIDs 16 to 19 the type library publishes
// other names; control/dispatch_table.h has both). Destroying any instance closes the adapter
// connection for all of them.
#pragma once

#include "automation/automation.h"

namespace velto::control {

class CVeltoRWCtrl {
 public:
  // Touches nothing: the adapter is reached only by the methods.
  CVeltoRWCtrl() = default;
  // Calls the driver's CloseDevice, whether or not a board is open, ignoring its result.
  ~CVeltoRWCtrl();
  CVeltoRWCtrl(const CVeltoRWCtrl&) = delete;
  CVeltoRWCtrl& operator=(const CVeltoRWCtrl&) = delete;

  // SMBus word and command (DISPIDs 1, 2, 11).
  short WriteSMBusWord(short nSmbCmd, short nWord, short nTargetID);
  short ReadSMBusWord(short nSmbCmd, short& nWord, short nTargetID);
  short WriteSMBusCmd(short nSmbCmd, short nTargetID);

  // SMBus blocks (3, 4).
  short WriteSMBusBlock(short nSmbCmd, const VARIANT& DataBlock, short Len, short nTargetID);
  short ReadSMBusBlock(short nSmbCmd, VARIANT* DataBlock, short& nLen, short nTargetID);

  // The adapter (5 to 10, 23, 26, 30 to 32, 34, 35).
  short OpenDevice(BSTR* DevName);
  short CloseDevice();
  void GetFreeBoards(LONG nNumBrdsToGet, LONG& nNumBrds, BSTR* ListBrdNames);
  void GetAllBoards(LONG nNumBrdsToGet, LONG& nNumBrds, BSTR* ListBrdNames);
  short PutPacket(LONG nLen, VARIANT* vPkt, LONG& nBytesPut);
  short GetPacket(LONG nLen, VARIANT* vPkt, LONG& nBytesPut);
  void Delay(LONG nTime);
  short GetQD5140Version(short& nVersion, short& nRevision);
  short GPIOWrite(short nMask, short nData);
  short GPIORead(short nMask, short& nData);
  short GPIOMask(short nMask);
  short GetQD5140Name(VARIANT* NameDataBlock, short& nLen);
  short SetQD5140Name(const VARIANT& NameDataBlock, short nLen);

  // I2C (12, 24, 25); nOperation is an I2COperation.
  short I2CReadWrite(short nOperation, short nTargetAddrOrData, short nWordAddr, short& nData);
  short I2CReadBlock(short nWordAddr, VARIANT* DataBlock, short& nExpectedLen, short nTargetID);
  short I2CWriteBlock(short nWordAddr, const VARIANT& DataBlock, short nLen, short nTargetID);

  // Errors the adapter reported for writes that expect no answer (13).
  short CheckForError();

  // Single-wire (14, 15); eType is a OneWireType.
  short WriteOneWire(short eType, short nOneWireCmd, short nWord);
  short ReadOneWire(short eType, short nOneWireCmd, short& nWord);

  // I2C blocks over SMBus (16 to 19).
  short WriteReadI2CBusBlock(short nSubCmd, short nWR_size, short nRD_size, VARIANT* DataBlock, short& nLen,
                             short nTargetID);
  short ReadI2CBusBlock(short nSubCmd, VARIANT* DataBlock, short& nLen, short nTargetID);
  short WriteI2CBusBlock(short nSubCmd, const VARIANT& DataBlock, short nLen, short nTargetID);
  short ReadI2CBusBlockNcmd(VARIANT* DataBlock, short& nLen, short nTargetID);

  // Flash programming and read-back (20 to 22, 28, 29); file names are converted to 8-bit text.
  short ProgramFromSrec(BSTR* Filename);
  short ProgramFromSrecWithCfg(BSTR* Filename, BSTR* BCfgFilename, BSTR* PCfgFilename);
  short CompareSrecWithCfg(BSTR* Filename, BSTR* BCfgFilename, BSTR* PCfgFilename);
  short ProgramFlash(LONG nDataFlashStartAddr, LONG nInstrFlashStartAddr, VARIANT* pDataFlashBlock,
                     LONG nDataFlashSz, LONG nRsvdDataFlashSz, VARIANT* pInstrFlashBlock, LONG nInstrFlashSz,
                     short nTargetID);
  short ReadFlash(LONG nDataFlashStartAddr, LONG nInstrFlashStartAddr, VARIANT* pDataFlashBlock,
                  LONG& nDataFlashSz, VARIANT* pInstrFlashBlock, LONG& nInstrFlashSz, short nTargetID);

  // Packet scripts (27).
  short BlastPackets(BSTR* Filename);

  // Target configuration (33, 36).
  short MassEraseOption(short nAllow);
  short ConfigureTarget(LONG nPFRowEraseDelay, LONG nPFMassEraseDelay, LONG nPFProgRowDelay, LONG nDFRowEraseDelay,
                        LONG nDFMassEraseDelay, LONG nDFProgRowDelay, LONG nPFEraseRowSize, LONG nPFProgRowSize,
                        LONG nDFEraseRowSize, LONG nDFProgRowSize, LONG nRsvd1, LONG nRsvd2);

  // The About box (-552): shown by the presenter in force (control/about.h).
  void AboutBox();
};

}  // namespace velto::control
