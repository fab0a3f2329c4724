/*
 * Reads, writes and edits a tree of tagged values, where an entry holds either a value or a
 * further directory of the same form. On the stream a directory is a 4-byte entry count and 16
 * bytes per entry; whatever does not fit an entry lies at an offset counted from that directory's
 * start. Load merges a stream into the entries already held, Save lays the tree out again, and
 * SizeOf must agree with Save byte for byte. Lookups and edits follow paths of tags ended by
 * TDFF_PATH_END; entry pointers handed out are borrowed from the directory that owns them.
 */
#include "tdff/container/DataFileDirectory.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>

ZR_TDFF_BEGIN

namespace {
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxPosition = 0x7FFFFFFFu;

// Positions above 0x7FFFFFFF count as a failed Tell, which also catches a -1 turned into an
// unsigned value.
int TellAt(CTdffAccess* stream, std::uint64_t* position) {
  const unsigned int p = stream->Tell();
  if (p > kMaxPosition) return TDFF_ERR_UNKNOWN;
  *position = p;
  return 0;
}

// Callers add offsets in 64 bits, so a sum such as base + offset can pass 4 GiB. It is refused
// here, since the narrowing cast would wrap it to a wrong but valid-looking position.
int SeekTo(CTdffAccess* stream, std::uint64_t position) {
  if (position > kMax32) return TDFF_ERR_UNKNOWN;
  return stream->Seek(static_cast<unsigned int>(position));
}

// The cast is unchecked: call this only for an entry known to be of type OFFSET. The result may be
// null, and callers test for it.
CDataFileDirectoryEdit* SubOf(CDirectoryEntry* e) {
  return static_cast<CDirectoryEntryOFFSET*>(e)->GetDirectory();
}

// Descends from an OFFSET entry met on a path: a non-OFFSET entry is a
// parameter error, an OFFSET entry without its directory an internal one.
int Descend(CDirectoryEntry* e, CDataFileDirectoryEdit** dir) {
  if (!e->IsDFDOffset()) return TDFF_ERR_PARAM;
  *dir = SubOf(e);
  return *dir != nullptr ? 0 : static_cast<int>(TDFF_ERR_UNKNOWN);
}
}  // namespace

// Everything one Load has taken from the stream. Every entry table claims its
// bytes, and no table byte may be claimed twice: this keeps a damaged file
// from looping (an offset back to its own directory) and from fanning out
// (two entries sharing one sub-directory). Values may share bytes, which
// loops nothing; the bytes copied out of the stream for values are bounded by
// a multiple of its length instead, so that many entries over one large value
// cannot cost more memory than any real file needs.
struct CDataFileDirectoryEdit::LoadContext {
  // These two set the budget for copied values: 16 times the stream length plus 65536 bytes. A
  // stream of 1000 bytes may thus have up to 81536 bytes copied out; the slack keeps tiny files
  // from being held to a tiny budget.
  static constexpr std::uint64_t kValueFactor = 16;
  static constexpr std::uint64_t kValueSlack = 64 * 1024;

  unsigned int length = 0;
  std::uint64_t value_bytes = 0;
  // The ranges held here are disjoint, which is what lets Claim look at two neighbours only.
  std::map<std::uint64_t, std::uint64_t> claimed;  // start -> end (exclusive)

  // Takes [start, start + n) unless it overlaps a range already held. Only the first range
  // starting at or after start and the one just before it can collide. With [0, 36) held, a claim
  // of 20 bytes at 36 is accepted because ends are exclusive, while one at 20 is refused because
  // 36 > 20.
  bool Claim(std::uint64_t start, std::uint64_t n) {
    const std::uint64_t end = start + n;
    auto next = claimed.lower_bound(start);
    if (next != claimed.end() && next->first < end) return false;
    if (next != claimed.begin() && std::prev(next)->second > start) return false;
    claimed.emplace(start, end);
    return true;
  }
  // The sum runs over the whole load, across all sub-directories, because one context is passed
  // down the recursion. Values small enough to sit inside their entry are not counted.
  bool TakeValue(std::uint64_t n) {
    value_bytes += n;
    return value_bytes <= kValueFactor * length + kValueSlack;
  }
};

