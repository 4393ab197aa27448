// CVeltoRWCtrl: every method hands over to the bus, flash or link method of the same name.
#include "control/control.h"

#include <cstdint>
#include <string>

#include "bus/bus.h"
#include "automation/bstr_text.h"
#include "control/about.h"
#include "flash/flash_methods.h"
#include "target/target_config.h"
#include "link/driver.h"
#include "link/transaction.h"

namespace velto::control {
namespace {

// The flash methods take 8-bit file names; a null BSTR pointer is an empty name.
std::string FileName(BSTR* name) { return name ? automation::BstrToAnsi(*name) : std::string(); }

}  // namespace

CVeltoRWCtrl::~CVeltoRWCtrl() { (void)link::Drv().CloseDevice(); }

short CVeltoRWCtrl::WriteSMBusWord(short nSmbCmd, short nWord, short nTargetID) {
  return bus::WriteSMBusWord(nSmbCmd, nWord, nTargetID);
}
short CVeltoRWCtrl::ReadSMBusWord(short nSmbCmd, short& nWord, short nTargetID) {
  return bus::ReadSMBusWord(nSmbCmd, nWord, nTargetID);
}
short CVeltoRWCtrl::WriteSMBusCmd(short nSmbCmd, short nTargetID) { return bus::WriteSMBusCmd(nSmbCmd, nTargetID); }

short CVeltoRWCtrl::WriteSMBusBlock(short nSmbCmd, const VARIANT& DataBlock, short Len, short nTargetID) {
  return bus::WriteSMBusBlock(nSmbCmd, DataBlock, Len, nTargetID);
}
short CVeltoRWCtrl::ReadSMBusBlock(short nSmbCmd, VARIANT* DataBlock, short& nLen, short nTargetID) {
  return bus::ReadSMBusBlock(nSmbCmd, DataBlock, nLen, nTargetID);
}

short CVeltoRWCtrl::OpenDevice(BSTR* DevName) { return bus::OpenDevice(DevName); }
short CVeltoRWCtrl::CloseDevice() { return bus::CloseDevice(); }
void CVeltoRWCtrl::GetFreeBoards(LONG nNumBrdsToGet, LONG& nNumBrds, BSTR* ListBrdNames) {
  bus::GetFreeBoards(nNumBrdsToGet, nNumBrds, ListBrdNames);
}
void CVeltoRWCtrl::GetAllBoards(LONG nNumBrdsToGet, LONG& nNumBrds, BSTR* ListBrdNames) {
  bus::GetAllBoards(nNumBrdsToGet, nNumBrds, ListBrdNames);
}
short CVeltoRWCtrl::PutPacket(LONG nLen, VARIANT* vPkt, LONG& nBytesPut) {
  return bus::PutPacket(nLen, vPkt, nBytesPut);
}
short CVeltoRWCtrl::GetPacket(LONG nLen, VARIANT* vPkt, LONG& nBytesPut) {
  return bus::GetPacket(nLen, vPkt, nBytesPut);
}
void CVeltoRWCtrl::Delay(LONG nTime) { bus::Delay(nTime); }
short CVeltoRWCtrl::GetQD5140Version(short& nVersion, short& nRevision) {
  return bus::GetQD5140Version(nVersion, nRevision);
}
short CVeltoRWCtrl::GPIOWrite(short nMask, short nData) { return bus::GPIOWrite(nMask, nData); }
short CVeltoRWCtrl::GPIORead(short nMask, short& nData) { return bus::GPIORead(nMask, nData); }
short CVeltoRWCtrl::GPIOMask(short nMask) { return bus::GPIOMask(nMask); }
short CVeltoRWCtrl::GetQD5140Name(VARIANT* NameDataBlock, short& nLen) {
  return bus::GetQD5140Name(NameDataBlock, nLen);
}
short CVeltoRWCtrl::SetQD5140Name(const VARIANT& NameDataBlock, short nLen) {
  return bus::SetQD5140Name(NameDataBlock, nLen);
}

short CVeltoRWCtrl::I2CReadWrite(short nOperation, short nTargetAddrOrData, short nWordAddr, short& nData) {
  return bus::I2CReadWrite(nOperation, nTargetAddrOrData, nWordAddr, nData);
}
short CVeltoRWCtrl::I2CReadBlock(short nWordAddr, VARIANT* DataBlock, short& nExpectedLen, short nTargetID) {
  return bus::I2CReadBlock(nWordAddr, DataBlock, nExpectedLen, nTargetID);
}
short CVeltoRWCtrl::I2CWriteBlock(short nWordAddr, const VARIANT& DataBlock, short nLen, short nTargetID) {
  return bus::I2CWriteBlock(nWordAddr, DataBlock, nLen, nTargetID);
}

short CVeltoRWCtrl::CheckForError() { return static_cast<short>(link::CheckForError()); }

short CVeltoRWCtrl::WriteOneWire(short eType, short nOneWireCmd, short nWord) {
  return bus::WriteOneWire(eType, nOneWireCmd, nWord);
}
short CVeltoRWCtrl::ReadOneWire(short eType, short nOneWireCmd, short& nWord) {
  return bus::ReadOneWire(eType, nOneWireCmd, nWord);
}

short CVeltoRWCtrl::WriteReadI2CBusBlock(short nSubCmd, short nWR_size, short nRD_size, VARIANT* DataBlock,
                                         short& nLen, short nTargetID) {
  return bus::WriteReadI2CBusBlock(nSubCmd, nWR_size, nRD_size, DataBlock, nLen, nTargetID);
}
short CVeltoRWCtrl::ReadI2CBusBlock(short nSubCmd, VARIANT* DataBlock, short& nLen, short nTargetID) {
  return bus::ReadI2CBusBlock(nSubCmd, DataBlock, nLen, nTargetID);
}
short CVeltoRWCtrl::WriteI2CBusBlock(short nSubCmd, const VARIANT& DataBlock, short nLen, short nTargetID) {
  return bus::WriteI2CBusBlock(nSubCmd, DataBlock, nLen, nTargetID);
}
short CVeltoRWCtrl::ReadI2CBusBlockNcmd(VARIANT* DataBlock, short& nLen, short nTargetID) {
  return bus::ReadI2CBusBlockNcmd(DataBlock, nLen, nTargetID);
}

short CVeltoRWCtrl::ProgramFromSrec(BSTR* Filename) { return flash::ProgramFromSrec(FileName(Filename).c_str()); }
short CVeltoRWCtrl::ProgramFromSrecWithCfg(BSTR* Filename, BSTR* BCfgFilename, BSTR* PCfgFilename) {
  return flash::ProgramFromSrecWithCfg(FileName(Filename).c_str(), FileName(BCfgFilename).c_str(),
                                       FileName(PCfgFilename).c_str());
}
short CVeltoRWCtrl::CompareSrecWithCfg(BSTR* Filename, BSTR* BCfgFilename, BSTR* PCfgFilename) {
  return flash::CompareSrecWithCfg(FileName(Filename).c_str(), FileName(BCfgFilename).c_str(),
                                   FileName(PCfgFilename).c_str());
}
short CVeltoRWCtrl::ProgramFlash(LONG nDataFlashStartAddr, LONG nInstrFlashStartAddr, VARIANT* pDataFlashBlock,
                                 LONG nDataFlashSz, LONG nRsvdDataFlashSz, VARIANT* pInstrFlashBlock,
                                 LONG nInstrFlashSz, short nTargetID) {
  return flash::ProgramFlash(nDataFlashStartAddr, nInstrFlashStartAddr, pDataFlashBlock, nDataFlashSz,
                             nRsvdDataFlashSz, pInstrFlashBlock, nInstrFlashSz, nTargetID);
}
short CVeltoRWCtrl::ReadFlash(LONG nDataFlashStartAddr, LONG nInstrFlashStartAddr, VARIANT* pDataFlashBlock,
                              LONG& nDataFlashSz, VARIANT* pInstrFlashBlock, LONG& nInstrFlashSz, short nTargetID) {
  // LONG is not int32_t on every platform: the sizes go in and come back through copies.
  int32_t data_size = nDataFlashSz;
  int32_t instr_size = nInstrFlashSz;
  const short result = flash::ReadFlash(nDataFlashStartAddr, nInstrFlashStartAddr, pDataFlashBlock, data_size,
                                        pInstrFlashBlock, instr_size, nTargetID);
  nDataFlashSz = data_size;
  nInstrFlashSz = instr_size;
  return result;
}

short CVeltoRWCtrl::BlastPackets(BSTR* Filename) { return bus::BlastPackets(Filename); }

short CVeltoRWCtrl::MassEraseOption(short nAllow) { return target::MassEraseOption(nAllow); }
short CVeltoRWCtrl::ConfigureTarget(LONG nPFRowEraseDelay, LONG nPFMassEraseDelay, LONG nPFProgRowDelay,
                                    LONG nDFRowEraseDelay, LONG nDFMassEraseDelay, LONG nDFProgRowDelay,
                                    LONG nPFEraseRowSize, LONG nPFProgRowSize, LONG nDFEraseRowSize,
                                    LONG nDFProgRowSize, LONG nRsvd1, LONG nRsvd2) {
  return target::ConfigureTarget(nPFRowEraseDelay, nPFMassEraseDelay, nPFProgRowDelay, nDFRowEraseDelay,
                                nDFMassEraseDelay, nDFProgRowDelay, nPFEraseRowSize, nPFProgRowSize,
                                nDFEraseRowSize, nDFProgRowSize, nRsvd1, nRsvd2);
}

void CVeltoRWCtrl::AboutBox() { ShowAbout(); }

}  // namespace velto::control
