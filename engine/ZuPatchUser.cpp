// Construction, destruction and setters of the engine object.
#include "ZuPatchUser.h"

#include <cstring>

#include "PatchNotify.h"

ZuPatchUser::ZuPatchUser(HWND hNotifyWnd) : m_hNotifyWnd(hNotifyWnd) {
  std::memset(eventGate, 1, sizeof(eventGate));
}

ZuPatchUser::~ZuPatchUser() = default;

void ZuPatchUser::SetGameDir(std::string gameDir) { m_strGameDir = std::move(gameDir); }