CDataFileDirectoryEdit::~CDataFileDirectoryEdit() { Clear(); }

// Destroys the entries, so pointers obtained from the lookups dangle afterwards.
void CDataFileDirectoryEdit::Clear() { m_entries.clear(); }

// ---------------------------------------------------------------- load

int CDataFileDirectoryEdit::Load(CTdffAccess* stream) {
  if (stream == nullptr) return TDFF_ERR_PARAM;
  // Starts at the stream's current position, not at its beginning. Existing entries are kept and
  // merged with, so call Clear first for a plain replacement. A load that fails midway leaves the
  // entries it had already completed.
  return TdffGuard([&]() -> int {
    LoadContext ctx;
    const int rc = stream->GetLength(&ctx.length);
    if (rc != 0) return rc;
    return LoadAt(stream, ctx, 0);
  });
}

int CDataFileDirectoryEdit::LoadAt(CTdffAccess* stream, LoadContext& ctx, int depth) {
  // Limits the recursion, and with it the stack, on deeply nested input; the root is depth 0.
  // SetValueAt and SetEntryAt apply the same limit when they build directories.
  if (depth > TDFF_MAX_DEPTH) return TDFF_ERR_FILE_READ;
  std::uint64_t base = 0;
  int rc = TellAt(stream, &base);
  if (rc != 0) return rc;
  unsigned int n = 0;
  rc = stream->ReadInt32(&n, 1);
  if (rc != 0) return rc;
  // Computed in 64 bits: a count of 0x10000000 gives 4294967300, where 32-bit arithmetic would
  // wrap to 4 and let the extent check pass. Checking the extent before the loop also keeps a
  // false count from driving it.
  const std::uint64_t table = 4 + 16 * static_cast<std::uint64_t>(n);
  rc = stream->CheckExtent(base, table);
  if (rc != 0) return rc;
  if (!ctx.Claim(base, table)) return TDFF_ERR_FILE_READ;

  // Tags seen so far: those of the entries that were there before this load
  // (first of equal tags wins, as in every lookup) and those loaded now. A
  // tag met again takes the later value into the earlier entry; only in the
  // entry's own type, since the value is sized by the type it was read with.
  std::unordered_map<int, CDirectoryEntry*> seen;
  // Walks backwards so that the first of several equal tags is stored last and stays in the map.
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) seen[(*it)->GetTag()] = it->get();
  for (unsigned int i = 0; i < n; ++i) {
    int tag = 0;
    unsigned int type = 0, count = 0;
    // Reads the tag, type and count but not the last 4 bytes of the entry. LoadValue takes those
    // and must leave the stream at the next entry.
    rc = stream->ReadEntry(&tag, &type, &count, nullptr);
    if (rc != 0) return rc;
    CDirectoryEntry* target = nullptr;
    auto known = seen.find(tag);
    if (known != seen.end()) {
      if (known->second->GetType() != type) return TDFF_ERR_PARAM;
      target = known->second;
    }
    std::unique_ptr<CDirectoryEntry> fresh;
    if (target == nullptr) {
      fresh.reset(CDirectoryEntry::NewDirectoryEntry(tag, type));
      if (!fresh) return TDFF_ERR_ALLOC_MEM;
      target = fresh.get();
    }
    rc = LoadValue(stream, ctx, depth, base, target, type, count);
    if (rc != 0) return rc;
    // The entry joins the list only after its value loaded; on an earlier return the unique_ptr
    // frees it. The raw pointer in the map stays valid when the list grows, since only the owning
    // pointers move, not the entries.
    if (fresh) {
      seen[tag] = fresh.get();
      m_entries.push_back(std::move(fresh));
    }
  }
  return 0;
}

