/*
 * Loads a printer command resource into phases, commands and elements, then composes the commands
 * of one phase and hands them to the spooler. OpenCommandResource creates a CCmd, whose
 * LoadResource passes the file's bytes to ReadData; SendPhaseCommands is called on the loaded
 * object. Elements are evaluated at sending time in two steps that belong together: GetOutDataSize
 * gives the room needed, OutBuffer writes the bytes. Reference elements call the reader with the
 * ctx given at loading, so both must stay usable while commands are sent. Length and sum elements
 * look at the other elements of their own command.
 */
#include "render/writer/CommandResource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "render/api/ZRHR_Types.h"
#include "render/writer/OutputSpooler.h"
#include "tdff/support/OSFile.h"

namespace {

constexpr char kMagic[] = "COMRES_";
// Counts the characters without the terminating zero, since the version text follows directly in
// the file.
constexpr int kMagicSize = 7;
// One composed command, and so a repetition's or a fixed-length value's
// bytes, stays below this.
constexpr int64_t kMaxCommandBytes = 16 << 20;
// Files larger than this are not command resources.
constexpr int64_t kMaxFileBytes = 64 << 20;

// Bytes of the data types 0 to 6, indexed by type. Type 6 is a run of bytes, so its 1 is the width
// of one unit and not the length of the output.
constexpr int kWidth[] = {1, 1, 2, 2, 4, 4, 1};

// Reads complete fields only; a field cut short by the end of the data fails.
struct ByteReader {
  const uint8_t* data;
  size_t size;
  // Never exceeds size, which keeps the unsigned subtraction in Left from wrapping.
  size_t at = 0;

