#include "render/writer/Rastel3Page.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "render/api/ZRHR_Types.h"
#include "render/stage/StageThreads.h"
#include "render/writer/OutputSpooler.h"

namespace htm2 {

namespace {

constexpr int kOk = ZRHR_OK;

bool Supported(int32_t format) { return format == 0 || format == 1 || format == 2 || (format >= 101 && format <= 199); }

int64_t RowBytes(const RasterImage& image) { return int64_t{image.Width()} * image.BytesPerPixel(); }

// A band the encoder can read: a supported format whose pixel size is the
// format's, rows inside the data, and fields that agree with the image.
bool Usable(const Band& band) {
  const RasterImage& im = band.image;
  if (!Supported(im.Format()) || im.BytesPerPixel() != RasterImage::BytesPerPixelOf(im.Format())) return false;
  if (im.Width() < 1 || im.Height() < 0 || band.width != im.Width() || band.height != im.Height()) return false;
  if (im.Height() == 0) return true;
  if (im.Image() == nullptr || im.BytesPerLine() < RowBytes(im)) return false;
  return int64_t{im.Height() - 1} * im.BytesPerLine() + RowBytes(im) <= im.Size();
}

void PutBig(uint8_t* at, uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) at[k] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - k)));
}

// Runs a step of the encoder; the exceptions of image handling become codes.
template <class F>
int Guarded(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  } catch (...) {
    return ZRHR_ERR_INTERNAL;
  }
}

}  // namespace

RasterImage SubImage(const RasterImage& image, int32_t first, int32_t count) {
  if (first < 0 || count < 0 || int64_t{first} + count > image.Height()) throw RuntimeError(4);
  RasterImage view;
  // A view of strided rows reaches from its first row to the end of its last
  // row's pixels.
  const int64_t size = count == 0 ? 0 : int64_t{count - 1} * image.BytesPerLine() + RowBytes(image);
  uint8_t* data = image.Image() != nullptr ? image.Image() + int64_t{first} * image.BytesPerLine() : nullptr;
  view.Set(data, static_cast<int32_t>(size), image.Width(), count, image.BytesPerLine(), image.Format());
  return view;
}

void Band::RemoveTop(int32_t n) {
  image = SubImage(image, n, image.Height() - n);
  top += n;
  rowPosition += n;
  height -= n;
  dataSize = image.Size();
}

// ---------------------------------------------------------------------------
// Print object.

namespace {

// A strip's phases.
constexpr int kOpen = 0, kClosing = 1, kDone = 2;

// A strip's coded parts are a byte of bits beside the band number, and its
// parts are joined in one call.
static_assert(CR3PrintObject::kPartsMax <= 8 && CR3PrintObject::kPartsMax <= RHv2Encoder::kJoinMax);

}  // namespace

struct CR3PrintObject::Work {
  CR3PrintObject* self = nullptr;
  const Band* band = nullptr;
  uint64_t number = 0;  // the band's number
  int objects = 0;
  size_t parts = 0;  // parts of the band
  size_t keepStrips = 0, keepParts = 0;  // strips and parts that keep their buffers
  // Written by the calling thread only.
  int result = kOk;  // the calling thread's outcome
  int rowsUsed = 0;
  // Taken by every thread: each on a cache line of its own.
  alignas(64) std::atomic<size_t> next{0};  // next part number to hand out
  alignas(64) std::atomic<size_t> limit{0};  // no part from here on is started (a failure)
  alignas(64) std::atomic<bool> sleeping{false};  // the calling thread waits on `finished`
  pthread_mutex_t mutex;
  pthread_cond_t finished;  // a strip is done
};

void CR3PrintObject::SetThreadNum(int n) { m_threadNum = std::clamp(n, 1, kThreadsMax); }

// Gives the strip a buffer for its image's coded bytes, keeping the one it
// has when that is large enough; without one when memory is refused.
int CR3PrintObject::Fit(Strip& strip) {
  const int64_t need = RHv2Encoder::GetPrepareMemSize(strip.image);
  if (need <= 0 || need > INT_MAX) return ZRHR_ERR_PARAM;
  if (strip.data && strip.capacity >= need) return kOk;
  strip.capacity = 0;
  strip.data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(need)]);
  if (!strip.data) return ZRHR_ERR_MEMORY;
  strip.capacity = need;
  return kOk;
}