int CDataFileDirectoryEdit::LoadValue(CTdffAccess* stream, LoadContext& ctx, int depth, std::uint64_t base,
                                      CDirectoryEntry* entry, unsigned int type, unsigned int count) {
  // Remembers where the entry's 4-byte field starts. Following an offset moves the stream away,
  // and field + 4 is the way back to the next entry.
  std::uint64_t field = 0;
  int rc = TellAt(stream, &field);
  if (rc != 0) return rc;

  if (type == TDFF_TYPE_OFFSET) {
    unsigned int offset = 0;
    if ((rc = stream->ReadInt32(&offset, 1)) != 0) return rc;
    // Only the 4 bytes of the sub-directory's count are checked here; its LoadAt checks the full
    // table once the count is known. The offset is relative to this directory's base, and the
    // sub-directory will take its own base in turn.
    if ((rc = stream->CheckExtent(base + offset, 4)) != 0) return rc;
    CDataFileDirectoryEdit* sub = SubOf(entry);
    if (sub == nullptr) return TDFF_ERR_UNKNOWN;
    if ((rc = SeekTo(stream, base + offset)) != 0) return rc;
    // A repeated OFFSET tag arrives here with the directory it already has, so the second table is
    // merged into the first.
    if ((rc = sub->LoadAt(stream, ctx, depth + 1)) != 0) return rc;
    return SeekTo(stream, field + 4);
  }

  const std::uint64_t bytes = TdffValueBytes(type, count);
  // Up to 4 bytes sit in the field itself; more are reached through an offset. Three 2-byte
  // elements make 6 bytes and go outside, two make 4 and stay inside.
  if (bytes > 4) {
    unsigned int offset = 0;
    if ((rc = stream->ReadInt32(&offset, 1)) != 0) return rc;
    if ((rc = stream->CheckExtent(base + offset, bytes)) != 0) return rc;
    // Charged before the allocation, so a file over the budget is turned down without the memory
    // being taken.
    if (!ctx.TakeValue(bytes)) return TDFF_ERR_FILE_READ;
    std::unique_ptr<unsigned char[]> value(new (std::nothrow) unsigned char[static_cast<std::size_t>(bytes)]);
    if (!value) return TDFF_ERR_ALLOC_MEM;
    if ((rc = SeekTo(stream, base + offset)) != 0) return rc;
    if ((rc = stream->ReadValue(value.get(), type, count)) != 0) return rc;
    // The buffer is freed on return, so the entry has to keep its own copy.
    if ((rc = entry->SetData(value.get(), count)) != 0) return rc;
    return SeekTo(stream, field + 4);
  }

  // A value of count 0 carries nothing: a repeated tag keeps the value its
  // entry already holds.
  if (count == 0) return SeekTo(stream, field + 4);
  alignas(8) unsigned char value[8] = {};
  if ((rc = stream->ReadValue(value, type, count)) != 0) return rc;
  // Reading stops after the value's own bytes. A 1-byte value leaves the stream at field + 1, and
  // this seek skips the three bytes of padding.
  if ((rc = SeekTo(stream, field + 4)) != 0) return rc;
  return entry->SetData(value, count);
}

// ---------------------------------------------------------------- save

int CDataFileDirectoryEdit::Save(CTdffAccess* stream) {
  if (stream == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    std::uint64_t base = 0;
    int rc = TellAt(stream, &base);
    if (rc != 0) return rc;
    const unsigned int n = EntryCount();
    // An empty directory is just its count, 4 bytes, which is also what SizeOf reports for it.
    if ((rc = stream->WriteInt32(&n, 1)) != 0 || n == 0) return rc;
    const std::uint64_t table = 4 + 16 * static_cast<std::uint64_t>(n);
    std::uint64_t data = 0;
    // Headers go out in list order while the data grows behind the table. Two entries with values
    // of 6 and 10 bytes have a table of 36, so their offsets are 36 and 42 and the directory ends
    // at base + 52.
    for (auto& e : m_entries) {
      if ((rc = stream->WriteEntry(e->GetTag(), e->GetType(), e->GetCount(), nullptr)) != 0) return rc;
      std::uint64_t added = 0;
      if ((rc = SaveValue(stream, base, table + data, e.get(), &added)) != 0) return rc;
      data += added;
    }
    // Leaves the stream behind the data rather than behind the last table entry, so that a caller
    // can go on writing there.
    return SeekTo(stream, base + table + data);
  });
}

