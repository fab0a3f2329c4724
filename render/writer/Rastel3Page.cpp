#include "render/writer/Rastel3Page.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>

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

struct CR3PrintObject::Work {
  CR3PrintObject* self = nullptr;
  std::vector<Strip>* strips = nullptr;  // as they are sent
  std::vector<Strip>* parts = nullptr;   // as they are encoded, strip after strip
  std::vector<size_t> stripOf;           // a part's strip
  std::vector<size_t> firstPart;         // a strip's parts: firstPart[s] .. firstPart[s + 1] - 1
  std::vector<int> left;                 // a strip's parts not yet encoded
  const Band* band = nullptr;
  int objects = 0;
  pthread_mutex_t mutex;
  pthread_cond_t finished;  // a strip is done
  std::atomic<uint64_t> finishedCount{0};  // strips done, changed under the lock
  size_t next = 0;   // next part number to hand out
  size_t limit = 0;  // no part from here on is handed out (a failure)
  int result = kOk;  // the calling thread's outcome
  int rowsUsed = 0;
};

void CR3PrintObject::SetThreadNum(int n) { m_threadNum = std::clamp(n, 1, kThreadsMax); }

int CR3PrintObject::EncodeStrip(RHv2Encoder& encoder, Strip& strip) {
  const int64_t need = RHv2Encoder::GetPrepareMemSize(strip.image);
  if (need <= 0 || need > INT_MAX) return ZRHR_ERR_PARAM;
  strip.data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(need)]);
  if (!strip.data) return ZRHR_ERR_MEMORY;
  int size = 0;
  const int r = encoder.Encode(strip.image, strip.data.get(), 0, size);
  if (r != kOk) return r;
  strip.size = size;
  return kOk;
}

int CR3PrintObject::Join(Strip& strip, Strip* parts, int count) {
  if (count == 1) {
    strip.data = std::move(parts[0].data);
    strip.size = parts[0].size;
    return kOk;
  }
  RHv2Encoder::Part joined[kPartsMax];
  if (count < 1 || count > kPartsMax) return ZRHR_ERR_INTERNAL;
  for (int p = 0; p < count; ++p) joined[p] = {parts[p].data.get(), parts[p].image.Height()};
  const int64_t need = RHv2Encoder::GetPrepareMemSize(strip.image);
  if (need <= 0 || need > INT_MAX) return ZRHR_ERR_PARAM;
  strip.data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(need)]);
  if (!strip.data) return ZRHR_ERR_MEMORY;
  const int r = RHv2Encoder::Join(strip.image, joined, count, strip.data.get(), strip.size);
  for (int p = 0; p < count; ++p) parts[p].data.reset();
  return r;
}

bool CR3PrintObject::EncodeNext(Work& work, RHv2Encoder& encoder) {
  if (work.next >= work.limit) return false;
  const size_t k = work.next++;
  pthread_mutex_unlock(&work.mutex);
  Strip& part = (*work.parts)[k];
  int r = Guarded([&] { return EncodeStrip(encoder, part); });
  pthread_mutex_lock(&work.mutex);
  const size_t s = work.stripOf[k];
  Strip& strip = (*work.strips)[s];
  if (r == kOk && --work.left[s] == 0 && !strip.done) {
    // The strip's last part: every other one is finished and untouched now.
    pthread_mutex_unlock(&work.mutex);
    const size_t first = work.firstPart[s];
    r = Guarded([&] {
      return Join(strip, work.parts->data() + first, static_cast<int>(work.firstPart[s + 1] - first));
    });
    pthread_mutex_lock(&work.mutex);
    strip.result = r;
    strip.done = true;
    work.finishedCount.fetch_add(1, std::memory_order_release);
  } else if (r != kOk && !strip.done) {
    strip.result = r;
    strip.done = true;
    work.finishedCount.fetch_add(1, std::memory_order_release);
  }
  // Parts before a failed one are already handed out and finish; none
  // after it is started.
  if (r != kOk) work.limit = std::min(work.limit, k);
  pthread_cond_broadcast(&work.finished);
  return true;
}

void CR3PrintObject::Task(void* argument, int index) {
  auto* work = static_cast<Work*>(argument);
  RHv2Encoder encoder;
  encoder.SetAlternativeInk(work->self->m_alternativeInk);
  if (index == 0) {
    work->result = work->self->EncodeAndSend(*work, encoder);
    return;
  }
  pthread_mutex_lock(&work->mutex);
  while (work->self->EncodeNext(*work, encoder)) {
  }
  pthread_mutex_unlock(&work->mutex);
}

