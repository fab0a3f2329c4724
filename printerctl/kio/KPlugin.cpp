/*
 * Loads the communication plug-in and wraps its C function tables in objects that release what
 * they obtained. MakeKIOPortInfo serves discovery: its constructor sends the request and GetList
 * fetches the answer. IOHandler serves a printer connection and moves from initialised to opened;
 * its flags decide which calls reach the plug-in and what the destructor must undo.
 * CreateSNMPCommand is separate from that state and packs a printer command into an SNMP message,
 * using the shared settings.
 */
#include "printerctl/kio/KPlugin.h"

#include <cstring>
#include <vector>

KPlugin::KPlugin(const char* pluginPath, const char* typeUUID) {
  // With a null or empty argument nothing is loaded and instance_ stays in its default state.
  if (pluginPath == nullptr || typeUUID == nullptr || pluginPath[0] == '\0' || typeUUID[0] == '\0') return;
  instance_ = zr::plugin::CreateInstance(pluginPath, typeUUID);
}

void* KPlugin::GetInterface(const char* uuid) const {
  if (uuid == nullptr) return nullptr;
  return instance_.GetInterface(uuid);
}

// ---- port info ---------------------------------------------------------------

MakeKIOPortInfo::MakeKIOPortInfo(const zr::plist::Value& request) {
  const zr::plist::Value* path = request.Find("InfoKIOPluginPath");
  if (path == nullptr || !path->IsString()) return;
  plugin_.emplace(path->AsString().c_str(), KIO_PLUGIN_TYPE_UUID);
  iface_ = static_cast<void**>(plugin_->GetInterface(KIO_PORT_INFO_UUID));
  if (iface_ == nullptr) return;
  // The interface pointer leads to a pointer to the table, hence the extra dereference. The
  // table's functions still take iface_ itself as their first argument.
  const auto* table = *reinterpret_cast<KIOPortInfoTable* const*>(iface_);
  // The converted request lives until the constructor returns, so it is valid throughout the
  // Initialize call but not afterwards.
  const zr::cf::Tree tree(request);
  initialised_ = table->Initialize(iface_, 2, tree.root()) == 0;
}

// The body runs before the members are destroyed, so plugin_ still exists while Terminate and
// Release are called.
MakeKIOPortInfo::~MakeKIOPortInfo() {
  if (iface_ != nullptr) {
    const auto* table = *reinterpret_cast<KIOPortInfoTable* const*>(iface_);
    table->Terminate(iface_);
    table->Release(iface_);
  }
}

std::optional<zr::plist::Value> MakeKIOPortInfo::GetList() {
  if (!initialised_) return std::nullopt;
  const auto* table = *reinterpret_cast<KIOPortInfoTable* const*>(iface_);
  const ZRCFValue* list = table->GetList(iface_);
  if (list == nullptr) return std::nullopt;
  // The list belongs to the plug-in and is valid only until Terminate, so it is converted to the
  // program's own value before this object can go away.
  return zr::cf::ToValue(list);
}

// ---- port I/O ------------------------------------------------------------------

SnmpSettings& CurrentSnmpSettings() {
  static SnmpSettings settings;
  return settings;
}

IOHandler::IOHandler(const zr::plist::Data* address, KIOStatusCallback callback, void* context,
                     const char* pluginPath, int modeFlag) {
  if (pluginPath == nullptr || pluginPath[0] == '\0') return;
  // Path and address are kept in members because the record passes plain pointers to them; the
  // record itself is gone when the constructor returns.
  bundlePath_ = pluginPath;
  plugin_.emplace(pluginPath, KIO_PLUGIN_TYPE_UUID);
  iface_ = static_cast<void**>(plugin_->GetInterface(KIO_PORT_IO_UUID));
  if (iface_ == nullptr) return;
  address_.emplace(address != nullptr ? zr::plist::Value(*address) : zr::plist::Value(zr::plist::Data{}));
  KIOPortInitRecord record{};
  record.address = address_->root();
  // A modeFlag of 0 selects mode 2 with the callback and its context; other values select mode 3
  // with both null.
  record.callback = modeFlag == 0 ? callback : nullptr;
  record.context = modeFlag == 0 ? context : nullptr;
  record.bundlePath = bundlePath_.c_str();
  initialised_ = Table()->Initialize(iface_, modeFlag == 0 ? 2 : 3, &record) == 0;
}