int CR3PrintObject::EncodeStrip(RHv2Encoder& encoder, Strip& strip) {
  if (const int fit = Fit(strip); fit != kOk) return fit;
  int size = 0;
  const int r = encoder.Encode(strip.image, strip.data.get(), 0, size);
  if (r != kOk) return r;
  strip.size = size;
  return kOk;
}

void CR3PrintObject::LayOut(int32_t rows, int objects) {
  if (rows == m_laidRows && objects == m_laidObjects && m_threadNum == m_laidThreads) return;
  m_laidRows = 0;  // until the layout is whole
  m_stripRows.clear();
  m_partRows.clear();
  m_stripOf.clear();
  m_firstPart.clear();
  for (int j = 0; j < objects; ++j) {
    const int32_t first = j * kRowsMax, n = std::min(kRowsMax, rows - first);
    for (int32_t k = 0; k < n; k += kStripRows) m_stripRows.push_back({first + k, std::min(kStripRows, n - k)});
  }
  int64_t rest = 0;  // rows from the strip on
  for (const Span& s : m_stripRows) rest += s.count;
  // Guided parts: the first are the largest, and they shrink towards the
  // band's end, to a row, so that the threads' last parts end close
  // together: a strip's parts have about the rows left divided by twice the
  // thread count. One thread codes whole strips, without joining.
  const int64_t share = 2 * int64_t{m_threadNum};
  for (size_t s = 0; s < m_stripRows.size(); ++s) {
    const Span strip = m_stripRows[s];
    const int64_t most = m_threadNum == 1 ? kStripRows : std::clamp<int64_t>((rest + share - 1) / share, 1, kStripRows);
    const int32_t count = static_cast<int32_t>((strip.count + most - 1) / most);
    m_firstPart.push_back(static_cast<uint32_t>(m_partRows.size()));
    // Rows as even as they go, the larger parts first.
    for (int32_t p = 0, k = 0; p < count; ++p) {
      const int32_t n = strip.count / count + (p < strip.count % count ? 1 : 0);
      m_partRows.push_back({strip.first + k, n});
      m_stripOf.push_back(static_cast<uint32_t>(s));
      k += n;
    }
    rest -= strip.count;
  }
  m_firstPart.push_back(static_cast<uint32_t>(m_partRows.size()));
  if (m_strips.size() < m_stripRows.size()) m_strips.resize(m_stripRows.size());
  if (m_parts.size() < m_partRows.size()) m_parts.resize(m_partRows.size());
  if (m_progressSize < m_stripRows.size()) {
    m_progress.reset(new Progress[m_stripRows.size()]);
    m_progressSize = m_stripRows.size();
  }
  m_laidRows = rows;
  m_laidObjects = objects;
  m_laidThreads = m_threadNum;
}

bool CR3PrintObject::Open(const Work& work, size_t s) const {
  const uint64_t phase = m_progress[s].phase.load(std::memory_order_acquire);
  return phase >> 2 != work.number || (phase & 3) == kOpen;
}

int CR3PrintObject::Ready(const Work& work, size_t s) const {
  const uint64_t finished = m_progress[s].finished.load(std::memory_order_seq_cst);
  if (finished >> 8 != work.number) return 0;
  return std::countr_one(static_cast<unsigned>(finished & 0xFF));
}

void CR3PrintObject::Finish(Work& work, size_t s, int result) {
  Progress& progress = m_progress[s];
  uint64_t phase = progress.phase.load(std::memory_order_acquire);
  do {
    if (phase >> 2 == work.number && (phase & 3) != kOpen) return;
  } while (!progress.phase.compare_exchange_weak(phase, work.number << 2 | kClosing, std::memory_order_acq_rel));
  m_strips[s].result = result;
  // Either the calling thread sees the strip done before it sleeps, or this
  // thread sees it sleeping and wakes it (both orders are sequential).
  progress.phase.store(work.number << 2 | kDone, std::memory_order_seq_cst);
  if (work.sleeping.load(std::memory_order_seq_cst)) {
    pthread_mutex_lock(&work.mutex);
    pthread_cond_broadcast(&work.finished);
    pthread_mutex_unlock(&work.mutex);
  }
}

