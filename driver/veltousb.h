/* veltousb: the adapter driver library. The nine operations the control calls, channel first.
 * Only channel 0 exists; other channels fail (-1). Thread use: PutPacket and FlushTransmitBuffer
 * on one thread may run at the same time as SetTimeout and GetPacket on another.
 *
 * Board names: "emu" (the in-process emulated board, the default), "emu:PATH" (its state loaded
 * from PATH at open when the file exists, saved there at close), "tcp:HOST:PORT", "serial:/dev/...",
 * "usb", "usb:SERIAL", "usb:VID:PID[:SERIAL]" (a QD5140 on USB, docs/usb.md);
 * emulator options may follow a '?': "emu?scale=0&faults=drop@3" (see docs/driver.md). */
#ifndef VELTO_DRIVER_VELTOUSB_H
#define VELTO_DRIVER_VELTOUSB_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VELTOUSB_API __declspec(dllexport)
#else
#define VELTOUSB_API __attribute__((visibility("default")))
#endif

/* Results of OpenDevice and CloseDevice. */
enum {
  VELTOUSB_OK = 0,
  VELTOUSB_UNKNOWN_BOARD = 1,   /* the name selects no transport, or its options are malformed */
  VELTOUSB_CANNOT_CONNECT = 2,  /* the transport could not be opened (host, port, device) */
  VELTOUSB_ALREADY_OPEN = 3,    /* a board is open already; it stays open */
  VELTOUSB_BAD_STATE_FILE = 4,  /* emu:PATH names a file that is not a valid state document */
  VELTOUSB_NOT_OPEN = 5,        /* CloseDevice with no board open */
  VELTOUSB_SAVE_FAILED = 6,     /* CloseDevice closed the board but could not save its state */
  VELTOUSB_IN_USE = 7           /* another host holds the board (its server, tty or state file) */
};

/* Opens the board `name` (NULL or "" means "emu"). */
VELTOUSB_API int OpenDevice(const char* name);
VELTOUSB_API int CloseDevice(void);

/* Board lists: bytes 0-1 the signed 16-bit count (low byte first), then NUL-terminated names ended
 * by an empty name. *size holds the buffer's size on entry and the bytes used on return. At most
 * maxBoards names. Non-zero when a list was written. All boards: "emu", the attached USB adapters
 * ("usb:SERIAL") and the names listed in VELTO_BOARDS (comma-separated); free boards: those not
 * open now, in this process or (an adapter) another. */
VELTOUSB_API int GetFreeBoards(int maxBoards, unsigned char* buffer, int* size);
VELTOUSB_API int GetAllBoards(int maxBoards, unsigned char* buffer, int* size);

/* Sends `count` bytes; returns how many were put (0 when no board is open). */
VELTOUSB_API int PutPacket(int channel, int count, const unsigned char* bytes);
/* Returns once `count` bytes have arrived or the time-out passed: the bytes placed (0 = none in
 * time), -1 on a failure. An answer packet is released whole; stray bytes as they come. */
VELTOUSB_API int GetPacket(int channel, int count, unsigned char* buffer);
/* Time-out for later GetPacket calls in ms; 0 takes only what has arrived; negative acts as 1.
 * The initial time-out is 1 ms. */
VELTOUSB_API int SetTimeout(int channel, int ms);
/* Drop bytes put but not yet carried out / received but not yet read. Return 0. */
VELTOUSB_API int FlushTransmitBuffer(int channel, int arg);
VELTOUSB_API int FlushReceiveBuffer(int channel, int arg);

#ifdef __cplusplus
}
#endif

#endif /* VELTO_DRIVER_VELTOUSB_H */
