// Random numbers, the command line, DOS files and the machine's ports and interrupt
// vectors, as the program uses them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/events.h"
#include "platform/runtime_error.h"

namespace heshbon {

// A uniform integer from 0 to n-1 (0 when n is 0 or less).
int Random(int n);
// Re-seeds the random numbers from the time of day.
void Randomize();
std::uint32_t& RandSeed();

// Text to a 16-bit integer: leading blanks skipped, an optional sign, then decimal digits
// or "$" and hexadecimal digits, up to the end of the text. Anything else, an empty text
// or a number outside -32768..32767 gives 0, with the 1-based position of the fault in
// code (0 when the text was a number).
std::int16_t Val(std::string_view text, std::int16_t& code);

int ParamCount();
// The n-th parameter (from 1); empty when there is none.
std::string ParamStr(int n);

// An untyped file of records, as the program's data files are read.
struct RecFile {
  std::string name;
  std::uint16_t record_size = 128;
  std::int32_t handle = -1;  // -1: not open
};

// Opens an existing file for reading with the given record size. Returns false when it
// cannot be opened; the failure is the caller's to handle.
bool ResetFile(RecFile& f, std::string_view name, std::uint16_t record_size);
// Reads count whole records into buf (which must hold them). A short read stops the
// program with run-time error 100.
void BlockRead(RecFile& f, std::span<std::uint8_t> buf, std::uint32_t count);
void SeekRecord(RecFile& f, std::int32_t record);
std::int32_t FileSizeRecords(RecFile& f);
void CloseFile(RecFile& f);

// DOS functions 3Dh (open read only) and 3Eh (close) on the current directory.
// open gives the handle, or 0 with failed set.
std::uint16_t DosOpen(std::string_view name, bool& failed);
void DosClose(std::uint16_t handle);
// Reads up to buf.size() bytes from an open handle: the count read (0 at the end of the
// file), or -1 with the DOS error in error (6 bad handle, 30 read fault).
long DosRead(std::uint16_t handle, std::span<std::uint8_t> buf, int& error);
// Seeks an open handle to an absolute byte offset; false with the DOS error in error.
bool DosSeek(std::uint16_t handle, std::uint64_t offset, int& error);
// The name a handle was opened with (for messages); empty for a handle not open.
std::string DosHandleName(std::uint16_t handle);

void PortOut(std::uint16_t port, std::uint8_t value);
std::uint8_t PortIn(std::uint16_t port);

// Interrupt vectors: the user timer tick (1Ch) and the device interrupt lines 1 to 7
// (09h to 0Fh). Other vectors read as null and are not set; a null handler is not set.
platform::InterruptHandler GetIntVec(int interrupt);
void SetIntVec(int interrupt, platform::InterruptHandler handler);

// Points DMA channel 0 to 3 at a block of memory for the next transfer of a device
// (the block must stay alive until the transfer is over), and reads how many of its
// bytes are still to be transferred.
void DmaSetup(int channel, std::span<const std::uint8_t> block);
std::size_t DmaRemaining(int channel);

// A short wait on hardware, timed by timer 0: returns once the timer has counted the
// given number of its clocks (1193180 a second). It blocks like Delay but reports
// nothing, and leaves the timer's setting alone.
void WaitTimer0(std::uint32_t clocks);

// Tells the machine's host what happened (the headless host logs it; see Event). Safe
// from interrupt handlers.
void ReportEvent(const platform::Event& event);
// Tells the machine's host whether a voice clip is sounding now (set by the voice driver).
void SetVoiceSounding(bool sounding);

}  // namespace heshbon
