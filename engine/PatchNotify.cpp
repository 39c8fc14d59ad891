// Sending, posting and the event gate of the engine's notifications.
#include "PatchNotify.h"

#include <cstring>

unsigned char eventGate[kEventGateSize];

void SendNotify(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (wnd == nullptr) return;
  SendMessageA(wnd, message, wParam, lParam);
}

void PostStepEvent(HWND wnd, std::uint32_t code, const std::string& text) {
  if (code < kEventGateSize && eventGate[code] == 0) return;
  if (wnd == nullptr) return;
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  // A post dropped undelivered (its window destroyed first) frees its text itself.
  if (!platform::PostMessageOwning(wnd, UM_UPDATE_REPORT, code, reinterpret_cast<LPARAM>(copy),
                                   &ReleaseEventText)) {
    delete[] copy;
  }
}

void ReleaseEventText(LPARAM lParam) { delete[] reinterpret_cast<char*>(lParam); }

WPARAM PatchPercent(std::uint32_t i, std::uint32_t count, std::uint32_t k) {
  if (count == 0) return 100;
  const double value = (static_cast<double>(i) + static_cast<double>(k) * count) * 100.0 /
                       (4.0 * static_cast<double>(count));
  return static_cast<WPARAM>(value);
}
