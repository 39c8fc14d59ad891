// Base of every object that a HANDLE of the layer points to; CloseHandle deletes it.
// Internal to the platform library. Threading: an object is released once, by CloseHandle.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

class KernelObject {
 public:
  KernelObject();
  virtual ~KernelObject();
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  // True while the object is alive; guards CloseHandle against foreign pointers.
  bool IsValid() const { return magic_ == kMagic; }

  HANDLE AsHandle() { return static_cast<HANDLE>(this); }

  // The object behind a handle, or nullptr when the handle is not a live object of type T.
  template <typename T>
  static T* From(HANDLE handle) {
    auto* object = FromHandle(handle);
    return object ? dynamic_cast<T*>(object) : nullptr;
  }
  static KernelObject* FromHandle(HANDLE handle);

 private:
  static constexpr std::uint32_t kMagic = 0x4B4F424A;  // "KOBJ"
  std::uint32_t magic_;
};

}  // namespace platform