int CR3PrintObject::Place(Work& work, size_t s) {
  Progress& progress = m_progress[s];
  const size_t first = m_firstPart[s];
  const int count = static_cast<int>(m_firstPart[s + 1] - first);
  for (;;) {
    // A thread that finds another joining leaves its part to it: that one
    // looks for parts that came in meanwhile after it lets go.
    if (progress.placing.exchange(true, std::memory_order_seq_cst)) return kOk;
    const int ready = Ready(work, s);
    int r = kOk;
    if (Open(work, s)) {
      r = Guarded([&] {
        const Band& band = *work.band;
        Strip& strip = m_strips[s];
        if (progress.band != work.number) {
          // The strip's first join in the band: its rows and buffer.
          progress.band = work.number;
          progress.joining = {};
          strip.image = SubImage(band.image, m_stripRows[s].first, m_stripRows[s].count);
          strip.pageRow = band.rowPosition + m_stripRows[s].first;
          strip.size = 0;
          if (const int fit = Fit(strip); fit != kOk) return fit;
        }
        if (!strip.data) return int{ZRHR_ERR_MEMORY};
        if (progress.joining.done) return kOk;
        // Only the parts coded are looked at: the others' threads write them.
        RHv2Encoder::Part parts[kPartsMax];
        for (int p = 0; p < count; ++p)
          parts[p] = {p < ready ? m_parts[first + p].data.get() : nullptr, m_partRows[first + p].count};
        int size = 0;
        const int joined =
            RHv2Encoder::JoinSome(strip.image, parts, count, ready, strip.data.get(), progress.joining, size);
        if (joined != kOk || !progress.joining.done) return joined;
        strip.size = size;
        for (size_t p = std::max(first, work.keepParts); p < first + static_cast<size_t>(count); ++p) {
          m_parts[p].data.reset();
          m_parts[p].capacity = 0;
        }
        // Closed while this thread still joins, so that no other one finds
        // the strip open with every part joined.
        Finish(work, s, kOk);
        return kOk;
      });
    }
    progress.placing.store(false, std::memory_order_seq_cst);
    if (r != kOk) return r;
    // A part coded while this thread joined whose thread found it joining.
    if (!Open(work, s) || Ready(work, s) <= ready) return kOk;
  }
}

bool CR3PrintObject::EncodeNext(Work& work, RHv2Encoder& encoder) {
  const size_t k = work.next.fetch_add(1, std::memory_order_relaxed);
  if (k >= work.parts || k >= work.limit.load(std::memory_order_acquire)) return false;
  // A part's strip and part are filled in by the threads that code them,
  // so that the calling thread writes neither before the band.
  const Band& band = *work.band;
  Strip& part = m_parts[k];
  const size_t s = m_stripOf[k];
  int r = Guarded([&] {
    part.image = SubImage(band.image, m_partRows[k].first, m_partRows[k].count);
    part.pageRow = band.rowPosition + m_partRows[k].first;
    part.size = 0;
    return EncodeStrip(encoder, part);
  });
  if (r == kOk && m_firstPart[s + 1] - m_firstPart[s] == 1) {
    // A strip of one part is that part.
    Strip& strip = m_strips[s];
    strip.image = part.image;
    strip.pageRow = part.pageRow;
    // The buffer goes with the bytes and is freed when they are sent: a
    // thread coding whole strips reuses the one block.
    strip.data = std::move(part.data);
    strip.capacity = std::exchange(part.capacity, 0);
    strip.size = part.size;
    Finish(work, s, kOk);
    return true;
  }
  if (r == kOk) {
    // Joined as soon as the parts before it are; the strip is closed with
    // the last.
    Progress& progress = m_progress[s];
    const uint64_t bit = uint64_t{1} << (k - m_firstPart[s]);
    uint64_t finished = progress.finished.load(std::memory_order_relaxed);
    while (!progress.finished.compare_exchange_weak(
        finished, (finished >> 8 == work.number ? finished : work.number << 8) | bit, std::memory_order_seq_cst)) {
    }
    if ((r = Place(work, s)) == kOk) return true;
  }
  // Parts before a failed one are already handed out and finish; none after
  // it is started. (A strip with a failed part is never joined whole.)
  size_t limit = work.limit.load(std::memory_order_relaxed);
  while (k < limit && !work.limit.compare_exchange_weak(limit, k, std::memory_order_acq_rel)) {
  }
  Finish(work, s, r);
  return true;
}

void CR3PrintObject::Task(void* argument, int index) {
  auto* work = static_cast<Work*>(argument);
  RHv2Encoder& encoder = work->self->m_coders[index].encoder;
  encoder.SetAlternativeInk(work->self->m_alternativeInk);
  if (index == 0) {
    work->result = work->self->EncodeAndSend(*work, encoder);
    return;
  }
  while (work->self->EncodeNext(*work, encoder)) {
  }
}

