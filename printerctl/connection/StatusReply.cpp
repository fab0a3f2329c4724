/*
 * Keeps one copied printer reply and answers questions about it by walking its typed fields.
 * SetReply must succeed first; until then Holds is false and the getters fall back to defaults
 * such as -1, an empty list or 8 inks. Most getters go through Find, which returns a pointer into
 * the held copy, while GetCancelJobInfo walks the fields itself under stricter rules. The
 * GetStatus overload that takes a vector gathers the single answers into one flat list of strings,
 * where position gives the meaning.
 */
#include "printerctl/connection/StatusReply.h"

#include "printerctl/ZRMarskCommon/StdUtil.h"

namespace ZRMarsk {

namespace {
constexpr std::uint8_t kStatus = 0x01, kError = 0x02, kWarnings = 0x04, kTanks = 0x0D, kInks = 0x0F,
                       kCancelCode = 0x13, kCancelJob = 0x19, kUsb = 0x28, kSerial = 0x40;
constexpr std::size_t kMaxWarnings = 50;
}  // namespace

// The old copy is dropped before the length checks, so a short or inconsistent reply leaves
// nothing held. The length is low byte first: 05 00 gives n = 5 and needs at least 7 delivered
// bytes. Bytes after n + 2 are not copied.
bool StatusReply::SetReply(const std::uint8_t* reply, std::size_t available) {
  if (reply == nullptr) return false;
  reply_.clear();
  if (available < 2) return false;
  const std::size_t n = static_cast<std::size_t>(reply[0]) | static_cast<std::size_t>(reply[1]) << 8;
  // A length the delivered bytes do not hold is no reply.
  if (n == 0 || n + 2 > available) return false;
  reply_.assign(reply, reply + n + 2);
  return true;
}

// Steps from header to header: with area 01 01 04 02 01 00, type 0x02 is found at b = 3 after
// skipping 1 + 2 bytes. A field of the right type but another length than the one asked for is
// passed over and the walk goes on. The returned pointer refers to reply_, so it must not be used
// after the next SetReply.
std::optional<StatusReply::Field> StatusReply::Find(std::uint8_t type, std::optional<std::size_t> length) const {
  if (!Holds()) return std::nullopt;
  const std::uint8_t* area = Area();
  const std::size_t n = N();
  for (std::size_t b = 0; b + 2 <= n;) {
    const std::size_t l = area[b + 1];
    if (b + 2 + l > n) return std::nullopt;  // runs past the area: neither read nor walked over
    if (area[b] == type && (!length || *length == l)) return Field{area + b + 2, l};
    b += l + 2;
  }
  return std::nullopt;
}

// An absent or empty field gives -1, which keeps it apart from 0, the value IsStatusError tests
// for. A reply without a status is therefore neither ready nor in error.
std::int32_t StatusReply::GetStatus() const {
  const auto f = Find(kStatus);
  return f && f->length > 0 ? f->value[0] : -1;
}

bool StatusReply::IsStatusReady() const { return GetStatus() == 4; }
bool StatusReply::IsStatusError() const { return GetStatus() == 0; }

std::int32_t StatusReply::GetErrorCode() const {
  const auto f = Find(kError);
  return f && f->length > 0 ? f->value[0] : -1;
}

std::vector<std::uint8_t> StatusReply::GetWarning() const {
  const auto f = Find(kWarnings);
  if (!f) return {};
  return std::vector<std::uint8_t>(f->value, f->value + std::min(f->length, kMaxWarnings));
}

// Three outcomes: -1 when no reply is held, 0 when the field is absent or empty, otherwise bit 6
// of its first byte, so 0x40 gives 1 and 0x3F gives 0.
std::int32_t StatusReply::GetUSBStatus() const {
  if (!Holds()) return -1;
  const auto f = Find(kUsb);
  return f && f->length > 0 ? (f->value[0] >> 6) & 1 : 0;
}

std::vector<std::int32_t> StatusReply::GetMaintTankRemain() const {
  const auto f = Find(kTanks);
  if (!f) return {};
  return std::vector<std::int32_t>(f->value, f->value + f->length);
}

// The first value byte is the entry size and the entries follow it. Length 11 with size 3 gives
// (11 - 1) / 3 = 3 entries; the odd byte left over is ignored. As a length is at most 255 and a
// size at least 3, the count never exceeds 84, which fits the callers' 255-element arrays.
std::optional<std::pair<std::size_t, std::size_t>> StatusReply::InkEntries(const Field& f) const {
  if (f.length == 0) return std::pair<std::size_t, std::size_t>{0, 0};
  const std::size_t s = f.value[0];
  // Entries of fewer than 3 bytes cannot hold colour and level: malformed.
  if (s < 3) return std::pair<std::size_t, std::size_t>{s, 0};
  return std::pair<std::size_t, std::size_t>{s, (f.length - 1) / s};
}

std::int32_t StatusReply::GetInkColorCount() const {
  const auto f = Find(kInks);
  // A missing ink field reports 8, whereas one that is present but malformed reports 0.
  if (!f) return 8;
  return static_cast<std::int32_t>(InkEntries(*f)->second);
}

std::int32_t StatusReply::GetInkRemain(std::int32_t* remain, std::int32_t* colour, std::int32_t*) const {
  if (!Holds()) return -1;
  const auto f = Find(kInks);
  if (!f) return 0;
  const auto [s, count] = *InkEntries(*f);
  if (count == 0 || remain == nullptr || colour == nullptr) return 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = f->value + 1 + i * s;
    colour[i] = entry[0];
    remain[i] = entry[2];
  }
  return static_cast<std::int32_t>(count);
}