// Expects the stream at the entry's 4-byte field and leaves it just after, ready for the next
// header. rel is where outside data would go, counted from base, and added reports how many bytes
// were put there.
int CDataFileDirectoryEdit::SaveValue(CTdffAccess* stream, std::uint64_t base, std::uint64_t rel,
                                      CDirectoryEntry* entry, std::uint64_t* added) {
  std::uint64_t field = 0;
  int rc = TellAt(stream, &field);
  if (rc != 0) return rc;
  if (rel > kMax32) return TDFF_ERR_UNKNOWN;
  const unsigned int offset = static_cast<unsigned int>(rel);

  if (entry->IsDFDOffset()) {
    CDataFileDirectoryEdit* sub = SubOf(entry);
    unsigned int size = 0;
    if (sub == nullptr) return TDFF_ERR_UNKNOWN;
    // The table is still incomplete at this point, so the stream must accept a seek past the bytes
    // written so far.
    if ((rc = SeekTo(stream, base + rel)) != 0) return rc;
    // The size tells the caller where the next entry's data may start. Each level measures its
    // subtree afresh, so deep trees are walked repeatedly during a save.
    if ((rc = sub->GetSize(&size)) != 0) return rc;
    if (size == 0) return TDFF_ERR_UNKNOWN;
    if ((rc = sub->Save(stream)) != 0) return rc;
    if ((rc = SeekTo(stream, field)) != 0) return rc;
    if ((rc = stream->WriteInt32(&offset, 1)) != 0) return rc;
    *added = size;
    return 0;
  }

  const unsigned int count = entry->GetCount();
  const std::uint64_t bytes = static_cast<std::uint64_t>(entry->GetElementSize()) * count;
  if (bytes > 4) {
    void* value = nullptr;
    if ((rc = SeekTo(stream, base + rel)) != 0) return rc;
    if ((rc = entry->GetOffset(&value)) != 0) return rc;
    if ((rc = stream->WriteValue(value, entry->GetType(), count)) != 0) return rc;
    // Back to the field to store the offset; writing those 4 bytes also puts the stream at the
    // next entry.
    if ((rc = SeekTo(stream, field)) != 0) return rc;
    if ((rc = stream->WriteInt32(&offset, 1)) != 0) return rc;
    *added = bytes;
    return 0;
  }

  *added = 0;
  // Fills the field with zero without asking the entry for data it does not have. The field must
  // still be written, or every later entry would be shifted by 4 bytes.
  if (count == 0) {
    const unsigned int zero = 0;
    return stream->WriteInt32(&zero, 1);
  }
  alignas(8) unsigned char value[8] = {};
  if ((rc = entry->GetData(value, count)) != 0) return rc;
  if ((rc = stream->WriteValue(value, entry->GetType(), count)) != 0) return rc;
  static const unsigned char kZeros[4] = {0, 0, 0, 0};
  // Pads the field to its full 4 bytes: a 1-byte value is followed by three zeros, a 4-byte value
  // by none.
  return stream->WriteInt8(kZeros, static_cast<unsigned int>(4 - bytes));
}

int CDataFileDirectoryEdit::GetSize(unsigned int* size) {
  if (size == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    std::uint64_t total = 0;
    const int rc = SizeOf(&total);
    if (rc != 0) return rc;
    // The sum is kept in 64 bits through the recursion and checked once here, so a tree too large
    // for 32-bit offsets is reported instead of wrapping.
    if (total > kMax32) return TDFF_ERR_UNKNOWN;
    *size = static_cast<unsigned int>(total);
    return 0;
  });
}

// Applies the same 4-byte rule as SaveValue; change both together. A directory with one 6-byte
// value takes 4 + 16 + 6 = 26 bytes, and a parent holding only that directory takes 20 + 26 = 46.
int CDataFileDirectoryEdit::SizeOf(std::uint64_t* size) {
  std::uint64_t total = 4 + 16 * static_cast<std::uint64_t>(m_entries.size());
  for (auto& e : m_entries) {
    if (e->IsDFDOffset()) {
      CDataFileDirectoryEdit* sub = SubOf(e.get());
      if (sub == nullptr) return TDFF_ERR_UNKNOWN;
      std::uint64_t s = 0;
      const int rc = sub->SizeOf(&s);
      if (rc != 0) return rc;
      total += s;
    } else {
      const std::uint64_t bytes = static_cast<std::uint64_t>(e->GetElementSize()) * e->GetCount();
      if (bytes > 4) total += bytes;
    }
  }
  *size = total;
  return 0;
}