// Undoes only the steps that succeeded, in reverse order: close, terminate, release.
IOHandler::~IOHandler() {
  if (iface_ == nullptr) return;
  if (opened_) Table()->Close(iface_);
  if (initialised_) Table()->Terminate(iface_);
  Table()->Release(iface_);
}

std::int32_t IOHandler::Open() {
  if (!initialised_) return -1;
  const std::int32_t r = Table()->Open(iface_);
  if (r == 0) opened_ = true;
  return r;
}

// Closing a handler that is not open succeeds without a call. opened_ is cleared even when the
// plug-in throws, so the destructor does not close a second time.
std::int32_t IOHandler::Close() {
  if (!opened_) return 0;
  try {
    Table()->Close(iface_);
  } catch (...) {
    opened_ = false;
    return -1;
  }
  opened_ = false;
  return 0;
}

// Needs only a successful initialisation, as does IOCTL, so both may be used before Open. The
// transfer calls below require an open port and answer -1 otherwise.
std::int32_t IOHandler::Cancel() {
  if (!initialised_) return -1;
  try {
    return Table()->Cancel(iface_);
  } catch (...) {
    return -1;
  }
}

std::int32_t IOHandler::IOCTL(std::int64_t code, std::intptr_t argument) {
  if (!initialised_) return -1;
  try {
    return Table()->ControlCode(iface_, code, argument);
  } catch (...) {
    return -1;
  }
}

std::int32_t IOHandler::Write(const std::uint8_t* bytes, std::int64_t* count) {
  return opened_ ? Table()->Write(iface_, bytes, count) : -1;
}
std::int32_t IOHandler::Flush(std::uint8_t value) { return opened_ ? Table()->Flush(iface_, value) : -1; }
std::int32_t IOHandler::Tab() { return opened_ ? Table()->Tab(iface_) : -1; }
std::int32_t IOHandler::Read(std::uint8_t* bytes, std::int64_t* count) {
  return opened_ ? Table()->Read(iface_, bytes, count) : -1;
}
std::int32_t IOHandler::Status(char* text, std::int64_t capacity) {
  return opened_ ? Table()->Status(iface_, text, capacity) : -1;
}
std::int32_t IOHandler::GetInfo(KIOXInfo* info) { return opened_ ? Table()->GetInfo(iface_, info) : -1; }
std::int32_t IOHandler::Control(ControlElement* element) {
  return opened_ ? Table()->Control(iface_, element) : -1;
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// BER length: below 128 one byte, otherwise a marker with the number of length bytes and then the
// value, high byte first. 200 becomes 81 C8 and 300 becomes 82 01 2C. Two bytes suffice because
// the finished message may not exceed 300.
void AppendLength(Bytes& out, std::size_t n) {
  if (n < 128) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 256) {
    out.push_back(0x81);
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  }
}

Bytes Tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  AppendLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writes an OID component in base 128, highest group first, with the top bit set on all but the
// last byte: 300 = 2 * 128 + 44 becomes 82 2C. Five groups hold 32 bits, and the do loop makes 0
// yield one byte.
void AppendSubId(Bytes& out, std::uint32_t v) {
  std::uint8_t tmp[5];
  int n = 0;
  do {
    tmp[n++] = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 0) {
    --n;
    out.push_back(static_cast<std::uint8_t>(tmp[n] | (n > 0 ? 0x80 : 0)));
  }
}

