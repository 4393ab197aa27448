// Late-bound client of VELTORW.OCX under Wine: creates "VELTORW.VeltoRWCtrl.1", calls all 37
// methods through IDispatch against the emulated board, and checks results, by-reference values
// and returned arrays. The whole table runs twice: once with by-reference arguments as
// VT_BYREF|VT_VARIANT (VBScript's form), once as typed references (VT_BYREF|VT_I2, ...).
//
// Usage: velto_dispatch_client BOARD SREC_FILE BLAST_FILE   (exit 0 when every check passed)
//        velto_dispatch_client --screenshot-run BOARD SREC (one long programming run, for a screenshot)
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <commctrl.h>
#include <ocidl.h>
#include <olectl.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "tests/win/com_client.h"

namespace velto::wintest {
namespace {

constexpr short kNormal = 0x16;  // the target's normal-mode address
constexpr short kFlash = 0x17;   // its flash-mode address
constexpr short kI2cMemory = 0xA0;
constexpr long kDataFlashStart = 0x4000;
constexpr long kDataFlashSize = 2048;
// The chip's sum leaves out this tail. Of the 2048 data bytes starting at 0x4000, the first 2016
// count and the last 32, from 0x47E0 to 0x47FF, do not.
constexpr long kReservedTail = 32;
// Comes to 24576 words. It is the instruction count requested when the long run reads back both
// flashes in full.
constexpr long kInstrFlashWords = 768 * 32;  // the data flash's reserved bytes on the emulated chip (type 0x0202)
constexpr short kOk = 0;

// What a test case needs for one pass of the table. The control is borrowed: main releases it
// after both passes. The tally is a reference, so the passes add to one total, while `mode`
// decides how the cases build their by-reference arguments.
struct Context {
  IDispatch* control;
  RefMode mode;
  Tally& tally;
  std::wstring board;
  std::wstring srec_file;
  std::wstring blast_file;