void CR3PrintObject::AwaitStrip(Work& work, size_t s) {
  std::atomic<uint64_t>& phase = m_progress[s].phase;
  const uint64_t done = work.number << 2 | kDone;
  // What is left are parts on other threads, a part's time at most: look
  // for a while before sleeping, as a wake-up can cost more, giving the
  // processor to any thread waiting for one (a part's thread on a busy
  // machine). Where the pool does not look (one processor), neither does
  // this thread.
  if (m_pool.Looks()) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    for (int i = 1; phase.load(std::memory_order_acquire) != done; ++i) {
      ht_relax();
      if (i % 64 != 0) continue;
      if (std::chrono::steady_clock::now() > end) break;
      sched_yield();
    }
  }
  if (phase.load(std::memory_order_acquire) == done) return;
  pthread_mutex_lock(&work.mutex);
  work.sleeping.store(true, std::memory_order_seq_cst);
  while (phase.load(std::memory_order_seq_cst) != done) pthread_cond_wait(&work.finished, &work.mutex);
  work.sleeping.store(false, std::memory_order_relaxed);
  pthread_mutex_unlock(&work.mutex);
}

int CR3PrintObject::EncodeAndSend(Work& work, RHv2Encoder& encoder) {
  size_t at = 0;
  for (int j = 0; j < work.objects; ++j) {
    const int32_t first = j * kRowsMax, n = std::min(kRowsMax, work.band->image.Height() - first);
    const size_t count = static_cast<size_t>((n + kStripRows - 1) / kStripRows);
    // An object goes out only when every one of its strips is encoded;
    // while it waits, this thread encodes parts itself. A strip waited for
    // is done in the end: its parts come before any failed one (then it
    // succeeds) or it holds the first failed one.
    int failed = kOk;
    for (size_t k = at; k < at + count && failed == kOk;) {
      if (m_progress[k].phase.load(std::memory_order_acquire) == (work.number << 2 | kDone)) {
        failed = m_strips[k].result;
        ++k;
      } else if (!EncodeNext(work, encoder)) {
        AwaitStrip(work, k);
      }
    }
    const int r = failed != kOk ? failed : SendObject(*work.band, first, n, at, work.keepStrips);
    if (r != kOk) {
      work.limit.store(0, std::memory_order_release);
      return r;
    }
    at += count;
    work.rowsUsed += n;
  }
  return kOk;
}

int CR3PrintObject::Send(const uint8_t* data, int size) {
  if (m_spooler == nullptr) return ZRHR_ERR_INTERNAL;
  auto* bytes = reinterpret_cast<signed char*>(const_cast<uint8_t*>(data));
  return m_spooler->SendRASTELData(bytes, size) != 0 ? kOk : ZRHR_ERR_OUTPUT;
}

int CR3PrintObject::SendObject(const Band& band, int32_t firstRow, int32_t rows, size_t firstStrip, size_t keep) {
  uint8_t* c = m_command;
  std::memset(c, 0, sizeof m_command);
  std::memcpy(c, "\x1B\x6F\x00\x2C" "mkim", 8);
  std::memcpy(c + 8, "#:", 2);
  PutBig(c + 10, static_cast<uint32_t>(band.object), 2);
  std::memcpy(c + 12, "D:", 2);
  PutBig(c + 14, static_cast<uint32_t>(band.resolution), 2);
  std::memcpy(c + 16, "X:", 2);
  PutBig(c + 18, static_cast<uint32_t>(band.left), 4);
  std::memcpy(c + 22, "Y:", 2);
  PutBig(c + 24, static_cast<uint32_t>(band.top + firstRow), 4);
  std::memcpy(c + 28, "W:", 2);
  PutBig(c + 30, static_cast<uint32_t>(band.image.Width()), 4);
  std::memcpy(c + 34, "H:", 2);
  PutBig(c + 36, static_cast<uint32_t>(rows), 4);
  std::memcpy(c + 40, "L:", 2);
  c[42] = static_cast<uint8_t>(band.l);
  std::memcpy(c + 43, "I:", 2);
  c[45] = static_cast<uint8_t>(band.i);
  std::memcpy(c + 46, "J:", 2);
  PutBig(c + 48, static_cast<uint32_t>(band.rowPosition + firstRow), 4);
  int r = Send(c, kMkimSize);
  if (r != kOk) return r;
  static const uint8_t kProc[8] = {0x1B, 0x70, 0x00, 0x00, 'p', 'r', 'o', 'c'};
  if ((r = Send(kProc, sizeof kProc)) != kOk) return r;
  uint8_t dsnd[22] = {0x1B, 0x64, 0x00, 0x0E, 'd', 's', 'n', 'd', '#', ':', 0, 0, 'S', ':', 0, 0, 0x2B, 0x3A};
  const size_t count = static_cast<size_t>((rows + kStripRows - 1) / kStripRows);
  for (size_t k = firstStrip; k < firstStrip + count; ++k) {
    Strip& strip = m_strips[k];
    if (strip.size > 0) {
      PutBig(dsnd + 18, static_cast<uint32_t>(strip.size), 4);
      if ((r = Send(dsnd, sizeof dsnd)) != kOk) return r;
      if ((r = Send(strip.data.get(), strip.size)) != kOk) return r;
    }
    if (k >= keep || m_firstPart[k + 1] - m_firstPart[k] == 1) {
      strip.data.reset();
      strip.capacity = 0;
    }
  }
  dsnd[15] = 1;
  PutBig(dsnd + 18, 0, 4);
  return Send(dsnd, sizeof dsnd);
}