int CR3PrintObject::EncodeAndSend(Work& work, RHv2Encoder& encoder) {
  std::vector<Strip>& strips = *work.strips;
  size_t at = 0;
  for (int j = 0; j < work.objects; ++j) {
    const int32_t first = j * kRowsMax, n = std::min(kRowsMax, work.band->image.Height() - first);
    const size_t count = static_cast<size_t>((n + kStripRows - 1) / kStripRows);
    // An object goes out only when every one of its strips is encoded;
    // while it waits, this thread encodes strips itself.
    pthread_mutex_lock(&work.mutex);
    int failed = kOk;
    for (size_t k = at; k < at + count && failed == kOk;) {
      if (strips[k].done) {
        failed = strips[k].result;
        ++k;
      } else if (work.firstPart[k + 1] > work.next && work.next >= work.limit) {
        failed = ZRHR_ERR_INTERNAL;  // never handed out
      } else if (!EncodeNext(work, encoder)) {
        // What is left are parts on other threads, a part's time at most:
        // look for a while before sleeping, as a wake-up can cost more,
        // giving the processor to any thread waiting for one (a part's
        // thread on a busy machine). Where the pool does not look (one
        // processor), neither does this thread.
        const uint64_t seen = work.finishedCount.load(std::memory_order_relaxed);
        pthread_mutex_unlock(&work.mutex);
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        for (int i = 1; m_pool.Looks() && work.finishedCount.load(std::memory_order_acquire) == seen; ++i) {
          ht_relax();
          if (i % 64 != 0) continue;
          if (std::chrono::steady_clock::now() > end) break;
          sched_yield();
        }
        pthread_mutex_lock(&work.mutex);
        if (work.finishedCount.load(std::memory_order_relaxed) == seen)
          pthread_cond_wait(&work.finished, &work.mutex);
      }
    }
    if (failed != kOk) {
      work.limit = std::min(work.limit, work.next);
      pthread_mutex_unlock(&work.mutex);
      return failed;
    }
    pthread_mutex_unlock(&work.mutex);
    const int r = SendObject(*work.band, first, n, strips, at);
    if (r != kOk) {
      pthread_mutex_lock(&work.mutex);
      work.limit = std::min(work.limit, work.next);
      pthread_mutex_unlock(&work.mutex);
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

int CR3PrintObject::SendObject(const Band& band, int32_t firstRow, int32_t rows, std::vector<Strip>& strips,
                               size_t firstStrip) {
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
    Strip& strip = strips[k];
    if (strip.size > 0) {
      PutBig(dsnd + 18, static_cast<uint32_t>(strip.size), 4);
      if ((r = Send(dsnd, sizeof dsnd)) != kOk) return r;
      if ((r = Send(strip.data.get(), strip.size)) != kOk) return r;
    }
    strip.data.reset();
  }
  dsnd[15] = 1;
  PutBig(dsnd + 18, 0, 4);
  return Send(dsnd, sizeof dsnd);
}

int CR3PrintObject::Put(const Band& band, int maxObjects, int& rowsUsed) {
  rowsUsed = 0;
  return Guarded([&] {
    if (!Usable(band)) return int{ZRHR_ERR_PARAM};
    const int32_t rows = band.image.Height();
    if (rows == 0 || maxObjects < 1) return kOk;
    const int objects = std::min(maxObjects, (rows + kRowsMax - 1) / kRowsMax);
    std::vector<Strip> strips;
    strips.reserve(static_cast<size_t>(objects) * kStripsMax);
    for (int j = 0; j < objects; ++j) {
      const int32_t first = j * kRowsMax, r = std::min(kRowsMax, rows - first);
      for (int32_t k = 0; k < r; k += kStripRows) {
        Strip s;
        s.image = SubImage(band.image, first + k, std::min(kStripRows, r - k));
        s.pageRow = band.rowPosition + first + k;
        strips.push_back(std::move(s));
      }
    }
    // Enough parts that every thread has several to take (fewer threads
    // wait less at the end of a band than one strip lasts); one thread
    // codes whole strips, without joining.
    const int partsPerStrip = std::clamp(
        static_cast<int>((4 * static_cast<size_t>(m_threadNum) + strips.size() - 1) / strips.size()), 1, kPartsMax);
    Work work;
    std::vector<Strip> parts;
    parts.reserve(strips.size() * static_cast<size_t>(partsPerStrip));
    work.firstPart.reserve(strips.size() + 1);
    for (size_t s = 0; s < strips.size(); ++s) {
      work.firstPart.push_back(parts.size());
      const int32_t height = strips[s].image.Height();
      const int32_t step = (height + partsPerStrip - 1) / partsPerStrip;
      for (int32_t k = 0; k < height; k += step) {
        Strip p;
        p.image = SubImage(strips[s].image, k, std::min(step, height - k));
        p.pageRow = strips[s].pageRow + k;
        parts.push_back(std::move(p));
        work.stripOf.push_back(s);
      }
      work.left.push_back(static_cast<int>(parts.size() - work.firstPart.back()));
    }
    work.firstPart.push_back(parts.size());
    work.self = this;
    work.strips = &strips;
    work.parts = &parts;
    work.band = &band;
    work.objects = objects;
    work.limit = parts.size();
    if (ht_cs_init(&work.mutex) != 1) return int{ZRHR_ERR_INTERNAL};
    if (pthread_cond_init(&work.finished, nullptr) != 0) {
      ht_cs_delete(&work.mutex);
      return int{ZRHR_ERR_INTERNAL};
    }
    // Task 0 is this thread: it sends, so every byte reaches the host on the
    // thread and in the call that handed over the band.
    const int tasks = static_cast<int>(std::min<size_t>(parts.size(), static_cast<size_t>(m_threadNum)));
    m_pool.Run(tasks, &Task, &work);
    pthread_cond_destroy(&work.finished);
    ht_cs_delete(&work.mutex);
    rowsUsed = work.rowsUsed;
    return work.result;
  });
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
