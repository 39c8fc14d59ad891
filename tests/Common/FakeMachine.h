// Stand-ins for the machine behind the identity calls: adapters, the UUID call, the platform id,
// disks and storage controllers. Each records what was asked of it. Install them for one test
// with ScopedMachine. Threading: one test thread.
#pragma once

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/Win32.h"

namespace testsupport {

using IdentifyData = std::array<BYTE, IDENTIFY_BUFFER_SIZE>;

// IDENTIFY data whose serial field (words 10 to 19) holds `serial` as ATA stores it: padded with
// blanks to 20 characters, two per word, the first of each pair in the word's high byte. The model
// field (word 27 on) is "MODEL" unless `withModel` is false.
inline IdentifyData MakeIdentify(std::string serial, bool withModel = true) {
  IdentifyData data{};
  serial.resize(20, ' ');
  for (int k = 0; k < 10; ++k) {
    data[20 + 2 * k] = static_cast<BYTE>(serial[2 * k + 1]);  // low byte
    data[21 + 2 * k] = static_cast<BYTE>(serial[2 * k]);      // high byte
  }
  if (withModel) std::memcpy(&data[54], "OMEDL", 5);
  return data;
}

class FakeNet : public platform::NetBackend {
 public:
  bool ListAdapters(std::vector<platform::AdapterRecord>* list) override {
    ++listCalls;
    if (adaptersFail) return false;
    *list = adapters;
    return true;
  }
  bool RpcRuntimeLoaded() override { return rpcLoaded; }
  RPC_STATUS CreateSequentialUuid(UUID* uuid) override {
    ++uuidCalls;
    std::memset(uuid, 0, sizeof *uuid);
    std::memcpy(uuid->Data4 + 2, node.data(), 6);
    return uuidResult;
  }
  DWORD PlatformId() override { return platformId; }

  void AddAdapter(std::vector<BYTE> address) {
    platform::AdapterRecord record;
    record.name = "eth" + std::to_string(adapters.size());
    record.address = std::move(address);
    adapters.push_back(record);
  }

  std::vector<platform::AdapterRecord> adapters;
  bool adaptersFail = false;
  bool rpcLoaded = true;
  RPC_STATUS uuidResult = RPC_S_OK;
  std::array<BYTE, 6> node{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  DWORD platformId = VER_PLATFORM_WIN32_NT;
  int listCalls = 0;
  int uuidCalls = 0;
};

struct FakeDisk {
  bool ata = false;  // answers SMART with `identify`
  IdentifyData identify{};
  bool hasProperties = true;
  platform::DiskProperties properties;
  std::string mediaSerial;  // answered when not empty
};

class FakeDevices : public platform::DeviceBackend {
 public:
  struct Request {
    bool controller;
    int index;
    DWORD code;
    std::vector<BYTE> in;
    DWORD outSize;
  };

  DWORD OpenDrive(int drive, DWORD access) override {
    opens.push_back("drive " + std::to_string(drive) + " " + std::to_string(access));
    return drive < static_cast<int>(disks.size()) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }
  bool DriveIdentify(int drive, BYTE identify[IDENTIFY_BUFFER_SIZE]) override {
    if (!disks.at(drive).ata) return false;
    std::memcpy(identify, disks.at(drive).identify.data(), IDENTIFY_BUFFER_SIZE);
    return true;
  }
  bool DriveProperties(int drive, platform::DiskProperties* properties) override {
    if (!disks.at(drive).hasProperties) return false;
    *properties = disks.at(drive).properties;
    return true;
  }
  bool DriveMediaSerial(int drive, std::string* serial) override {
    *serial = disks.at(drive).mediaSerial;
    return !serial->empty();
  }
  DWORD OpenController(int controller, DWORD access) override {
    opens.push_back("controller " + std::to_string(controller) + " " + std::to_string(access));
    return controllers.count(controller) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }
  bool ControllerIdentify(int controller, int target, BYTE identify[IDENTIFY_BUFFER_SIZE]) override {
    const auto& targets = controllers.at(controller);
    auto found = targets.find(target);
    if (found == targets.end()) return false;
    std::memcpy(identify, found->second.data(), IDENTIFY_BUFFER_SIZE);
    return true;
  }
  void OnRequest(bool controller, int index, DWORD code, const BYTE* in, DWORD inSize, DWORD outSize) override {
    requests.push_back({controller, index, code, std::vector<BYTE>(in, in + inSize), outSize});
  }

  // The control codes asked, in order, as "d<drive>:<code>" or "c<controller>:<code>".
  std::vector<std::string> RequestTrail() const {
    std::vector<std::string> trail;
    for (const Request& r : requests) {
      char text[32];
      std::snprintf(text, sizeof text, "%c%d:%lX", r.controller ? 'c' : 'd', r.index,
                    static_cast<unsigned long>(r.code));
      trail.push_back(text);
    }
    return trail;
  }

  std::vector<FakeDisk> disks;
  std::map<int, std::map<int, IdentifyData>> controllers;  // controller => target => IDENTIFY
  std::vector<std::string> opens;
  std::vector<Request> requests;
};

// Installs the fakes for its lifetime and restores the machine's backends.
class ScopedMachine {
 public:
  ScopedMachine(FakeNet& net, FakeDevices& devices)
      : previousNet_(platform::SetNetBackend(&net)), previousDevices_(platform::SetDeviceBackend(&devices)) {}
  ~ScopedMachine() {
    platform::SetNetBackend(previousNet_);
    platform::SetDeviceBackend(previousDevices_);
  }
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;

 private:
  platform::NetBackend* previousNet_;
  platform::DeviceBackend* previousDevices_;
};

}  // namespace testsupport