int CR3PrintObject::Put(const Band& band, int maxObjects, int& rowsUsed) {
  rowsUsed = 0;
  size_t strips = 0, parts = 0;
  const int r = Guarded([&] {
    if (!Usable(band)) return int{ZRHR_ERR_PARAM};
    const int32_t rows = band.image.Height();
    if (rows == 0 || maxObjects < 1) return kOk;
    const int objects = std::min(maxObjects, (rows + kRowsMax - 1) / kRowsMax);
    LayOut(rows, objects);
    strips = m_stripRows.size();
    parts = m_partRows.size();
    Work work;
    work.self = this;
    work.band = &band;
    // Numbered, so that the strips' progress need not be reset.
    work.number = ++m_bands;
    work.objects = objects;
    work.parts = parts;
    // The buffers kept: those of the strips and of the parts of the band's
    // first rows, half the bytes for each, at a row's worst case.
    const int64_t rowBytes = RHv2Encoder::GetPrepareMemSize(SubImage(band.image, 0, 1));
    const int64_t keptRows = rowBytes > 0 ? kKeptBytes / 2 / rowBytes : 0;
    const auto within = [&](const Span& span) { return span.first + span.count <= keptRows; };
    while (work.keepStrips < strips && within(m_stripRows[work.keepStrips])) ++work.keepStrips;
    while (work.keepParts < parts && within(m_partRows[work.keepParts])) ++work.keepParts;
    work.limit.store(parts, std::memory_order_relaxed);
    if (ht_cs_init(&work.mutex) != 1) return int{ZRHR_ERR_INTERNAL};
    if (pthread_cond_init(&work.finished, nullptr) != 0) {
      ht_cs_delete(&work.mutex);
      return int{ZRHR_ERR_INTERNAL};
    }
    // Task 0 is this thread: it sends, so every byte reaches the host on the
    // thread and in the call that handed over the band. It returns when the
    // band is sent or has failed, with no part left to hand out, so a thread
    // that has not begun by then is not waited for.
    const int tasks = static_cast<int>(std::min<size_t>(parts, static_cast<size_t>(m_threadNum)));
    m_pool.RunShared(tasks, &Task, &work);
    pthread_cond_destroy(&work.finished);
    ht_cs_delete(&work.mutex);
    rowsUsed = work.rowsUsed;
    return work.result;
  });
  // A band sent whole leaves only the buffers kept for the next; after a
  // failure, the memory of whatever was not sent goes now.
  if (r != kOk) {
    for (size_t k = 0; k < parts; ++k) {
      m_parts[k].data.reset();
      m_parts[k].capacity = 0;
    }
    for (size_t s = 0; s < strips; ++s) {
      m_strips[s].data.reset();
      m_strips[s].capacity = 0;
    }
  }
  return r;
}

// ---------------------------------------------------------------------------
// Page.

CR3Page::CR3Page(COutputSpooler* spooler) : m_object(new (std::nothrow) CR3PrintObject(spooler)) {}

CR3Page::CR3Page(std::unique_ptr<CR3PrintObject> object) : m_object(std::move(object)) {}

