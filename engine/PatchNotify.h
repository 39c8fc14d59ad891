// The engine's notifications to its window: message numbers, the records passed by address,
// result and step-event codes, the process-wide event gate, and the helpers that send and post.
// Threading: sends block the engine's thread until the window's thread has handled them; posted
// event texts are copies that the receiver releases with ReleaseEventText.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Win32.h"

// Sent: state, text, progress and result. Posted: event records.
constexpr UINT UM_UPDATE_BEGIN = 0x4500;     // (0, engine address)
constexpr UINT UM_UPDATE_SCANNING = 0x4501;  // (0, 0)
constexpr UINT UM_UPDATE_RANGE = 0x4502;     // (0, PatchCounts*)
constexpr UINT UM_UPDATE_TEXT = 0x4503;      // (0 package name | 1 file name, const char*)
constexpr UINT UM_UPDATE_PROGRESS = 0x4504;  // (0, PatchProgress*)
constexpr UINT UM_UPDATE_RESULT = 0x4505;    // (0, PatchResult)
constexpr UINT UM_UPDATE_REPORT = 0x4506;    // posted: (PatchStepCode, char* copy)

// Sent, and left to the default window procedure by the update dialog.
constexpr UINT UM_PATCH_PERCENT = 0x4550;         // (percent, 0)
constexpr UINT UM_PATCH_STEP = 0x4551;            // (1-based index, phase count)
constexpr UINT UM_PATCH_PACKAGE_COUNT = 0x4552;   // (package count, 0)
constexpr UINT UM_PATCH_ANALYSIS_BEGIN = 0x4553;  // (0, 0)
constexpr UINT UM_PATCH_COPY_BEGIN = 0x4554;      // (0, 0)
constexpr UINT UM_PATCH_PHASE_END = 0x4555;       // (0 | 1 after the copy phase, 0)

struct PatchCounts {
  std::uint32_t total;
  std::uint32_t newFiles;
  std::uint32_t updateFiles;
  std::uint32_t deleteFiles;
};

struct PatchProgress {
  std::uint32_t total;
  std::uint32_t done;
};

enum PatchResult : std::int32_t {
  PATCH_OK = 0,
  PATCH_VERSION_MISMATCH = 1,
  PATCH_PATH_ERROR = 2,
  PATCH_MOVE_ERROR = 3,
  PATCH_LIST_READ_ERROR = 4,
  PATCH_GAME_LIST_ERROR = 5,
  PATCH_MD5_ERROR = 6,
  PATCH_FILE_MISMATCH = 7,
  PATCH_UNZIP_ERROR = 8,
  PATCH_PARSE_ERROR = 9,
};

enum PatchStepCode : std::uint32_t {
  GAME_PATCH_START_UPDATE = 0x2F8,
  GAME_PATCH_START_WORK_DIR = 0x2F9,
  GAME_PATCH_DELETE_WORK_DIR_ERROR = 0x2FA,
  GAME_PATCH_DELETE_WORK_DIR_OK = 0x2FB,
  GAME_PATCH_CREATE_WORK_DIR = 0x2FC,
  GAME_PATCH_CREATE_WORK_DIR_ERROR = 0x2FD,
  GAME_PATCH_CREATE_WORK_DIR_OK = 0x2FE,
  GAME_PATCH_START_CHECK = 0x302,
  GAME_PATCH_CHECK_PATH_ERROR = 0x303,
  GAME_PATCH_PATCH_INFO_ERROR = 0x304,
  GAME_PATCH_GAME_VERSION_ERROR = 0x306,
  GAME_PATCH_PACKAGE_MD5_ERROR = 0x307,
  GAME_PATCH_CHECK_OK = 0x308,
  GAME_PATCH_START_UNZIP = 0x30C,
  GAME_PATCH_UNZIP_PACKAGE_MISSING = 0x30D,
  GAME_PATCH_UNZIP_DIR_ERROR = 0x30E,
  GAME_PATCH_UNZIP_ERROR = 0x30F,
  GAME_PATCH_UNZIP_OK = 0x310,
  GAME_PATCH_START_UPDATE_ANALY_FILE = 0x316,
  GAME_PATCH_ANALY_FILE_MISSING = 0x317,
  GAME_PATCH_ANALY_UNLZMA_ERROR = 0x318,
  GAME_PATCH_ANALY_FILE_ERROR = 0x319,
  GAME_PATCH_ANALY_DELETE_ERROR = 0x31A,
  GAME_PATCH_ANALY_MOVE_ERROR = 0x31B,
  GAME_PATCH_ANALY_FILE_OK = 0x31C,
  GAME_PATCH_START_COPY_FILE = 0x320,
  GAME_PATCH_COPY_DIR_ERROR = 0x321,
  GAME_PATCH_COPY_DELETE_ERROR = 0x322,
  GAME_PATCH_COPY_MOVE_ERROR = 0x323,
};

// One flag per step code (0 to 1023): an event is posted only while its entry is non-zero.
// Every engine construction sets all entries to 1.
constexpr std::size_t kEventGateSize = 1024;
extern unsigned char eventGate[kEventGateSize];

// Sends a message to the window and waits for it to be handled; nothing when wnd is null.
void SendNotify(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);

// Posts UM_UPDATE_REPORT (code, copy of text) when the gate entry of code is open. The copy is
// released at once when the post fails (or wnd is null), and by the message layer when the
// window goes away with the post still queued; otherwise the receiver owns it.
void PostStepEvent(HWND wnd, std::uint32_t code, const std::string& text);

// Releases the text copy of a UM_UPDATE_REPORT record; the receiver calls it after use.
void ReleaseEventText(LPARAM lParam);

// The progress percentage of unit i in a phase: integer part of (i + k*count) * 100 / (4*count),
// k = 1 (unzip), 2 (analysis), 3 (copy). A phase whose count is 0 reports 100.
WPARAM PatchPercent(std::uint32_t i, std::uint32_t count, std::uint32_t k);