// Only a field of exactly 10 bytes counts as the serial. It need not be zero-terminated, so the
// scan stops at 10 or at the first zero byte.
void StatusReply::GetSerial(std::string& serial) const {
  serial.clear();
  const auto f = Find(kSerial, 10);
  if (!f) return;
  std::size_t len = 0;
  while (len < 10 && f->value[len] != 0) ++len;
  serial.assign(reinterpret_cast<const char*>(f->value), len);
}

std::int32_t StatusReply::GetCancelCode() const {
  const auto f = Find(kCancelCode);
  return f && f->length > 0 ? f->value[0] : -1;
}

namespace {
// Needs 5 readable bytes: v[0] is the cancel code and is skipped, the id follows low byte first.
// 01 02 00 00 gives 513; an id with the top bit set comes out negative.
std::int32_t ReadJobId(const std::uint8_t* v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v[1]) | static_cast<std::uint32_t>(v[2]) << 8 |
                                   static_cast<std::uint32_t>(v[3]) << 16 | static_cast<std::uint32_t>(v[4]) << 24);
}
}  // namespace

std::int32_t StatusReply::GetCancelJobID() const {
  const auto f = Find(kCancelJob);
  return f && f->length >= 5 ? ReadJobId(f->value) : -1;
}

// The outputs are reset first and filled only after all checks pass, so a false return leaves -1,
// -1 and an empty name. The first cancel-job field decides: if it is unusable, later ones are not
// tried.
bool StatusReply::GetCancelJobInfo(std::int32_t& cancelCode, std::int32_t& jobId, std::string& jobName) const {
  cancelCode = -1;
  jobId = -1;
  jobName.clear();
  if (!Holds() || N() <= 1) return false;
  const std::uint8_t* area = Area();
  const std::size_t n = N();
  for (std::size_t b = 0;;) {
    if (b + 2 > n) return false;
    const std::size_t l = area[b + 1];
    if (b + l + 2 > n) return false;
    if (area[b] == kCancelJob) {
      if (l <= 5) return false;
      const std::uint8_t* v = area + b + 2;
      const std::int32_t id = ReadJobId(v);
      if (id <= 0) return false;
      // Trailing zero padding is cut from the name, which starts at byte 5. With l = 9 and two
      // padding bytes, end drops to 7 and the name has 2 bytes. A name of zeros alone ends at 5
      // and is refused.
      std::size_t end = l;
      while (end > 5 && v[end - 1] == 0) --end;
      if (end == 5) return false;
      cancelCode = v[0];
      jobId = id;
      jobName.assign(reinterpret_cast<const char*>(v + 5), end - 5);
      return true;
    }
    // Steps on only when another 2-byte header fits behind this field.
    if (b + l + 4 > n) return false;
    b += l + 2;
  }
}

// Appends without clearing, so positions hold only if the vector starts empty. The order is
// status, error, USB, first tank, ink count, a colour and level pair per ink, warning count,
// warnings, serial. With no reply held that makes 23 entries: -1, -1, -1, 0, 8, sixteen zeros, 0
// and an empty serial.
std::int32_t StatusReply::GetStatus(std::vector<std::string>& fields) const {
  auto add = [&](std::int32_t v) { fields.push_back(StdUtil::Format("%d", v)); };
  add(GetStatus());
  add(GetErrorCode());
  add(GetUSBStatus());
  const std::vector<std::int32_t> tanks = GetMaintTankRemain();
  add(tanks.empty() ? 0 : tanks[0]);
  const std::int32_t count = GetInkColorCount();
  add(count);
  std::int32_t remain[255] = {};
  std::int32_t colour[255] = {};
  std::int32_t unused[255] = {};
  const std::int32_t supplied = GetInkRemain(remain, colour, unused);
  for (std::int32_t i = 0; i < count; ++i) {
    // The count can exceed what GetInkRemain supplied (8 against 0 or -1 when the field is
    // missing), so the gap is filled with zeros to keep the promised number of pairs.
    add(i < supplied ? colour[i] : 0);
    add(i < supplied ? remain[i] : 0);
  }
  const std::vector<std::uint8_t> warnings = GetWarning();
  add(static_cast<std::int32_t>(warnings.size()));
  for (std::uint8_t w : warnings) add(w);
  std::string serial;
  GetSerial(serial);
  fields.push_back(serial);
  return 0;
}

}  // namespace ZRMarsk
