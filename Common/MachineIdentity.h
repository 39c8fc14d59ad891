// The machine identity of a usage report: the greatest hardware address of the network adapters,
// the host's IPv4 address and a physical disk's serial number, each read afresh per report.
// Every piece is best effort: what cannot be read stays an empty text. Threading: no state of
// its own; every buffer belongs to the caller, so reports may run on several threads at once.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Win32.h"

// Buffer sizes the callers provide (zeroed).
constexpr std::size_t kMacTextSize = 18;      // "00-1A-2B-3C-4D-5E" and NUL
constexpr std::size_t kIpTextSize = 16;       // "255.255.255.255" and NUL
constexpr std::size_t kSerialTextSize = 250;  // trimmed serial and NUL

// Zeroes the 18 bytes and writes the MAC text: the adapters' greatest address, else the node of
// a sequential UUID, else nothing.
void GetMacAddress(char* mac);

// The greatest 6-byte adapter address as "%2.2X-...": "00-1A-2B-00-00-01" beats
// "00-1A-2A-FF-FF-FF". Leaves the buffer unchanged when the adapter query fails. Returns the
// length of the text in the buffer.
int GetMacByAdapters(char* mac);

// The node bytes (10 to 15) of a sequential UUID from the loaded RPC runtime, when the call
// returns RPC_S_OK; otherwise the buffer is unchanged.
void GetMacByUuid(char* mac);

// The host name's first IPv4 address as dotted text in the zeroed 16-byte buffer; false when
// Winsock, the host name or its look-up fails.
bool GetLocalIp(char* ip);

// The first serial that SMART, then the storage queries, then the SCSI miniport gives, in the
// zeroed 250-byte buffer. Returns its length, or 0 when no method succeeded (the buffer then holds
// whatever the methods wrote) or the system is not of the NT family (no device is opened).
int GetDiskSerial(char* serial);
bool GetDiskSerialBySmart(char* serial);
bool GetDiskSerialByStorage(char* serial);
bool GetDiskSerialByScsi(char* serial);

// Words 10 to 19 of ATA IDENTIFY data (one word per 32-bit slot), high byte first, without 0x00
// and blanks: { 0x2031, 0x3233, ... } => "123...". At most 20 characters.
std::string IdentifySerialToText(const DWORD identifyWords[256]);

// Hexadecimal text to bytes, per group of four digits the byte of the last two first, zero bytes
// skipped: "20203132" => "  21". '0', other characters and positions past the end count 0.
// Writes at most capacity - 1 bytes and a NUL; returns out.
char* DecodeHexSerial(const char* hex, char* out, std::size_t capacity);

// Drops leading non-alphanumeric characters (and, while doing so, trailing ones) in place:
// "--AB--" => "AB", "AB--" => "AB--", "---" => "".
void TrimNonAlnum(char* text);

// The alphanumeric test of the serial texts: the byte as a signed character widened to a 16-bit
// code unit (0x80-0xFF => 0xFF80-0xFFFF), classified by IsCharAlphaNumericW.
bool IsSerialCharAlnum(char c);