// ---------------------------------------------------------------- lookups

int CDataFileDirectoryEdit::FindDirectoryEntry(int tag, CDirectoryEntry** entry, unsigned int* index) {
  if (tag == TDFF_PATH_END || entry == nullptr) return TDFF_ERR_PARAM;
  for (std::size_t k = 0; k < m_entries.size(); ++k) {
    if (m_entries[k]->GetTag() == tag) {
      *entry = m_entries[k].get();
      if (index != nullptr) *index = static_cast<unsigned int>(k);
      return 0;
    }
  }
  return TDFF_ERR_NOTSUPPORT;
}

int CDataFileDirectoryEdit::GetDirectoryEntry(int index, CDirectoryEntry** entry) {
  if (entry == nullptr) return TDFF_ERR_PARAM;
  if (index < 0) return TDFF_ERR_UNKNOWN;
  if (static_cast<std::size_t>(index) >= m_entries.size()) return TDFF_ERR_NOTSUPPORT;
  *entry = m_entries[static_cast<std::size_t>(index)].get();
  return 0;
}

// A null point means this directory. A point holds a plain pointer, so it is usable only as long
// as the directory it names exists; one with a null directory is a parameter error.
CDataFileDirectoryEdit* CDataFileDirectoryEdit::StartOf(ENTRY_POINT* point, int* rc) {
  *rc = 0;
  if (point == nullptr) return this;
  auto* dir = dynamic_cast<CDataFileDirectoryEdit*>(point->directory);
  if (dir == nullptr) *rc = TDFF_ERR_PARAM;  // not a point this kind of directory made
  return dir;
}

int CDataFileDirectoryEdit::GetDirectoryEntry(const int* path, CDirectoryEntry** entry, ENTRY_POINT* point) {
  if (path == nullptr || entry == nullptr || path[0] == TDFF_PATH_END) return TDFF_ERR_PARAM;
  int rc = 0;
  CDataFileDirectoryEdit* dir = StartOf(point, &rc);
  if (rc != 0) return rc;
  // Looks one tag ahead to know when to stop. For the path {A, B, end}, A is followed by B and so
  // must be a directory; B is followed by the end and is returned, whatever its type.
  for (;; ++path) {
    CDirectoryEntry* e = nullptr;
    if ((rc = dir->FindDirectoryEntry(path[0], &e, nullptr)) != 0) return rc;
    if (path[1] == TDFF_PATH_END) {
      *entry = e;
      return 0;
    }
    if ((rc = Descend(e, &dir)) != 0) return rc;
  }
}

// Descends through every tag, so unlike GetDirectoryEntry it needs the last one to be an OFFSET
// entry too. An empty path yields start itself, and *dir is set only on success.
int CDataFileDirectoryEdit::WalkDirectory(CDataFileDirectoryEdit* start, const int* path,
                                          CDataFileDirectoryEdit** dir) {
  if (path == nullptr) return TDFF_ERR_PARAM;
  CDataFileDirectoryEdit* d = start;
  for (; *path != TDFF_PATH_END; ++path) {
    CDirectoryEntry* e = nullptr;
    int rc = d->FindDirectoryEntry(*path, &e, nullptr);
    if (rc != 0) return rc;
    if ((rc = Descend(e, &d)) != 0) return rc;
  }
  *dir = d;
  return 0;
}