  // Puts the method and the argument form in front of each message, because the same case runs
  // once per form and a failure would otherwise not say which one broke.
  void Expect(bool ok, const char* method, const std::string& what) {
    tally.Check(ok, std::string(method) + " [" + ModeName(mode) + "]: " + what);
  }
  void ExpectResult(long got, long want, const char* method) {
    Expect(got == want, method, "result " + std::to_string(got) + ", expected " + std::to_string(want));
  }
};

// A VARIANT* parameter: always a reference to a caller's VARIANT (both modes send it so).
struct VarParam {
  // Owns whatever it holds, including an array the control puts there during a call. The
  // destructor clears it, so the object has to stay in scope until the results have been read.
  VARIANT box;
  VarParam() { VariantInit(&box); }
  // Takes ownership of the array: VariantClear in the destructor destroys it, so the caller must
  // not destroy it as well.
  explicit VarParam(SAFEARRAY* array) {
    VariantInit(&box);
    V_VT(&box) = VT_ARRAY | VT_UI1;
    V_ARRAY(&box) = array;
  }
  ~VarParam() { VariantClear(&box); }
  VARIANT Arg() { return RefTo(&box); }
};

// A by-value VARIANT parameter holding a byte array: by value (JScript, literals) or, in the
// variant mode, as VBScript passes a variable: a reference to the caller's VARIANT.
struct ArrayValue {
  // Remains the owner in both modes. The typed form hands out a plain bitwise copy of the VARIANT
  // that points at the same array, so that copy must not be cleared and this object must outlive
  // the call.
  VarParam holder;
  RefMode mode;
  ArrayValue(const std::vector<uint8_t>& bytes, RefMode m) : holder(MakeArray(bytes)), mode(m) {}
  VARIANT Arg() { return mode == RefMode::kVariant ? RefTo(&holder.box) : holder.box; }
};

// The four bytes that the SMBus, I2C and I2C-over-SMBus block cases write and then expect to read
// back.
const std::vector<uint8_t> kBlock = {0x11, 0x22, 0x33, 0x44};

// Runs before OpenBoard in the table, so the demand for at least one free board is made while this
// client holds none open.
void BoardLists(Context& c) {
  for (const wchar_t* method : {L"GetAllBoards", L"GetFreeBoards"}) {
    OutParam count(VT_I4, c.mode);
    OutParam names(VT_BSTR, c.mode);
    // Seeded so that a control which leaves the argument untouched is caught: "stale" does not
    // begin with "emu,".
    names.SetString(L"stale");
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = CallByName(c.control, method, {I4(10), count.Arg(), names.Arg()}, &result);
    // The fourth letter tells the two names apart: 'A' in GetAllBoards, 'F' in GetFreeBoards. This
    // gives the narrow text that the messages need.
    const char* name = method[3] == 'A' ? "GetAllBoards" : "GetFreeBoards";
    c.Expect(SUCCEEDED(hr) && V_VT(&result) == VT_EMPTY, name, "returns nothing");
    c.Expect(count.AsLong() >= 1, name, "at least one board");
    // rfind with start position 0 can match only at the beginning, which makes it a prefix test.
    // An "emu," further along the list does not count.
    c.Expect(names.AsString().rfind(L"emu,", 0) == 0, name, "list starts with the emulated board");
  }
}

// The cases after this one talk to the board opened here, so it has to precede them in the table.
// CloseBoard ends the pass, which lets the second pass open the board again.
void OpenBoard(Context& c) {
  OutParam name(VT_BSTR, c.mode);
  name.SetString(c.board.c_str());
  c.ExpectResult(ShortResult(c.control, L"OpenDevice", {name.Arg()}), kOk, "OpenDevice");
}

void AdapterVersion(Context& c) {
  OutParam version(VT_I2, c.mode);
  OutParam revision(VT_I2, c.mode);
  // Both start at -1, a value the later check rejects, so a call that succeeds without writing
  // either argument still fails the test.
  version.SetShort(-1);
  revision.SetShort(-1);
  c.ExpectResult(ShortResult(c.control, L"GetQD5140Version", {version.Arg(), revision.Arg()}), kOk,
                 "GetQD5140Version");
  c.Expect(version.AsLong() >= 0 && revision.AsLong() >= 0, "GetQD5140Version", "both values written back");
  // The variant form lets the callee choose the type it stores, so the type is checked as well as
  // the value. A 32-bit integer holding the right number would not pass.
  c.Expect(version.type() == VT_I2, "GetQD5140Version", "written back as a short");
}

void SmbusWords(Context& c) {
  c.ExpectResult(ShortResult(c.control, L"WriteSMBusWord", {I2(0x20), I2(0x1234), I2(kNormal)}), kOk,
                 "WriteSMBusWord");
  // Reads command 0x20, the one just written, so the expected 0x1234 depends on the write above
  // having reached the target.
  OutParam word(VT_I2, c.mode);
  c.ExpectResult(ShortResult(c.control, L"ReadSMBusWord", {I2(0x20), word.Arg(), I2(kNormal)}), kOk,
                 "ReadSMBusWord");
  c.Expect(word.AsLong() == 0x1234, "ReadSMBusWord", "reads back 0x1234, got " + std::to_string(word.AsLong()));
  c.ExpectResult(ShortResult(c.control, L"WriteSMBusCmd", {I2(0x21), I2(kNormal)}), kOk, "WriteSMBusCmd");
  c.ExpectResult(ShortResult(c.control, L"CheckForError", {}), kOk, "CheckForError");
}

void SmbusBlocks(Context& c) {
  ArrayValue block(kBlock, c.mode);
  c.ExpectResult(ShortResult(c.control, L"WriteSMBusBlock", {I2(0x30), block.Arg(), I2(4), I2(kNormal)}), kOk,
                 "WriteSMBusBlock");
  VarParam out;
  // No length is preset here, unlike in the I2C block reads: the 4 must come back from the
  // control, matching the four bytes written under command 0x30.
  OutParam length(VT_I2, c.mode);
  c.ExpectResult(ShortResult(c.control, L"ReadSMBusBlock", {I2(0x30), out.Arg(), length.Arg(), I2(kNormal)}), kOk,
                 "ReadSMBusBlock");
  c.Expect(length.AsLong() == 4, "ReadSMBusBlock", "length 4");
  // `out` went in as an empty VARIANT, so this shows that the control created the array itself and
  // stored it in the caller's variable.
  c.Expect(V_VT(&out.box) == (VT_ARRAY | VT_UI1), "ReadSMBusBlock", "a byte array comes back");
  c.Expect(ArrayValues(out.box, 4) == std::vector<LONG>{0x11, 0x22, 0x33, 0x44}, "ReadSMBusBlock", "block content");
}

void I2cBytes(Context& c) {
  OutParam data(VT_I2, c.mode);
  data.SetShort(0x5A);
  c.ExpectResult(ShortResult(c.control, L"I2CReadWrite", {I4(1), I2(kI2cMemory), I2(5), data.Arg()}), kOk,
                 "I2CReadWrite write");
  // Reading back before the write cycle ends could miss the new byte. The block case below waits
  // for the same reason.
  Sleep(60);  // the memory's write cycle
  OutParam back(VT_I2, c.mode);
  // The operation as a 32-bit enumeration value, as a host passes vb_I2C_EE_RD_BYTE.
  c.ExpectResult(ShortResult(c.control, L"I2CReadWrite", {I4(2), I2(kI2cMemory), I2(5), back.Arg()}), kOk,
                 "I2CReadWrite read");
  c.Expect(back.AsLong() == 0x5A, "I2CReadWrite", "reads back 0x5A, got " + std::to_string(back.AsLong()));
}

void I2cBlocks(Context& c) {
  ArrayValue block(kBlock, c.mode);
  // Uses offsets 0x10 to 0x13, clear of offset 5 where the single-byte case wrote, so neither case
  // depends on what the other left behind.
  c.ExpectResult(ShortResult(c.control, L"I2CWriteBlock", {I2(0x10), block.Arg(), I2(4), I2(kI2cMemory)}), kOk,
                 "I2CWriteBlock");
  Sleep(60);
  VarParam out;
  OutParam length(VT_I2, c.mode);
  // The length goes in as the number of bytes wanted. The test then checks the array content and
  // leaves the returned length alone.
  length.SetShort(4);
  c.ExpectResult(ShortResult(c.control, L"I2CReadBlock", {I2(0x10), out.Arg(), length.Arg(), I2(kI2cMemory)}), kOk,
                 "I2CReadBlock");
  c.Expect(ArrayValues(out.box, 4) == std::vector<LONG>{0x11, 0x22, 0x33, 0x44}, "I2CReadBlock", "block content");
}

void OneWire(Context& c) {
  c.ExpectResult(ShortResult(c.control, L"WriteOneWire", {I4(1), I2(0x05), I2(0x33)}), kOk, "WriteOneWire");
  OutParam word(VT_I2, c.mode);
  c.ExpectResult(ShortResult(c.control, L"ReadOneWire", {I4(1), I2(0x05), word.Arg()}), kOk, "ReadOneWire");
  c.Expect(word.AsLong() == 0x33, "ReadOneWire", "reads back 0x33, got " + std::to_string(word.AsLong()));
}

// DISPIDs 16 to 19 answer to both their names; the type library's names are used here.
void I2cOverSmbus(Context& c) {
  ArrayValue block(kBlock, c.mode);
  c.ExpectResult(ShortResult(c.control, L"WriteI2CBlockOnSMB", {I2(0x40), block.Arg(), I2(4), I2(kNormal)}), kOk,
                 "WriteI2CBlockOnSMB");
  VarParam out;
  OutParam length(VT_I2, c.mode);
  length.SetShort(4);
  c.ExpectResult(ShortResult(c.control, L"ReadI2CBlockOnSMB", {I2(0x40), out.Arg(), length.Arg(), I2(kNormal)}),
                 kOk, "ReadI2CBlockOnSMB");
  c.Expect(ArrayValues(out.box, 4) == std::vector<LONG>{0x11, 0x22, 0x33, 0x44}, "ReadI2CBlockOnSMB",
           "block content");
  // The array serves in both directions: it goes in with four bytes and is passed by reference so
  // that the answer can replace them. Only the result code is checked for this call and the next,
  // not the bytes returned.
  VarParam both(MakeArray({0x40, 0, 0, 0}));
  OutParam both_length(VT_I2, c.mode);
  both_length.SetShort(4);
  c.ExpectResult(ShortResult(c.control, L"WriteReadI2CBlockOnSMB",
                             {I2(0x40), I2(0), I2(4), both.Arg(), both_length.Arg(), I2(kNormal)}),
                 kOk, "WriteReadI2CBlockOnSMB");
  // This call takes no command argument, unlike ReadI2CBlockOnSMB, and asks for two bytes through
  // the in/out length.
  VarParam next;
  OutParam next_length(VT_I2, c.mode);
  next_length.SetShort(2);
  c.ExpectResult(ShortResult(c.control, L"ReadI2CBlockNcmdOnSMB", {next.Arg(), next_length.Arg(), I2(kNormal)}), kOk,
                 "ReadI2CBlockNcmdOnSMB");
}

void Gpio(Context& c) {
  c.ExpectResult(ShortResult(c.control, L"GPIOMask", {I2(0x0F)}), kOk, "GPIOMask");
  c.ExpectResult(ShortResult(c.control, L"GPIOWrite", {I2(0x0F), I2(0x05)}), kOk, "GPIOWrite");
  OutParam data(VT_I2, c.mode);
  // Starts outside the accepted range of 0 to 255, so an unwritten argument fails. The exact level
  // is not compared: reading 0x05 back is not demanded.
  data.SetShort(-1);
  c.ExpectResult(ShortResult(c.control, L"GPIORead", {I2(0x0F), data.Arg()}), kOk, "GPIORead");
  c.Expect(data.AsLong() >= 0 && data.AsLong() <= 255, "GPIORead", "a line byte written back");
}

void AdapterName(Context& c) {
  // Stored and then read back in the same case, so the expected length of 3 and the three letters
  // do not depend on any name the adapter had earlier.
  ArrayValue name({'A', 'B', 'C'}, c.mode);
  c.ExpectResult(ShortResult(c.control, L"SetQD5140Name", {name.Arg(), I2(3)}), kOk, "SetQD5140Name");
  VarParam out;
  OutParam length(VT_I2, c.mode);
  c.ExpectResult(ShortResult(c.control, L"GetQD5140Name", {out.Arg(), length.Arg()}), kOk, "GetQD5140Name");
  c.Expect(length.AsLong() == 3, "GetQD5140Name", "length 3");
  c.Expect(ArrayValues(out.box, 3) == std::vector<LONG>{'A', 'B', 'C'}, "GetQD5140Name", "name bytes");
}

void RawPackets(Context& c) {
  VARIANT result;
  VariantInit(&result);
  c.Expect(SUCCEEDED(CallByName(c.control, L"Delay", {I4(10)}, &result)) && V_VT(&result) == VT_EMPTY, "Delay",
           "returns nothing");
  // The version request, with one spare element: PutPacket sends U - L bytes.
  VarParam request(MakeArray({0xAA, 0x80, 0, 0, 0, 0, 0x97, 0x55, 0}));
  // The array has nine elements, so its bounds are L = 0 and U = 8. PutPacket sends U - L = 8
  // bytes, leaving out the spare zero at the end, and `put` must report 8.
  OutParam put(VT_I4, c.mode);
  c.ExpectResult(ShortResult(c.control, L"PutPacket", {I4(20), request.Arg(), put.Arg()}), kOk, "PutPacket");
  c.Expect(put.AsLong() == 8, "PutPacket", "8 bytes put, got " + std::to_string(put.AsLong()));
  // GetPacket wants the array held by reference (VT_BYREF|VT_ARRAY|VT_UI1).
  SAFEARRAY* answer = MakeArray(std::vector<uint8_t>(32, 0));
  // Only refers to `answer` and does not own it. Clearing a VT_BYREF variant frees nothing, which
  // is why the array is destroyed by hand at the end.
  VARIANT holder;
  VariantInit(&holder);
  V_VT(&holder) = VT_BYREF | VT_ARRAY | VT_UI1;
  V_ARRAYREF(&holder) = &answer;
  long got = 0;
  // The answer arrives some time after PutPacket, so this polls up to 50 times with 10 ms pauses,
  // about half a second in all. An empty poll must still return kOk, so the number of checks
  // counted here varies with timing.
  for (int attempt = 0; attempt < 50 && got <= 0; ++attempt) {
    OutParam count(VT_I4, c.mode);
    c.ExpectResult(ShortResult(c.control, L"GetPacket", {I4(32), RefTo(&holder), count.Arg()}), kOk, "GetPacket");
    got = count.AsLong();
    if (got <= 0) Sleep(10);
  }
  // Guards against the loop having run out of attempts: `got` is then still 0 or less and this
  // check fails.
  c.Expect(got >= 8, "GetPacket", "an answer packet arrives, got " + std::to_string(got));
  c.Expect(ArrayValues(holder, 1) == std::vector<LONG>{0xAA}, "GetPacket", "the answer starts with 0xAA");
  SafeArrayDestroy(answer);
}

void Configuration(Context& c) {
  // ConfigureTarget takes twelve arguments, so the vector is filled rather than spelled out. It
  // runs before the flash cases, which therefore work with the default settings.
  std::vector<VARIANT> minus_one(12, I4(-1));  // every setting back to its default
  c.ExpectResult(ShortResult(c.control, L"ConfigureTarget", minus_one), kOk, "ConfigureTarget");
  c.ExpectResult(ShortResult(c.control, L"MassEraseOption", {I2(1)}), kOk, "MassEraseOption");
}

void FlashArrays(Context& c) {
  // The whole data flash: the chip's sum covers all of it but its reserved tail.
  std::vector<uint8_t> data(kDataFlashSize);
  std::vector<LONG> words(64);
  // The cast keeps the low byte, so the pattern wraps: element 85 is 255 and element 86 is 258 -
  // 256 = 2.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3);
  // Each word carries its index twice, so a shifted or swapped word shows up. Word 5 is 0x050507
  // and word 63, the largest, is 0x3F3F07, which still fits the 22 bits kept when the words are
  // read back.
  for (int i = 0; i < 64; ++i) words[i] = 0x10000 * (i % 64) + 0x100 * i + 7;
  VarParam data_block(MakeArray(data));
  VarParam instr_block;
  // The VarParam constructor marks its array as bytes, so the 32-bit instruction array is attached
  // by hand. The type tag has to match the elements; the destructor frees it as usual.
  V_VT(&instr_block.box) = VT_ARRAY | VT_I4;
  V_ARRAY(&instr_block.box) = MakeLongArray(words);
  c.ExpectResult(ShortResult(c.control, L"ProgramFlash",
                             {I4(kDataFlashStart), I4(0), data_block.Arg(), I4(kDataFlashSize), I4(kReservedTail), instr_block.Arg(), I4(64),
                              I2(kFlash)}),
                 kOk, "ProgramFlash");
  VarParam data_back;
  VarParam instr_back;
  OutParam data_size(VT_I4, c.mode);
  OutParam instr_size(VT_I4, c.mode);
  // Both sizes go in as the amounts to read, 2048 bytes and 64 words, and match what was just
  // programmed so that the comparisons cover all of it.
  data_size.SetLong(kDataFlashSize);
  instr_size.SetLong(64);
  c.ExpectResult(ShortResult(c.control, L"ReadFlash",
                             {I4(kDataFlashStart), I4(0), data_back.Arg(), data_size.Arg(), instr_back.Arg(),
                              instr_size.Arg(), I2(kFlash)}),
                 kOk, "ReadFlash");
  std::vector<LONG> data_want(data.begin(), data.end());
  c.Expect(ArrayValues(data_back.box, kDataFlashSize) == data_want, "ReadFlash", "data flash as programmed");
  std::vector<LONG> instr_got = ArrayValues(instr_back.box, 64);
  // Only the low 22 bits of a word are compared; whatever the read-back has above them is dropped.
  // The programmed words have nothing there, so they need no mask.
  for (LONG& word : instr_got) word &= 0x3FFFFF;
  c.Expect(instr_got == words, "ReadFlash", "instruction words as programmed");
}

void SrecFiles(Context& c) {
  OutParam file(VT_BSTR, c.mode);
  file.SetString(c.srec_file.c_str());
  // Comes first because the compare below needs the image already in flash; the preceding case
  // left its own patterns there.
  c.ExpectResult(ShortResult(c.control, L"ProgramFromSrec", {file.Arg()}), kOk, "ProgramFromSrec");
  OutParam none1(VT_BSTR, c.mode);
  OutParam none2(VT_BSTR, c.mode);
  none1.SetString(L"");
  none2.SetString(L"");
  // Placed between the two programming calls, so it judges what ProgramFromSrec wrote and not the
  // result of the second run.
  c.ExpectResult(ShortResult(c.control, L"CompareSrecWithCfg", {file.Arg(), none1.Arg(), none2.Arg()}), kOk,
                 "CompareSrecWithCfg");
  c.ExpectResult(ShortResult(c.control, L"ProgramFromSrecWithCfg", {file.Arg(), none1.Arg(), none2.Arg()}), kOk,
                 "ProgramFromSrecWithCfg");
  OutParam script(VT_BSTR, c.mode);
  script.SetString(c.blast_file.c_str());
  c.ExpectResult(ShortResult(c.control, L"BlastPackets", {script.Arg()}), kOk, "BlastPackets");
  OutParam missing(VT_BSTR, c.mode);
  missing.SetString(L"C:\\no\\such\\script.bin");
  // A file that cannot be found has to come back as the result code 100 from a call that otherwise
  // completes. The path must not exist on the test machine.
  c.ExpectResult(ShortResult(c.control, L"BlastPackets", {missing.Arg()}), 100, "BlastPackets (missing file)");
}

// Presses OK on the About box once it shows.
void CloseAboutBoxWhenShown() {
  // Gives up after about five seconds of 10 ms polls. The message is posted rather than sent, so
  // this thread does not wait for the box to handle it.
  for (int i = 0; i < 500; ++i) {
    HWND box = FindWindowW(nullptr, L"About VeltoRW Control");
    if (box) {
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return;
    }
    Sleep(10);
  }
}

void AboutBox(Context& c) {
  // The call below does not return until the box is closed, so something else has to press OK. The
  // thread starts first and is joined before the check, leaving it no chance to act on a later
  // window.
  std::thread closer(CloseAboutBoxWhenShown);
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = CallByName(c.control, L"AboutBox", {}, &result);
  closer.join();
  c.Expect(SUCCEEDED(hr) && V_VT(&result) == VT_EMPTY, "AboutBox", "shown, closed and returns nothing");
}

void CloseBoard(Context& c) { c.ExpectResult(ShortResult(c.control, L"CloseDevice", {}), kOk, "CloseDevice"); }

struct Case {
  const char* name;
  std::function<void(Context&)> run;
};

// Order matters: the lists are read before the board is opened, everything from "version" to
// "About box" runs with it open, and "close" comes last so that the next pass can start over.
const Case kCases[] = {
    {"board lists", BoardLists},   {"open", OpenBoard},           {"version", AdapterVersion},
    {"SMBus words", SmbusWords},   {"SMBus blocks", SmbusBlocks}, {"I2C bytes", I2cBytes},
    {"I2C blocks", I2cBlocks},     {"single-wire", OneWire},      {"I2C over SMBus", I2cOverSmbus},
    {"GPIO", Gpio},                {"adapter name", AdapterName}, {"raw packets", RawPackets},
    {"configuration", Configuration}, {"flash arrays", FlashArrays}, {"S-record files", SrecFiles},
    {"About box", AboutBox},       {"close", CloseBoard},
};

// Dispatch-layer behaviour that does not depend on the argument forms.
void DispatchChecks(IDispatch* control, Tally& tally) {
  // The rows follow the DISPIDs: the first must resolve to 16 and the fourth to 19, because
  // `expected` goes up by one per row. Reordering the rows would break the checks.
  const std::pair<const wchar_t*, const wchar_t*> both_names[] = {
      {L"WriteReadI2CBlockOnSMB", L"WriteReadI2CBusBlock"},
      {L"ReadI2CBlockOnSMB", L"ReadI2CBusBlock"},
      {L"WriteI2CBlockOnSMB", L"WriteI2CBusBlock"},
      {L"ReadI2CBlockNcmdOnSMB", L"ReadI2CBusBlockNcmd"},
  };
  DISPID expected = 16;
  for (const auto& [first, second] : both_names) {
    DISPID a = 0;
    DISPID b = 0;
    LPOLESTR n1[] = {const_cast<LPOLESTR>(first)};
    LPOLESTR n2[] = {const_cast<LPOLESTR>(second)};
    // GetIDsOfNames is asked for one name at a time. A second name in the same call would be taken
    // as a parameter name of the first, not as another method.
    bool ok = SUCCEEDED(control->GetIDsOfNames(IID_NULL, n1, 1, 0, &a)) &&
              SUCCEEDED(control->GetIDsOfNames(IID_NULL, n2, 1, 0, &b));
    tally.Check(ok && a == expected && b == expected, "both names of DISPID " + std::to_string(expected));
    ++expected;
  }
  DISPID about = 0;
  LPOLESTR about_name[] = {const_cast<LPOLESTR>(L"aboutbox")};
  // Asked in lower case on purpose: one lookup proves both the DISPID and that case is ignored.
  tally.Check(SUCCEEDED(control->GetIDsOfNames(IID_NULL, about_name, 1, 0, &about)) && about == -552,
              "AboutBox is DISPID -552, names case-insensitive");
  DISPID unknown = 0;
  LPOLESTR unknown_name[] = {const_cast<LPOLESTR>(L"NoSuchMethod")};
  tally.Check(control->GetIDsOfNames(IID_NULL, unknown_name, 1, 0, &unknown) == DISP_E_UNKNOWNNAME,
              "an unknown name is refused");
  // A wrong argument count fails in the dispatch layer; pVarResult may be null.
  tally.Check(CallByName(control, L"WriteSMBusWord", {I2(1), I2(2)}, nullptr) == DISP_E_BADPARAMCOUNT,
              "too few arguments: DISP_E_BADPARAMCOUNT");
  // Starts at 99, which is no valid index here, so the check also proves that the control reported
  // a position.
  UINT bad_arg = 99;
  VARIANT text;
  VariantInit(&text);
  V_VT(&text) = VT_BSTR;
  V_BSTR(&text) = SysAllocString(L"not a number");
  // The text is the middle of three arguments. IDispatch stores arguments last first, and the
  // middle one has index 1 counted from either end, so the expected position is 1 both ways.
  tally.Check(CallByName(control, L"WriteSMBusWord", {I2(1), text, I2(kNormal)}, nullptr, &bad_arg) ==
                      DISP_E_TYPEMISMATCH &&
                  bad_arg == 1,
              "an argument that cannot be converted: DISP_E_TYPEMISMATCH at its position");
  VariantClear(&text);
  UINT count = 0;
  ITypeInfo* info = nullptr;
  tally.Check(SUCCEEDED(control->GetTypeInfoCount(&count)) && count == 1 &&
                  SUCCEEDED(control->GetTypeInfo(0, 0, &info)) && info,
              "type information available");
  if (info) {
    // The embedded type library describes the same interface as the dispatch table.
    TYPEATTR* attr = nullptr;
    bool dispatch = SUCCEEDED(info->GetTypeAttr(&attr)) && attr->typekind == TKIND_DISPATCH && attr->cFuncs >= 37;
    // The attributes belong to this ITypeInfo and go back through it, so this comes before
    // info->Release(). The outcome was copied into `dispatch` first.
    if (attr) info->ReleaseTypeAttr(attr);
    tally.Check(dispatch, "type information: a dispatch interface with the 37 methods");
    MEMBERID member = 0;
    LPOLESTR name[] = {const_cast<LPOLESTR>(L"ReadSMBusWord")};
    // Looks the name up in the type library instead of the control, so the number there is held to
    // 2 independently of the dispatch table.
    tally.Check(SUCCEEDED(info->GetIDsOfNames(name, 1, &member)) && member == 2, "type library: ReadSMBusWord is 2");
    info->Release();
  }
}

// A property bag over a map, as a container keeps one.
class MemoryBag final : public IPropertyBag {
 public:
  // The map holds raw VARIANTs, which do not clean up after themselves, so strings and other owned
  // contents are released here.
  ~MemoryBag() {
    for (auto& [name, value] : values_) VariantClear(&value);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyBag)) {
      *out = static_cast<IPropertyBag*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed and never delete the object. Whoever is handed a bag must therefore let
  // go of it before it leaves scope.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the caller's stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    auto it = values_.find(name);
    if (it == values_.end()) return E_INVALIDARG;
    // VariantCopy clears the destination before filling it, so the caller must pass an initialised
    // VARIANT.
    return VariantCopy(value, &it->second);
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override {
    // Indexing creates a zeroed entry for a new name, which is VT_EMPTY and can be cleared. For a
    // name already present, the old value is released before the new one is copied in.
    VARIANT& slot = values_[name];
    VariantClear(&slot);
    return VariantCopy(&slot, value);
  }
  // Gives -1 both for a missing name and for a value that is not VT_I4, so a version saved under
  // another type fails the check as well.
  long Long(const wchar_t* name) {
    auto it = values_.find(name);
    return it != values_.end() && V_VT(&it->second) == VT_I4 ? V_I4(&it->second) : -1;
  }
  void SetLong(const wchar_t* name, long value) {
    VARIANT v = I4(value);
    Write(name, &v);
  }

 private:
  std::map<std::wstring, VARIANT> values_;
};

// Saves the control into a stream, or loads `bytes` into it.
std::vector<uint8_t> SaveToStream(IPersistStreamInit* persist) {
  IStream* stream = nullptr;
  std::vector<uint8_t> bytes;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return bytes;
  if (SUCCEEDED(persist->Save(stream, TRUE))) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    // Moving by zero from the current position reports where Save stopped. The stream began empty,
    // so that is also the number of bytes written. The next seek rewinds, or the read would start
    // at the end.
    stream->Seek(zero, STREAM_SEEK_CUR, &end);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    bytes.resize(static_cast<size_t>(end.QuadPart));
    ULONG got = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
  }
  stream->Release();
  // Stays empty when the stream cannot be made or Save fails. The caller tests for a size of 12
  // before it looks at single bytes, so an empty result is a failed check.
  return bytes;
}

HRESULT LoadFromStream(IPersistStreamInit* persist, const std::vector<uint8_t>& bytes) {
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return E_FAIL;
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER zero{};
  // Writing leaves the position behind the last byte; without the rewind, Load would find nothing
  // to read.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  HRESULT hr = persist->Load(stream);
  stream->Release();
  return hr;
}

// The ActiveX interfaces a container uses: drawing, persistence, class info, events, misc status.
void ActiveXChecks(IDispatch* control, Tally& tally) {
  IViewObject2* view = nullptr;
  // Each interface is requested separately, and a missing one counts as a failed check instead of
  // ending the function, so one run reports on all of them.
  if (SUCCEEDED(control->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view)))) {
    // Corner: the white fill; centre: the DC's brush; left edge midpoint: the DC's pen.
    auto colours = DrawAndSample(view, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), {{1, 1}, {20, 10}, {0, 10}});
    tally.Check(colours == std::vector<COLORREF>{RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0)},
                "IViewObject2 draws a white fill and an ellipse with the DC's pen and brush");
    view->Release();
  } else {
    tally.Check(false, "IViewObject2 available");
  }

  IPersistStreamInit* persist = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
    // A control must be initialised before it is saved, either by InitNew or by a load.
    persist->InitNew();
    std::vector<uint8_t> saved = SaveToStream(persist);
    // The version is stored low byte first, so 0x00010000 appears as 00 00 01 00. The other 8 of
    // the 12 bytes hold the extent.
    tally.Check(saved.size() == 12 && saved[0] == 0x00 && saved[1] == 0x00 && saved[2] == 0x01 && saved[3] == 0x00,
                "IPersistStreamInit saves the version 0x00010000 and the extent (12 bytes)");
    // The four bytes read as version 1, below 0x00010000, with no extent following. The refused
    // stream in the next check reads as 0x00020000, whose upper half is 2 instead of 1.
    tally.Check(SUCCEEDED(LoadFromStream(persist, {0x01, 0x00, 0x00, 0x00})),
                "IPersistStreamInit loads a stream of an older version");
    tally.Check(FAILED(LoadFromStream(persist, {0x00, 0x00, 0x02, 0x00})),
                "IPersistStreamInit refuses a stream of a later major version");
    persist->Release();
  } else {
    tally.Check(false, "IPersistStreamInit available");
  }

  IPersistPropertyBag* bag_persist = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&bag_persist)))) {
    MemoryBag bag;
    tally.Check(SUCCEEDED(bag_persist->Save(&bag, TRUE, TRUE)) && bag.Long(L"_Version") == 0x00010000,
                "IPersistPropertyBag saves _Version 0x00010000");
    MemoryBag old;
    // The bag holds nothing but the version, so the load must cope with every other property being
    // absent.
    old.SetLong(L"_Version", 1);
    tally.Check(SUCCEEDED(bag_persist->Load(&old, nullptr)), "IPersistPropertyBag loads an older version");
    bag_persist->Release();
  } else {
    tally.Check(false, "IPersistPropertyBag available");
  }

  IOleObject* ole = nullptr;
  DWORD misc = 0;
  // The chain stops at the first failure, so `ole` is used only if the query succeeded. The status
  // must match exactly: one flag more or less fails.
  bool misc_ok = SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole))) &&
                 SUCCEEDED(ole->GetMiscStatus(DVASPECT_CONTENT, &misc)) && misc == 0x20491;
  if (ole) ole->Release();
  tally.Check(misc_ok, "IOleObject reports the misc status 0x20491");

  IProvideClassInfo2* info = nullptr;
  GUID events{};
  // The GUID obtained here is what the connection point check searches for, which is why that
  // check is skipped when this one fails.
  bool events_ok = SUCCEEDED(control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&info))) &&
                   SUCCEEDED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events));
  ITypeInfo* coclass = nullptr;
  bool coclass_ok = info && SUCCEEDED(info->GetClassInfo(&coclass)) && coclass;
  if (coclass) coclass->Release();
  if (info) info->Release();
  tally.Check(events_ok && coclass_ok, "IProvideClassInfo2 gives the coclass and the event interface");

  IConnectionPointContainer* container = nullptr;
  IConnectionPoint* point = nullptr;
  bool point_ok =
      events_ok &&
      SUCCEEDED(control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
      SUCCEEDED(container->FindConnectionPoint(events, &point));
  if (point) point->Release();
  if (container) container->Release();
  tally.Check(point_ok, "a connection point for _DVeltoRWEvents");
}

