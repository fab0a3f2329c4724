// The communication plug-in as the program uses it: the loaded bundle's
// factory object (KPlugin), its port-info interface (MakeKIOPortInfo) and
// its port-I/O interface (IOHandler).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/cfvalue/CFTree.h"
#include "platform/plugin/PlugInHost.h"
#include "printerctl/kio/KIOInterfaces.h"

class KPlugin {
 public:
  // Null or empty texts leave the object empty.
  KPlugin(const char* pluginPath, const char* typeUUID);
  virtual ~KPlugin() = default;
  void* GetInterface(const char* uuid) const;
  bool Loaded() const { return static_cast<bool>(instance_); }

 private:
  zr::plugin::Instance instance_;
};

class MakeKIOPortInfo {
 public:
  // Loads the plug-in named by the request's "InfoKIOPluginPath" and
  // initialises the port-info interface with the request.
  explicit MakeKIOPortInfo(const zr::plist::Value& request);
  virtual ~MakeKIOPortInfo();
  MakeKIOPortInfo(const MakeKIOPortInfo&) = delete;
  MakeKIOPortInfo& operator=(const MakeKIOPortInfo&) = delete;
  // The plug-in's printer-list dictionary, read into a value; nullopt when
  // the interface did not initialise or the plug-in gave no (readable) list.
  virtual std::optional<zr::plist::Value> GetList();

 private:
  std::optional<KPlugin> plugin_;
  void** iface_ = nullptr;
  bool initialised_ = false;
};

// SNMP settings of the packet builder (the enterprise number and community
// are the maker's; both are settings here).
struct SnmpSettings {
  std::uint32_t enterpriseNumber = 32473;
  std::string community = "public";
};
SnmpSettings& CurrentSnmpSettings();

class IOHandler {
 public:
  IOHandler(const zr::plist::Data* address, KIOStatusCallback callback, void* context, const char* pluginPath,
            int modeFlag);
  virtual ~IOHandler();
  IOHandler(const IOHandler&) = delete;
  IOHandler& operator=(const IOHandler&) = delete;

  virtual std::int32_t Open();
  virtual std::int32_t Close();
  virtual std::int32_t Cancel();
  virtual std::int32_t IOCTL(std::int64_t code, std::intptr_t argument);
  virtual std::int32_t Write(const std::uint8_t* bytes, std::int64_t* count);
  virtual std::int32_t Flush(std::uint8_t value);
  virtual std::int32_t Tab();
  virtual std::int32_t Read(std::uint8_t* bytes, std::int64_t* count);
  virtual std::int32_t Status(char* text, std::int64_t capacity);
  virtual std::int32_t GetInfo(KIOXInfo* info);
  virtual std::int32_t Control(ControlElement* element);
  virtual std::int32_t CreateSNMPCommand(const std::uint8_t* command, std::int64_t size, std::uint8_t* out,
                                         std::int64_t* outSize);

  bool Initialised() const { return initialised_; }
  bool Opened() const { return opened_; }

 private:
  const KIOPortIOTable* Table() const { return *reinterpret_cast<KIOPortIOTable* const*>(iface_); }
  std::optional<KPlugin> plugin_;
  void** iface_ = nullptr;
  bool initialised_ = false;
  bool opened_ = false;
  std::optional<zr::cf::Tree> address_;
  std::string bundlePath_;
};