int CDataFileDirectoryEdit::EnumTag(const int* path, int index, int* tag, unsigned int* type,
                                    unsigned int* count, ENTRY_POINT* point) {
  if (path == nullptr || tag == nullptr) return TDFF_ERR_PARAM;
  int rc = 0;
  CDataFileDirectoryEdit* start = StartOf(point, &rc);
  if (rc != 0) return rc;
  CDataFileDirectoryEdit* dir = nullptr;
  if ((rc = WalkDirectory(start, path, &dir)) != 0) return rc;
  // A negative index ends an enumeration like one past the end.
  if (index < 0) return TDFF_ERR_NOTSUPPORT;
  CDirectoryEntry* e = nullptr;
  // Callers can count index up from 0 until TDFF_ERR_NOTSUPPORT. A path with a missing tag gives
  // the same code, so a missing directory looks like an exhausted one.
  if ((rc = dir->GetDirectoryEntry(index, &e)) != 0) return rc;
  *tag = e->GetTag();
  if (type != nullptr) *type = e->GetType();
  if (count != nullptr) *count = e->GetCount();
  return 0;
}

int CDataFileDirectoryEdit::GetEntryCount(const int* path, unsigned int* count, ENTRY_POINT* point) {
  if (path == nullptr || count == nullptr) return TDFF_ERR_PARAM;
  int rc = 0;
  CDataFileDirectoryEdit* start = StartOf(point, &rc);
  if (rc != 0) return rc;
  CDataFileDirectoryEdit* dir = nullptr;
  if ((rc = WalkDirectory(start, path, &dir)) != 0) return rc;
  *count = dir->EntryCount();
  return 0;
}

int CDataFileDirectoryEdit::GetEntryPoint(const int* path, ENTRY_POINT* point) {
  if (path == nullptr || point == nullptr || path[0] == TDFF_PATH_END) return TDFF_ERR_PARAM;
  CDataFileDirectoryEdit* dir = nullptr;
  const int rc = WalkDirectory(this, path, &dir);
  if (rc != 0) return rc;
  // StartOf goes by the directory pointer alone; position is only given a defined value.
  point->position = 0;
  point->directory = dir;
  return 0;
}

// Can be called twice: without a buffer it fills in type and count and answers
// TDFF_ERR_INSUFFICENT_BUFFER, then the caller returns with enough room. Both are zeroed before
// the lookup, so they read 0 when the tag is missing. An entry of count 0 succeeds even without a
// buffer.
int CDataFileDirectoryEdit::GetValue(const int* path, unsigned int* type, unsigned int* count, void* buffer,
                                     unsigned int capacity, ENTRY_POINT* point) {
  if (path == nullptr || type == nullptr || count == nullptr) return TDFF_ERR_PARAM;
  *type = 0;
  *count = 0;
  CDirectoryEntry* e = nullptr;
  const int rc = GetDirectoryEntry(path, &e, point);
  if (rc != 0) return rc;
  *type = e->GetType();
  *count = e->GetCount();
  if (*count == 0) return 0;
  if (buffer == nullptr || capacity == 0) return TDFF_ERR_INSUFFICENT_BUFFER;
  return TdffGuard([&] { return e->GetData(buffer, capacity); });
}

#if ZR_TDFFQ3
int CDataFileDirectoryEdit::GetValueAll(const int*, int, std::vector<CEntryData>&, ENTRY_POINT*) {
  return TDFF_ERR_NOTSUPPORT;
}
#else
int CDataFileDirectoryEdit::GetValueAll(const int*, std::vector<CEntryData>&, ENTRY_POINT*) {
  return TDFF_ERR_NOTSUPPORT;
}
#endif

int CDataFileDirectoryEdit::GetValueAll(int, std::vector<CEntryData>&, ENTRY_POINT*) {
  return TDFF_ERR_NOTSUPPORT;
}

// ---------------------------------------------------------------- edits

int CDataFileDirectoryEdit::SetValue(const int* path, unsigned int type, unsigned int count, const void* data) {
  if (path == nullptr || path[0] == TDFF_PATH_END || (count != 0 && data == nullptr)) return TDFF_ERR_PARAM;
  return TdffGuard([&] { return SetValueAt(path, type, count, data, 0); });
}