// The property page, made by its own class factory: caption, doc string and help file.
void PropertyPageChecks(Tally& tally) {
  CLSID page_clsid;
  IPropertyPage* page = nullptr;
  bool made = SUCCEEDED(CLSIDFromProgID(L"VELTORW.VeltoRWPropPage.1", &page_clsid)) &&
              SUCCEEDED(CoCreateInstance(page_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                         reinterpret_cast<void**>(&page)));
  tally.Check(made, "the property page is created from its ProgID");
  if (!made) return;
  PROPPAGEINFO info{};
  // The page is told the structure's size through cb. Zeroing the rest first keeps the string
  // pointers null if the call fails, so the comparisons and the frees below still work.
  info.cb = sizeof info;
  bool ok = SUCCEEDED(page->GetPageInfo(&info)) && info.pszTitle && std::wstring(info.pszTitle) == L"General" &&
            info.pszHelpFile && std::wstring(info.pszHelpFile) == L"VELTORW.HLP" && info.dwHelpContext == 0 &&
            info.pszDocString && std::wstring(info.pszDocString) == L"Names to appear in the control" &&
            info.size.cx > 0 && info.size.cy > 0;
  tally.Check(ok, "property page: caption \"General\", its doc string, VELTORW.HLP at context 0, a size");
  // The strings were allocated by the page and belong to the caller after GetPageInfo.
  // CoTaskMemFree accepts null, so no test is needed.
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
  CoTaskMemFree(info.pszDocString);
  // A page that has just been created, with nothing edited, must answer S_FALSE. SUCCEEDED would
  // not do here, since S_OK, meaning changes are waiting, passes it too.
  tally.Check(page->IsPageDirty() == S_FALSE, "property page: nothing to apply");
  page->Release();
}