const std::uint8_t kRemoteStart[15] = {0x1B, 0x40, 0x1B, 0x28, 0x52, 0x08, 0x00, 0x00,
                                       0x52, 0x45, 0x4D, 0x4F, 0x54, 0x45, 0x31};
const std::uint8_t kRemoteEnd[4] = {0x1B, 0x00, 0x00, 0x00};

}  // namespace

// The message is an SNMP get request that carries the command inside the object identifier it asks
// for. out and outSize are written only on success.
std::int32_t IOHandler::CreateSNMPCommand(const std::uint8_t* command, std::int64_t size, std::uint8_t* out,
                                          std::int64_t* outSize) {
  if (size < 0 || (size > 0 && command == nullptr) || out == nullptr || outSize == nullptr) return -1;
  if (size >= 200) return -1;
  const std::uint8_t* p = command;
  std::size_t n = static_cast<std::size_t>(size);
  // The remote framing is stripped from either end independently. A 25-byte command with both
  // parts keeps 25 - 15 - 4 = 6 bytes.
  if (n >= sizeof kRemoteStart && std::memcmp(p, kRemoteStart, sizeof kRemoteStart) == 0) {
    p += sizeof kRemoteStart;
    n -= sizeof kRemoteStart;
  }
  if (n >= sizeof kRemoteEnd && std::memcmp(p + n - sizeof kRemoteEnd, kRemoteEnd, sizeof kRemoteEnd) == 0)
    n -= sizeof kRemoteEnd;
  // The first byte counts all that follow it: 0x08, the two size bytes (high byte first) and the
  // command. A command of 8 bytes starts 0B 08 00 08. With these 4 bytes in front, the limit of
  // 199 leaves room for 195 command bytes.
  Bytes payload{static_cast<std::uint8_t>(n + 3), 0x08, static_cast<std::uint8_t>(n >> 8),
                static_cast<std::uint8_t>(n)};
  payload.insert(payload.end(), p, p + n);
  if (payload.size() > 199) return -1;
  Bytes encoded;
  // Each payload byte becomes one OID component, so values from 0x80 take two bytes: C8 becomes 81
  // 48. The encoded form can thus be up to twice as long, which is why its size is checked again.
  for (std::uint8_t b : payload) {
    if (b < 0x80) {
      encoded.push_back(b);
    } else {
      encoded.push_back(0x81);
      encoded.push_back(static_cast<std::uint8_t>(b - 0x80));
    }
  }
  if (encoded.size() >= 202) return -1;

  const SnmpSettings& s = CurrentSnmpSettings();
  Bytes oid{0x2B, 6, 1, 4, 1};  // 1.3.6.1.4.1
  AppendSubId(oid, s.enterpriseNumber);
  // These components go in as single bytes, which is valid only below 128; a larger one would need
  // AppendSubId, as the enterprise number does.
  for (std::uint8_t v : {1, 2, 2, 40, 1, 1, 2}) oid.push_back(v);
  oid.insert(oid.end(), encoded.begin(), encoded.end());

  // Built from the inside out, because each enclosing length depends on the finished content. The
  // value is NULL, as a get request only names the object.
  const Bytes binding = Tlv(0x30, Concat({Tlv(0x06, oid), Bytes{0x05, 0x00}}));
  const Bytes bindings = Tlv(0x30, binding);
  const Bytes pdu = Tlv(0xA0, Concat({Bytes{0x02, 0x01, 0x02}, Bytes{0x02, 0x01, 0x00}, Bytes{0x02, 0x01, 0x00},
                                      bindings}));
  const Bytes message = Tlv(0x30, Concat({Bytes{0x02, 0x01, 0x00},
                                          Tlv(0x04, Bytes(s.community.begin(), s.community.end())), pdu}));
  // The caller's buffer is 300 bytes by contract; a larger message is refused.
  if (message.size() > 300) return -1;
  std::memcpy(out, message.data(), message.size());
  *outSize = static_cast<std::int64_t>(message.size());
  return 0;
}