// A new entry joins its directory only once everything below it worked, so a
// failed SetValue leaves the tree as it was.
int CDataFileDirectoryEdit::SetValueAt(const int* path, unsigned int type, unsigned int count,
                                       const void* data, int depth) {
  // Each call handles one tag and recurses for the rest, so path[0] is always a real tag here and
  // path[1] may be read.
  const bool last = path[1] == TDFF_PATH_END;
  if (!last && depth + 1 > TDFF_MAX_DEPTH) return TDFF_ERR_PARAM;  // could not be loaded again
  CDirectoryEntry* e = nullptr;
  int rc = FindDirectoryEntry(path[0], &e, nullptr);
  // Not found is the one failure that goes on, because it means the entry is to be created.
  if (rc != 0 && rc != TDFF_ERR_NOTSUPPORT) return rc;
  std::unique_ptr<CDirectoryEntry> fresh;
  if (e == nullptr) {
    fresh.reset(CDirectoryEntry::NewDirectoryEntry(path[0], last ? type : TDFF_TYPE_OFFSET));
    if (!fresh) return TDFF_ERR_UNKNOWN;
    e = fresh.get();
  }
  if (last) {
    // An existing entry keeps its type; to change it, delete the entry first.
    if (e->GetType() != type) return TDFF_ERR_PARAM;
    rc = e->SetData(data, count);
  } else {
    CDataFileDirectoryEdit* sub = nullptr;
    if ((rc = Descend(e, &sub)) == 0) rc = sub->SetValueAt(path + 1, type, count, data, depth + 1);
  }
  if (rc == 0 && fresh) m_entries.push_back(std::move(fresh));
  return rc;
}

int CDataFileDirectoryEdit::SetDirectoryEntry(const int* path, CDirectoryEntry* source) {
  if (path == nullptr || source == nullptr) return TDFF_ERR_PARAM;
  // The older generation allocates its entries and bytes without throwing;
  // what can still fail by exception is growing an entry list, which it
  // answers as an unknown failure.
  constexpr int kGrowFailed = ZR_TDFFQ3 ? static_cast<int>(TDFF_ERR_UNKNOWN) : static_cast<int>(TDFF_ERR_ALLOC_MEM);
  // The path names the directory that receives the copy, not the entry; the tag comes from source.
  // An empty path copies into this directory. The source stays the caller's.
  return TdffGuard([&] { return SetEntryAt(path, source, 0); }, kGrowFailed);
}

// Missing OFFSET entries on the way are made, and kept only when the copy
// below them worked.
int CDataFileDirectoryEdit::SetEntryAt(const int* path, CDirectoryEntry* source, int depth) {
  if (path[0] != TDFF_PATH_END) {
    if (depth + 1 > TDFF_MAX_DEPTH) return TDFF_ERR_PARAM;
    CDirectoryEntry* e = nullptr;
    int rc = FindDirectoryEntry(path[0], &e, nullptr);
    if (rc != 0 && rc != TDFF_ERR_NOTSUPPORT) return rc;
    std::unique_ptr<CDirectoryEntry> fresh;
    if (e == nullptr) {
      fresh.reset(CDirectoryEntry::NewDirectoryEntry(path[0], TDFF_TYPE_OFFSET));
      if (!fresh) return TDFF_ERR_ALLOC_MEM;
      e = fresh.get();
    }
    CDataFileDirectoryEdit* sub = nullptr;
    if ((rc = Descend(e, &sub)) == 0) rc = sub->SetEntryAt(path + 1, source, depth + 1);
    if (rc == 0 && fresh) m_entries.push_back(std::move(fresh));
    return rc;
  }

  const int tag = source->GetTag();
  const unsigned int type = source->GetType();
  const unsigned int count = source->GetCount();
  // An entry tagged with the path terminator could not be reached by any path.
  if (tag == TDFF_PATH_END) return TDFF_ERR_PARAM;
  const std::uint64_t bytes = static_cast<std::uint64_t>(source->GetElementSize()) * count;
  if (bytes > kMax32) return TDFF_ERR_PARAM;
  // The value travels through a copy, so the source may even be an entry of
  // the subtree that the copy replaces.
  std::unique_ptr<unsigned char[]> value(new (std::nothrow) unsigned char[bytes > 8 ? bytes : 8]());
  if (!value) return TDFF_ERR_ALLOC_MEM;
  int rc = source->GetData(value.get(), count);
  if (rc != 0) return rc;

  CDirectoryEntry* e = nullptr;
  // The result can be ignored: the tag and the pointer are known to be valid, so only not found
  // remains, and that shows as a null e.
  FindDirectoryEntry(tag, &e, nullptr);
  std::unique_ptr<CDirectoryEntry> fresh;
  if (e == nullptr) {
    fresh.reset(CDirectoryEntry::NewDirectoryEntry(tag, type));
    if (!fresh) return TDFF_ERR_ALLOC_MEM;
    e = fresh.get();
  } else if (e->GetType() != type) {
    // The value would be read with another element size than it was made with.
    return TDFF_ERR_PARAM;
  }
  // Copying an empty entry empties the target, whereas LoadValue lets a repeated tag of count 0
  // keep the old value.
  if (count == 0)
    e->ClearValue();
  else if ((rc = e->SetData(value.get(), count)) != 0)
    return rc;
  if (fresh) m_entries.push_back(std::move(fresh));
  return 0;
}