// Presses Cancel on the programming dialog once its bar shows a run under way (some answers in,
// not all), so the press cannot land on a dialog that is closing; false when that never showed.
bool CancelProgrammingWhenShown() {
  constexpr int kProgressBar = 203;
  // Waits up to about 30 seconds and looks the window up afresh on each round, because the dialog
  // does not exist until the run has begun.
  for (int i = 0; i < 3000; ++i) {
    HWND dialog = FindWindowW(nullptr, L"Programming from Srec file");
    HWND bar = dialog ? GetDlgItem(dialog, kProgressBar) : nullptr;
    if (bar) {
      auto position = SendMessageW(bar, PBM_GETPOS, 0, 0);
      // A wParam of FALSE makes PBM_GETRANGE return the upper limit. With a limit of 100, a
      // position of 0 or 100 keeps waiting and anything from 1 to 99 leads to the press.
      auto high = SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
      if (position > 0 && position < high) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
      }
    }
    Sleep(10);
  }
  return false;
}

// Cancel on the Win32 dialog stops a run at real timing: the run returns 34 and the target's
// instruction flash is erased again.
void CancelRun(IDispatch* control, const std::wstring& long_srec, Tally& tally) {
  OutParam board(VT_BSTR, RefMode::kVariant);
  // The engine looks at the cancel flag while it streams the rows, not while it waits for the last
  // answers: a slow board (4 wall seconds per modelled second) keeps it streaming for many seconds.
  board.SetString(L"emu?scale=4");
  tally.Check(ShortResult(control, L"OpenDevice", {board.Arg()}) == kOk, "cancel: OpenDevice at scale 4");
  bool shown = false;
  // Started before the run because ProgramFromSrec keeps this thread until it ends. `shown` is
  // captured by reference and is read only after the join, so the two threads do not race on it.
  std::thread canceller([&shown] { shown = CancelProgrammingWhenShown(); });
  OutParam file(VT_BSTR, RefMode::kVariant);
  file.SetString(long_srec.c_str());
  long result = ShortResult(control, L"ProgramFromSrec", {file.Arg()});
  canceller.join();
  // Both conditions are needed: a run that ended with 34 although no Cancel was pressed would not
  // count.
  tally.Check(shown && result == 34, "cancel: the dialog's Cancel stops the run with 34, got " + std::to_string(result));
  // Closes the board whatever the outcome; the result is not checked.
  ShortResult(control, L"CloseDevice", {});
}