  size_t Left() const { return size - at; }
  // Compares n with what is left instead of adding it to the position, so a huge n cannot
  // overflow. A failed read moves nothing.
  bool Bytes(void* out, size_t n) {
    if (n > Left()) return false;
    std::memcpy(out, data + at, n);
    at += n;
    return true;
  }
  // Built byte by byte, so the result does not depend on the host's byte order: 65 00 00 00 in hex
  // gives 101. On failure *v keeps its former value.
  bool Int(int32_t* v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    *v = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
    return true;
  }
  bool Byte(int8_t* v) { return Bytes(v, 1); }
  // Refuses n below 1 before the cast, as a negative count would become a huge size. Checking
  // against the remaining bytes first also bounds the allocation by the file's size.
  bool Vector(std::vector<uint8_t>* out, int32_t n) {
    if (n < 1 || static_cast<size_t>(n) > Left()) return false;
    out->assign(data + at, data + at + n);
    at += static_cast<size_t>(n);
    return true;
  }
};

// Stops at the first character that is neither a digit nor a minus: "110" gives 110, while "10"
// followed by a zero byte gives 10, which ReadData refuses.
int ParseVersion(const char text[3]) {
  int sign = 1, value = 0;
  for (int i = 0; i < 3; ++i) {
    const char c = text[i];
    if (c == '-') {
      sign = -1;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
    } else {
      break;
    }
  }
  return sign * value;
}

// A sum adds the bytes of the elements in its range, and so evaluates the
// sums among them: sums may nest, but never in a cycle (two sums whose
// ranges hold each other recurse without end), never deeper than this, and
// never so that one command's sums evaluate more sums than this in all.
constexpr int kMaxSumDepth = 16;
constexpr int64_t kMaxNestedSums = 4096;

// Whether the command's sums can be evaluated: no cycle, and nesting within
// the bounds above.
bool SumsAreSafe(const KdElementList& elements) {
  const int n = static_cast<int>(elements.size());
  std::vector<int> sums;  // positions of the sum elements
  // Only sums matter here. A length element asks the others for their sizes, and the size of a
  // calculated element follows from its data type alone, so a length never evaluates another
  // element.
  for (int i = 0; i < n; ++i) {
    auto* calc = dynamic_cast<CKdElementCalcBase*>(elements[i].get());
    if (calc != nullptr && calc->CalcKind() == kKdCalcSum) sums.push_back(i);
  }
  if (sums.empty()) return true;
  // The sums in each sum's range (itself excluded, as the evaluation skips it).
  std::vector<std::vector<int>> inner(sums.size());
  // The lists hold indexes into sums, not element positions. With sums at positions 2 and 5 and a
  // range of 0 to 3 for the second, inner[1] is {0}.
  for (size_t s = 0; s < sums.size(); ++s) {
    const KD_RANGE_ST r = static_cast<CKdElementCalcBase*>(elements[static_cast<size_t>(sums[s])].get())->Range();
    for (size_t t = 0; t < sums.size(); ++t) {
      const int j = sums[t];
      if (t != s && j >= std::max(r.first, 0) && j <= r.last) inner[s].push_back(static_cast<int>(t));
    }
  }
  // Depth-first, each sum once: its depth (longest chain of sums below and
  // including it) and the sums its evaluation reaches; a sum met again while
  // open closes a cycle.
  enum : uint8_t { kNew, kOpen, kDone };
  std::vector<uint8_t> state(sums.size(), kNew);
  std::vector<int> depth(sums.size(), 0);
  std::vector<int64_t> reached(sums.size(), 0);
  struct Frame {
    int sum;
    size_t next;
  };
  // An explicit stack, because the depth limit is tested only when a sum is finished; a long chain
  // would otherwise use up the call stack first.
  std::vector<Frame> stack;
  for (size_t root = 0; root < sums.size(); ++root) {
    if (state[root] != kNew) continue;
    state[root] = kOpen;
    stack.push_back({static_cast<int>(root), 0});
    while (!stack.empty()) {
      // push_back may move the frames and leave this reference dangling, so f.next is advanced
      // before the push and f is not used after it.
      Frame& f = stack.back();
      const auto u = static_cast<size_t>(f.sum);
      if (f.next < inner[u].size()) {
        const auto v = static_cast<size_t>(inner[u][f.next++]);
        if (state[v] == kOpen) return false;
        if (state[v] == kNew) {
          state[v] = kOpen;
          stack.push_back({static_cast<int>(v), 0});
        }
        continue;
      }
      int d = 0;
      int64_t total = 0;
      // Every inner sum is done by now. One reached by two paths counts twice, as evaluation
      // repeats it: if A holds plain sums B and C it reaches 2, and D holding A and B reaches (1 +
      // 2) + (1 + 0) = 4. The cap of one above the limit prevents overflow and still fails the
      // test below.
      for (int v : inner[u]) {
        d = std::max(d, depth[static_cast<size_t>(v)]);
        total = std::min(total + 1 + reached[static_cast<size_t>(v)], kMaxNestedSums + 1);
      }
      depth[u] = d + 1;
      reached[u] = total;
      // A sum with no other sum in its range has depth 1, so a chain of 16 passes and one of 17 is
      // refused.
      if (depth[u] > kMaxSumDepth || reached[u] > kMaxNestedSums) return false;
      state[u] = kDone;
      stack.pop_back();
    }
  }
  return true;
}

// Appends one element record to the command. A false return makes ReadData give up the whole load.
// The vectors may throw bad_alloc, which ReadData catches.
bool ReadElement(ByteReader& in, int version, void* ctx, KdValueReader reader, CKdCommand* command) {
  int32_t kind = 0, type = 0, out_type = 0, order = 0;
  if (!in.Int(&kind) || !in.Int(&type)) return false;
  // Fields that a version lacks stay 0: version 100 has neither, 101 has the output type but no
  // byte order. Reading one too many would shift every later field.
  if ((version == 101 || version == 110) && !in.Int(&out_type)) return false;
  if (version == 110 && !in.Int(&order)) return false;
  std::unique_ptr<CKdElementBase> e;
  switch (kind) {
    case kKdDirect: {
      int32_t size = 0;
      std::vector<uint8_t> bytes;
      if (!in.Int(&size) || !in.Vector(&bytes, size)) return false;
      e.reset(new (std::nothrow) CKdElementDirect(out_type, std::move(bytes)));
      break;
    }
    case kKdRepetition: {
      int32_t size = 0, count = 0;
      std::vector<uint8_t> bytes;
      if (!in.Int(&size) || !in.Int(&count) || !in.Vector(&bytes, size)) return false;
      // Multiplied in 64 bits, since 70000 bytes times 70000 would not fit in 32. The bound also
      // keeps the element's size within int. A count of 0 or less is accepted and yields no bytes.
      if (count > 0 && int64_t{size} * count > kMaxCommandBytes) return false;
      e.reset(new (std::nothrow) CKdElementRepetition(out_type, std::move(bytes), count));
      break;
    }
    case kKdReference: {
      int32_t id = 0, length = 0;
      int8_t fixed = 0, fill = 0;
      if (!in.Int(&id) || !in.Int(&length) || !in.Byte(&fixed) || !in.Byte(&fill)) return false;
      // A length of 0 or less passes and means that the value's own length is used.
      if (length > kMaxCommandBytes) return false;
      e.reset(new (std::nothrow) CKdElementReference(type, out_type, order, ctx, reader, id, length, fixed, fill));
      break;
    }
    case kKdCalculated: {
      int32_t calc = 0;
      KD_RANGE_ST range{};
      if (!in.Int(&calc) || !in.Int(&range.first) || !in.Int(&range.last)) return false;
      // The address stays valid because each command is a heap object that does not move when its
      // phase grows. The list is still being filled, so a range may name elements that come later.
      const KdElementList* list = command->GetElementArray();
      if (calc == kKdCalcLength)
        e.reset(new (std::nothrow) CKdElementCalcLength(calc, type, out_type, order, range, list));
      else if (calc == kKdCalcSum)
        e.reset(new (std::nothrow) CKdElementCalcSum(calc, type, out_type, order, range, list));
      else
        return false;
      break;
    }
    default:
      return false;
  }
  // The nothrow allocations above leave a null pointer when memory is short.
  if (!e) return false;
  command->AddElement(std::move(e));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Elements.

int CKdElementBase::SizeOfDataType() const { return m_dataType >= 0 && m_dataType <= 6 ? kWidth[m_dataType] : 0; }

// Order 2 writes the high byte first, any other order the low byte first: 0x1234 in two bytes
// becomes 12 34 or 34 12. Bytes above the width are dropped.
int CKdElementBase::PutInteger(uint32_t value, uint8_t* dest) const {
  const int width = SizeOfDataType();
  for (int k = 0; k < width; ++k) {
    const int shift = m_order == 2 ? 8 * (width - 1 - k) : 8 * k;
    dest[k] = static_cast<uint8_t>(value >> shift);
  }
  return width;
}

int CKdElementDirect::OutBuffer(void* dest) {
  std::memcpy(dest, m_data.data(), m_data.size());
  return static_cast<int>(m_data.size());
}

// The test comes before the cast, which would turn a negative count into a huge size.
int CKdElementRepetition::GetOutDataSize() {
  return m_count > 0 ? static_cast<int>(m_data.size() * static_cast<size_t>(m_count)) : 0;
}

int CKdElementRepetition::OutBuffer(void* dest) {
  auto* out = static_cast<uint8_t*>(dest);
  for (int32_t i = 0; i < m_count; ++i, out += m_data.size()) std::memcpy(out, m_data.data(), m_data.size());
  return GetOutDataSize();
}

// Asks the reader on every call and keeps nothing, so a command carries the value of the moment it
// is composed. The data stays the store's; any answer that cannot be used comes back with present
// false.
CKdElementReference::Value CKdElementReference::Read() const {
  Value v;
  if (m_reader == nullptr) return v;
  void* data = nullptr;
  int size_of_one = 0, type = 0;
  const int count = m_reader(m_ctx, m_id, &data, &size_of_one, &type);
  const bool known = type == -4 || type == -3 || type == -2 || type == -1 || type == 1 || type == 2;
  if (count < 1 || data == nullptr || !known || size_of_one < 1) return v;
  v.data = static_cast<const uint8_t*>(data);
  v.size_of_one = size_of_one;
  v.type = type;
  v.bytes = int64_t{count} * size_of_one;
  // Drops one terminating zero from a string: "abc" stored in 4 bytes gives 3. A string of just
  // the zero is present with 0 bytes.
  if (type == -4 && v.bytes > 0 && v.data[v.bytes - 1] == 0) --v.bytes;
  v.present = true;
  return v;
}

int CKdElementReference::GetOutDataSize() {
  if (m_dataType >= 0 && m_dataType <= 5) return Read().present ? SizeOfDataType() : 0;
  if (m_dataType != 6) return 0;
  const Value v = Read();
  // Without a value, just a fixed-length field with output type 1 still yields bytes, and
  // OutBuffer makes them all fill bytes.
  if (!v.present) return m_outType == 1 && m_fixed == 1 && m_length > 0 ? m_length : 0;
  if (m_length <= 0) return static_cast<int>(std::min<int64_t>(v.bytes, kMaxCommandBytes));
  // A fixed field has exactly m_length bytes, otherwise m_length is an upper limit: a 5-byte value
  // with length 8 gives 8 fixed and 5 otherwise, and with length 3 gives 3 both ways.
  if (m_fixed == 1) return m_length;
  return static_cast<int>(std::min<int64_t>(m_length, v.bytes));
}

int CKdElementReference::OutBuffer(void* dest) {
  auto* out = static_cast<uint8_t*>(dest);
  const Value v = Read();
  if (m_dataType >= 0 && m_dataType <= 5) {
    if (!v.present) return 0;
    uint32_t number = 0;
    // A string or byte value in a numeric field is written as 0. Otherwise the first stored value
    // is taken low byte first, so 34 12 with a width of 2 gives 0x1234.
    if (v.type != -4 && v.type != -3) {
      // The value as wide as the store says one value is (at most 4 bytes).
      const int n = std::min(v.size_of_one, 4);
      for (int k = 0; k < n; ++k) number |= uint32_t{v.data[k]} << (8 * k);
    }
    return PutInteger(number, out);
  }
  if (m_dataType != 6) return 0;
  const int size = GetOutDataSize();
  // Limited by both the value and the field, as either may be shorter: a 3-byte value in a fixed
  // field of 8 is copied and followed by 5 fill bytes.
  const int64_t from_value = v.present ? std::min<int64_t>(v.bytes, size) : 0;
  if (from_value > 0) std::memcpy(out, v.data, static_cast<size_t>(from_value));
  std::memset(out + from_value, static_cast<uint8_t>(m_fill), static_cast<size_t>(size - from_value));
  return size;
}

template <class F>
void CKdElementCalcBase::ForRange(F&& f) const {
  if (m_elements == nullptr) return;
  const int n = static_cast<int>(m_elements->size());
  // Both ends are inclusive and clipped to the list: 2 to 9 in a command of 5 elements visits 2, 3
  // and 4. Skipping the element itself keeps a sum from evaluating itself without end.
  for (int j = std::max(m_range.first, 0); j <= m_range.last && j < n; ++j) {
    CKdElementBase* e = (*m_elements)[j].get();
    if (e == nullptr || e == this) continue;
    f(e);
  }
}

// Depends on the data type alone and never calls GetCalcValue, which lets two length elements
// cover each other without recursion. Type 6 yields no bytes.
int CKdElementCalcBase::GetOutDataSize() { return m_dataType >= 0 && m_dataType <= 5 ? SizeOfDataType() : 0; }

int CKdElementCalcBase::OutBuffer(void* dest) {
  if (GetOutDataSize() == 0) return 0;
  return PutInteger(GetCalcValue(), static_cast<uint8_t*>(dest));
}

uint32_t CKdElementCalcLength::GetCalcValue() {
  uint32_t total = 0;
  ForRange([&](CKdElementBase* e) { total += static_cast<uint32_t>(std::max(e->GetOutDataSize(), 0)); });
  return total;
}

// Composes each element into scratch and adds up its bytes as unsigned values: 01 02 FF gives 258,
// of which a one-byte field keeps 02. A nested sum has its own scratch.
uint32_t CKdElementCalcSum::GetCalcValue() {
  uint32_t total = 0;
  std::vector<uint8_t> scratch;
  ForRange([&](CKdElementBase* e) {
    const int size = e->GetOutDataSize();
    if (size <= 0) return;
    scratch.assign(static_cast<size_t>(size), 0);
    const int n = std::clamp(e->OutBuffer(scratch.data()), 0, size);
    for (int k = 0; k < n; ++k) total += scratch[k];
  });
  return total;
}

// ---------------------------------------------------------------------------
// Commands, phases, resource.

int CKdCommand::MakeCommand(CKdCommandBuffer* buffer) {
  if (buffer == nullptr || m_elements.empty()) return 0;
  for (auto& e : m_elements) {
    const int size = e->GetOutDataSize();
    if (size > 0) {
      if (!buffer->IsEnough(static_cast<uint32_t>(size)) || buffer->GetCurrent() == nullptr) return 0;
      const int written = e->OutBuffer(buffer->GetCurrent());
      if (written < 1) return 0;
      buffer->AddWritePosition(static_cast<uint32_t>(std::min(written, size)));
    } else if (e->GetDefaultOutputType() != 1) {
      // An element without bytes is tolerated only with output type 1; any other type withholds
      // the whole command.
      return 0;
    }
  }
  return static_cast<int>(buffer->Position());
}

int64_t CKdCommand::GetCommandSize() {
  int64_t total = 0;
  for (auto& e : m_elements) total += std::max(e->GetOutDataSize(), 0);
  return total;
}

int CKdPhase::MakeupCommand(int index, CKdCommandBuffer* buffer) {
  if (index < 0 || index >= GetCommandCount() || !m_commands[index]) return 0;
  return m_commands[index]->MakeCommand(buffer);
}

// The largest size is enough for a phase, because every command is composed from the start of the
// same buffer.
int64_t CKdPhase::GetCommandSizeMax() {
  int64_t most = 0;
  for (auto& c : m_commands) most = std::max(most, c->GetCommandSize());
  return most;
}

CKdCommand* CKdPhase::AddCommand() {
  std::unique_ptr<CKdCommand> c(new (std::nothrow) CKdCommand);
  if (!c) return nullptr;
  m_commands.push_back(std::move(c));
  return m_commands.back().get();
}

// Returns the first match, so a later phase with the same number is never reached.
CKdPhase* CKdCommandResource::GetPhase(int type) {
  for (auto& p : m_phases)
    if (p->GetPhaseType() == type) return p.get();
  return nullptr;
}

// Clears the header flag only for a wrong magic or version; later failures leave it set, which is
// how OpenCommandResource tells the two apart. After a 0 the phases read so far may remain, so the
// object must not be used for sending.
size_t CKdCommandResource::ReadData(const uint8_t* data, size_t size, void* ctx, KdValueReader reader) {
  Clear();
  // Lets null data be read as an empty file with a valid pointer.
  static const uint8_t kNothing = 0;
  ByteReader in{data != nullptr ? data : &kNothing, data != nullptr ? size : 0};
  char magic[kMagicSize] = {};
  // A file shorter than the magic leaves zeros behind, so the comparison fails as a wrong header.
  in.Bytes(magic, std::min<size_t>(kMagicSize, in.Left()));
  if (std::memcmp(magic, kMagic, kMagicSize) != 0) {
    m_headerValid = 0;
    return 0;
  }
  char version[3] = {};
  in.Bytes(version, std::min<size_t>(3, in.Left()));
  m_version = ParseVersion(version);
  if (m_version != 100 && m_version != 101 && m_version != 110) {
    m_headerValid = 0;
    return 0;
  }
  try {
    int32_t phases = 0;
    if (!in.Int(&phases)) return 0;
    // Each phase, command and element record takes at least 8, 4 and 8
    // bytes: counts beyond what the file holds are refused before any work.
    if (phases > 0 && static_cast<size_t>(phases) > in.Left() / 8) return 0;
    // A count of 0 or less runs no loop and is accepted, here and for commands and elements.
    for (int32_t p = 0; p < phases; ++p) {
      int32_t type = 0, commands = 0;
      if (!in.Int(&type) || type == -1) return 0;
      m_phases.push_back(std::make_unique<CKdPhase>(type));
      if (!in.Int(&commands)) return 0;
      if (commands > 0 && static_cast<size_t>(commands) > in.Left() / 4) return 0;
      for (int32_t c = 0; c < commands; ++c) {
        CKdCommand* command = m_phases.back()->AddCommand();
        int32_t elements = 0;
        if (command == nullptr || !in.Int(&elements)) return 0;
        if (elements > 0 && static_cast<size_t>(elements) > in.Left() / 8) return 0;
        for (int32_t e = 0; e < elements; ++e)
          if (!ReadElement(in, m_version, ctx, reader, command)) return 0;
        // Checked after the last element, as a range may name elements further on.
        if (!SumsAreSafe(command->Elements())) return 0;
      }
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // At least 14 here (7 + 3 + 4), so a successful load never looks like a failure, even with no
  // phases.
  return in.at;
}

int CCmd::LoadResource(const uint8_t* data, size_t size, void* ctx, KdValueReader reader) {
  return m_resource.ReadData(data, size, ctx, reader) != 0 ? 1 : 0;
}

int CCmd::LoadResource(const char* path, void* ctx, KdValueReader reader) {
  // Also sets the header flag back to valid, so that a missing or unreadable file is reported as a
  // path error and not as a wrong header.
  m_resource.Clear();
  if (path == nullptr) return 0;
  // Opened as every file of the plug-in is: a FIFO or a device named as the
  // resource is refused at once instead of holding the host.
  COSFile file(path, 6);
  if (file.Open() == 0 || file.Seek(0, 2) != 0) return 0;
  const int size = file.Tell();
  if (size < 0 || size > kMaxFileBytes || file.Seek(0, 0) != 0) return 0;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && file.Read(bytes.data(), size) != size) return 0;
  return LoadResource(bytes.data(), bytes.size(), ctx, reader);
}

int CCmd::SendPhaseCommands(int phase_type, COutputSpooler* spooler) {
  CKdPhase* phase = m_resource.GetPhase(phase_type);
  // Tested before the spooler: a phase the resource lacks is no error, even with a null spooler.
  if (phase == nullptr) return ZRHR_OK;
  if (spooler == nullptr) return ZRHR_ERR_PARAM;
  // Measured now, while composing reads the values again; MakeCommand therefore still checks the
  // room for each element.
  const int64_t most = phase->GetCommandSizeMax();
  if (most > kMaxCommandBytes) return ZRHR_ERR_MEMORY;
  std::vector<uint8_t> scratch;
  try {
    // At least one byte, so that data() is not null even if the phase has nothing to write.
    scratch.resize(static_cast<size_t>(std::max<int64_t>(most, 1)));
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  }
  CKdCommandBuffer buffer(scratch.data(), static_cast<uint32_t>(most));
  for (int i = 0; i < phase->GetCommandCount(); ++i) {
    buffer.ResetWritePosition();
    const int length = phase->MakeupCommand(i, &buffer);
    // A command that composes to nothing is skipped and the following ones are still sent.
    if (length <= 0) continue;
    // A refused command is reported: the printer would miss it.
    if (spooler->SendRASTELData(reinterpret_cast<signed char*>(buffer.GetBuffer()), length) == 0)
      return kOutputRefused;
  }
  return ZRHR_OK;
}

int OpenCommandResource(const char* path, void* ctx, KdValueReader reader, std::unique_ptr<CCmd>* out,
                        std::string* message) {
  // The caller holds an object only after success; each error return leaves *out null.
  out->reset();
  auto say = [&](const char* format) {
    if (message == nullptr) return;
    char text[1200];
    std::snprintf(text, sizeof text, format, path != nullptr ? path : "");
    *message = text;
  };
  if (path == nullptr || path[0] == '\0') {
    say("Command Resource path = ZR_NULL\n");
    return int{ZRHR_ERR_FILE} | ZRHR_MOD_COMRES;
  }
  std::unique_ptr<CCmd> cmd(new (std::nothrow) CCmd);
  if (!cmd) {
    say("new fail(CommandResource)\n");
    return int{ZRHR_ERR_MEMORY} | ZRHR_MOD_COMRES;
  }
  if (cmd->LoadResource(path, ctx, reader) == 0) {
    if (cmd->CheckFileHeader() == 0) {
      say("Command resource file wrong [%s]\n");
      return int{ZRHR_ERR_SYMBOL} | ZRHR_MOD_COMRES;
    }
    say("Command resource path wrong [%s]\n");
    return int{ZRHR_ERR_FILE} | ZRHR_MOD_COMRES;
  }
  *out = std::move(cmd);
  return ZRHR_OK;
}