int CDataFileDirectoryEdit::DeleteDirectoryEntry(const int* path) {
  if (path == nullptr || path[0] == TDFF_PATH_END) return TDFF_ERR_PARAM;
  CDataFileDirectoryEdit* dir = this;
  // Stops at the directory holding the last tag, because the erase needs that directory's list.
  // With equal tags only the first goes, and the next one then becomes visible to lookups.
  for (; path[1] != TDFF_PATH_END; ++path) {
    CDirectoryEntry* e = nullptr;
    int rc = dir->FindDirectoryEntry(path[0], &e, nullptr);
    if (rc != 0) return rc;
    if ((rc = Descend(e, &dir)) != 0) return rc;
  }
  CDirectoryEntry* e = nullptr;
  unsigned int index = 0;
  const int rc = dir->FindDirectoryEntry(path[0], &e, &index);
  if (rc != 0) return rc;
  dir->m_entries.erase(dir->m_entries.begin() + index);
  return 0;
}

int CDataFileDirectoryEdit::MoveDirectoryEntry(const int* path, unsigned int from, unsigned int to) {
  CDataFileDirectoryEdit* dir = nullptr;
  const int rc = WalkDirectory(this, path, &dir);
  if (rc != 0) return rc;
  auto& v = dir->m_entries;
  if (to >= v.size()) return TDFF_ERR_PARAM;
  if (from >= v.size()) return TDFF_ERR_UNKNOWN;
  // Here to is the final index, counted after the removal. Moving 0 to 2 in A, B, C, D gives B, C,
  // D and then B, C, A, D. The removal leaves spare capacity, so the insert does not allocate, and
  // to may equal the shortened size, which appends.
  std::unique_ptr<CDirectoryEntry> moved = std::move(v[from]);
  v.erase(v.begin() + from);
  v.insert(v.begin() + to, std::move(moved));
  return 0;
}

namespace {
bool ascending(const std::unique_ptr<CDirectoryEntry>& a, const std::unique_ptr<CDirectoryEntry>& b) {
  return a->GetTag() < b->GetTag();
}
bool descending(const std::unique_ptr<CDirectoryEntry>& a, const std::unique_ptr<CDirectoryEntry>& b) {
  return a->GetTag() > b->GetTag();
}
}  // namespace

int CDataFileDirectoryEdit::SortDirectoryEntry(const int* path, int order) {
  CDataFileDirectoryEdit* dir = nullptr;
  const int rc = WalkDirectory(this, path, &dir);
  if (rc != 0) return rc;
  // The sort must be stable, and descending must compare with > rather than reverse the ascending
  // result: equal tags then keep their order, and lookups go on finding the same first one. Any
  // order but 0 sorts descending. Sub-directories are not sorted, and indexes taken earlier no
  // longer hold.
  std::stable_sort(dir->m_entries.begin(), dir->m_entries.end(), order == 0 ? ascending : descending);
  return 0;
}

ZR_TDFF_END