// A programming run long enough for its dialog to be photographed, from an S-record file so the
// dialog shows its name, then a read-back of both whole flashes, on a board with real timing.
int ScreenshotRun(IDispatch* control, const std::wstring& board, const std::wstring& srec_file) {
  Tally tally;
  // Uses its own tally and leaves the script file empty, since this run calls neither BlastPackets
  // nor the case table.
  Context c{control, RefMode::kVariant, tally, board, srec_file, L""};
  OpenBoard(c);
  OutParam file(VT_BSTR, c.mode);
  file.SetString(srec_file.c_str());
  c.ExpectResult(ShortResult(control, L"ProgramFromSrec", {file.Arg()}), kOk, "ProgramFromSrec (long run)");
  // Then the read-back dialog: the whole of both flashes.
  VarParam data_back;
  VarParam instr_back;
  OutParam data_size(VT_I4, c.mode);
  OutParam instr_size(VT_I4, c.mode);
  data_size.SetLong(kDataFlashSize);
  instr_size.SetLong(kInstrFlashWords);
  c.ExpectResult(ShortResult(control, L"ReadFlash",
                             {I4(kDataFlashStart), I4(0), data_back.Arg(), data_size.Arg(), instr_back.Arg(),
                              instr_size.Arg(), I2(kFlash)}),
                 kOk, "ReadFlash (long run)");
  CloseBoard(c);
  return tally.failed() == 0 ? 0 : 1;
}

}  // namespace
}  // namespace velto::wintest