CR3Page::~CR3Page() {
  try {
    PutEnd();
  } catch (...) {
  }
}

void CR3Page::FreeCache() {
  std::vector<uint8_t>().swap(m_cache);
  const int32_t format = m_cached.image.Format();
  m_cached = Band();
  m_cached.image.Set(nullptr, 0, 0, 0, 0, format);
}

bool CR3Page::Continues(const Band& band) const {
  const RasterImage& held = m_cached.image;
  return band.rowPosition == m_cached.rowPosition + held.Height() && band.image.Width() == held.Width() &&
         band.image.Format() == held.Format() && band.image.BytesPerPixel() == held.BytesPerPixel();
}

// The cache keeps rows packed (a row's pixels only), so a band's line length
// never decides how much is read or written.
void CR3Page::Append(const Band& band, int32_t rows) {
  const RasterImage& src = band.image;
  const int64_t line = RowBytes(src);
  const int32_t held = m_cached.image.Height();
  if (held == 0) {
    m_cached.top = band.top;
    m_cached.rowPosition = band.rowPosition;
  }
  m_cached.object = band.object;
  m_cached.resolution = band.resolution;
  m_cached.left = band.left;
  m_cached.width = band.width;
  m_cached.l = band.l;
  m_cached.i = band.i;
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(m_cache.data() + (held + y) * line, src.Image() + int64_t{y} * src.BytesPerLine(),
                static_cast<size_t>(line));
  const int32_t n = held + rows;
  m_cached.image.Set(m_cache.data(), static_cast<int32_t>(n * line), src.Width(), n, static_cast<int32_t>(line),
                     src.Format());
  m_cached.height = n;
  m_cached.dataSize = m_cached.image.Size();
}

int CR3Page::PutBand(const Band& band) {
  // Without a print object nothing can be written: refuse instead of
  // holding rows that can never leave.
  if (!m_object) return ZRHR_ERR_MEMORY;
  const int r = Guarded([&] {
    if (!Usable(band)) return int{ZRHR_ERR_PARAM};
    int result;
    if (HeldRows() > 0 && !Continues(band) && (result = PutEnd()) != kOk) return result;
    const int64_t line = RowBytes(band.image);
    // The cache outlives the rows it held: a band whose rows are longer than
    // the cache was laid out for gets it laid out anew (held rows continue
    // only a band of their own length, so none are held then).
    const size_t need = static_cast<size_t>(line) * CR3PrintObject::kRowsMax;
    if (m_cache.size() < need) {
      if (HeldRows() > 0) return int{ZRHR_ERR_INTERNAL};
      m_cache.resize(need);
      m_cached = Band();
      m_cached.image.Set(m_cache.data(), 0, band.image.Width(), 0, static_cast<int32_t>(line), band.image.Format());
    }
    const int32_t rows = band.image.Height();
    int32_t n = 0;
    if (HeldRows() > 0 || rows < CR3PrintObject::kRowsMax) {
      n = std::min(CR3PrintObject::kRowsMax - HeldRows(), rows);
      Append(band, n);
    }
    int used = 0;
    if (HeldRows() >= CR3PrintObject::kRowsMax) {
      if ((result = m_object->Put(m_cached, 1, used)) != kOk) return result;
      // The cache never holds more than one object's rows: it is empty now.
      const Band kept = m_cached;
      m_cached = Band();
      m_cached.image.Set(m_cache.data(), 0, kept.image.Width(), 0, kept.image.BytesPerLine(), kept.image.Format());
    }
    Band rest = band;
    rest.RemoveTop(n);
    while (rest.height >= CR3PrintObject::kRowsMax) {
      const int full = std::min(rest.height / CR3PrintObject::kRowsMax, CR3PrintObject::kBatchMax);
      if ((result = m_object->Put(rest, full, used)) != kOk) return result;
      rest.RemoveTop(used);
    }
    if (rest.height > 0) Append(rest, rest.height);
    return kOk;
  });
  // A band that failed leaves nothing behind to be sent with a later one.
  if (r != kOk) FreeCache();
  return r;
}

int CR3Page::PutEnd() {
  int r = kOk;
  if (HeldRows() > 0) {
    int used = 0;
    r = m_object ? m_object->Put(m_cached, 1, used) : int{ZRHR_ERR_MEMORY};
  }
  FreeCache();
  return r;
}

}  // namespace htm2