int main(int argc, char** argv) {
  using namespace velto::wintest;
  // Both forms take exactly three arguments, so the count alone cannot tell them apart and the
  // first one decides. Exit codes are 2 for wrong usage, 1 for failed checks or no control, and 0
  // for success.
  const bool screenshot = argc == 4 && std::string(argv[1]) == "--screenshot-run";
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s BOARD SREC_FILE BLAST_FILE | --screenshot-run BOARD SREC_FILE\n", argv[0]);
    return 2;
  }
  CoInitialize(nullptr);
  CLSID clsid;
  IDispatch* control = nullptr;
  if (FAILED(CLSIDFromProgID(L"VELTORW.VeltoRWCtrl.1", &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&control)))) {
    std::printf("FAIL cannot create VELTORW.VeltoRWCtrl.1\n");
    return 1;
  }
  if (screenshot) {
    int status = ScreenshotRun(control, Widen(argv[2]), Widen(argv[3]));
    control->Release();
    CoUninitialize();
    return status;
  }
  Tally tally;
  DispatchChecks(control, tally);
  ActiveXChecks(control, tally);
  PropertyPageChecks(tally);
  // The same control instance serves both passes, so the second also shows that it works again
  // after CloseDevice.
  for (RefMode mode : {RefMode::kVariant, RefMode::kTyped}) {
    Context context{control, mode, tally, Widen(argv[1]), Widen(argv[2]), Widen(argv[3])};
    for (const Case& test : kCases) test.run(context);
  }
  // long.srec lies beside the small image.
  std::wstring long_srec = Widen(argv[2]);
  // Keeps everything up to the last slash or backslash: `C:\img\small.srec` gives
  // `C:\img\long.srec`. With no separator, find_last_of returns npos, adding 1 wraps to 0, and the
  // bare name long.srec remains.
  long_srec = long_srec.substr(0, long_srec.find_last_of(L"\\/") + 1) + L"long.srec";
  // Comes after both passes because it opens its own slow board, and the table's last case has
  // closed the other one by then.
  CancelRun(control, long_srec, tally);
  control->Release();
  CoUninitialize();
  std::printf("dispatch client: %d checks passed, %d failed\n", tally.passed(), tally.failed());
  return tally.failed() == 0 ? 0 : 1;
}
