#include "tools/zrhr-render/PngFast.h"

#include "tools/zrhr-render/PngSums.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zrpng {

// ---------------------------------------------------------------- WorkPool

struct WorkPool::Task {
  std::function<void()> fn;
  enum State { kQueued, kRunning, kDone } state = kQueued;
};

WorkPool::WorkPool(int workers) {
  for (int i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers; with none the waiting thread runs everything
    }
  }
}

WorkPool::~WorkPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkPool::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    Ticket t = queue_.front();
    queue_.pop_front();
    RunHere(t, lock);
  }
}

void WorkPool::RunHere(const Ticket& t, std::unique_lock<std::mutex>& lock) {
  t->state = Task::kRunning;
  lock.unlock();
  t->fn();
  lock.lock();
  t->state = Task::kDone;
  t->fn = nullptr;
  done_.notify_all();
}

WorkPool::Ticket WorkPool::Submit(std::function<void()> fn, bool urgent) {
  auto t = std::make_shared<Task>();
  t->fn = std::move(fn);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (urgent) {
      queue_.push_front(t);
    } else {
      queue_.push_back(t);
    }
  }
  work_.notify_one();
  return t;
}

void WorkPool::Wait(const Ticket& t) {
  if (!t) return;
  std::unique_lock<std::mutex> lock(mu_);
  if (t->state == Task::kQueued) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), t));
    RunHere(t, lock);
    return;
  }
  done_.wait(lock, [&] { return t->state == Task::kDone; });
}

bool WorkPool::Done(const Ticket& t) {
  std::lock_guard<std::mutex> lock(mu_);
  return !t || t->state == Task::kDone;
}

void WorkPool::Cancel(const Ticket& t) {
  if (!t) return;
  std::unique_lock<std::mutex> lock(mu_);
  if (t->state == Task::kQueued) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), t));
    t->state = Task::kDone;
    t->fn = nullptr;
    return;
  }
  done_.wait(lock, [&] { return t->state == Task::kDone; });
}

// ------------------------------------------------------------- HugeBuffer

namespace {
constexpr size_t kHuge = size_t{2} << 20;
}

HugeBuffer::HugeBuffer(size_t bytes) {
  size_ = bytes;
  if (bytes == 0) return;
  if (bytes < 2 * kHuge) {
    // Small: from the heap (a huge page would be cleared whole for it).
    data_ = std::malloc(bytes);
    if (data_ == nullptr) throw std::bad_alloc();
    return;
  }
  // Aligned to a huge page inside a mapping one huge page longer.
  mapped_ = (bytes + kHuge - 1) / kHuge * kHuge + kHuge;
  base_ = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base_ == MAP_FAILED) {
    base_ = nullptr;
    mapped_ = 0;
    throw std::bad_alloc();
  }
  const uintptr_t at = (reinterpret_cast<uintptr_t>(base_) + kHuge - 1) / kHuge * kHuge;
  data_ = reinterpret_cast<void*>(at);
  ::madvise(data_, mapped_ - (at - reinterpret_cast<uintptr_t>(base_)), MADV_HUGEPAGE);
}

void HugeBuffer::Release() {
  if (base_ != nullptr) {
    ::munmap(base_, mapped_);
  } else {
    std::free(data_);
  }
  base_ = data_ = nullptr;
  mapped_ = size_ = 0;
}

HugeBuffer::~HugeBuffer() { Release(); }

HugeBuffer& HugeBuffer::operator=(HugeBuffer&& o) noexcept {
  if (this != &o) {
    Release();
    base_ = o.base_;
    mapped_ = o.mapped_;
    data_ = o.data_;
    size_ = o.size_;
    o.base_ = o.data_ = nullptr;
    o.mapped_ = o.size_ = 0;
  }
  return *this;
}

// ----------------------------------------------------------- StreamDecoder

namespace {
// Room past the output limit for the longest match and the copy's overshoot.
constexpr size_t kSlack = 258 + 16;
// Sequential decoding hands out at most this much at a time.
constexpr size_t kSeqChunk = size_t{1} << 20;
// A piece's guessed start is looked for this far after its cut at most.
constexpr uint64_t kSearchBytes = uint64_t{256} << 10;
// A piece's symbols get room for this many at first: most pieces find their
// window free of markers before, and fewer are copied into a larger buffer.
// (Under the size HugeBuffer maps in huge pages, so only the pages written
// are ever cleared.)
constexpr size_t kFirstSymbols = size_t{768} << 10;
// A piece decoded ahead holds at most this many symbols; the rest of it is
// decoded in sequence.
constexpr size_t kPieceSymbols = size_t{8} << 20;

std::string IdatError(const char* why) { return std::string("IDAT: ") + (why != nullptr ? why : "damaged data"); }
}  // namespace

struct StreamDecoder::Piece {
  uint64_t start = UINT64_MAX, stop = UINT64_MAX;  // bits: this piece's block start, the next one's
  uint64_t cut_from = 0, cut_to = 0;               // bits: where its start is looked for
  WorkPool::Ticket search, decode, resolve;
  // The decoding ahead: symbols after kWindow markers, where it stopped.
  Inflater inf;
  Inflater::Stop end = Inflater::Stop::kError;
  HugeBuffer mem;
  uint16_t* sym = nullptr;
  size_t capacity = 0;  // symbols sym has room for after the markers
  size_t count = 0;
  size_t reach = SIZE_MAX;  // the lowest symbol index a back-reference reached
  // Once no marker is left within reach, the piece goes on in bytes: the
  // window (the last symbols as bytes), then tail_count bytes more.
  HugeBuffer tail_mem;
  uint8_t* tail = nullptr;
  size_t tail_count = 0;
  // Joined: the window before the piece; resolved: the bytes (in place of
  // the symbols) and their Adler-32.
  std::vector<uint8_t> window;
  uint32_t adler = 1;
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(sym); }
};

StreamDecoder::StreamDecoder(ByteBuffer z, uint64_t expected, WorkPool& pool, size_t piece_bytes, int ahead)
    : z_(std::move(z)), expected_(expected), pool_(pool), ahead_(std::max(ahead, 1)) {
  speculative_cap_ = static_cast<size_t>(std::min<uint64_t>(kPieceSymbols, expected_ + 1024));
  failure_ = Header();
  if (!failure_.empty()) return;
  // Cuts every piece_bytes; each piece after the first starts at the first
  // block start after its cut, looked for on the pool when needed.
  const size_t size = z_.size();
  piece_bytes_ = piece_bytes;
  auto first = std::make_unique<Piece>();
  first->start = 16;
  pieces_.push_back(std::move(first));
  if (piece_bytes > 0 && piece_bytes < size) {
    const size_t cuts = (size - 1) / piece_bytes;
    for (size_t i = 1; i <= cuts; ++i) {
      auto p = std::make_unique<Piece>();
      p->cut_from = uint64_t{i * piece_bytes} * 8;
      p->cut_to = std::min<uint64_t>(uint64_t{std::min(size, (i + 1) * piece_bytes)} * 8, p->cut_from + kSearchBytes * 8);
      pieces_.push_back(std::move(p));
    }
  }
  chain_window_.assign(kWindow, 0);
  if (pieces_.size() == 1) {
    // Nothing to decode side by side: in sequence from the start, a step
    // ahead on the pool (on the reading thread when it has no workers).
    sequential_ = true;
    seq_.Start(z_.data(), z_.size(), 16, max_distance_);
  }
}

StreamDecoder::~StreamDecoder() {
  pool_.Cancel(step_task_);
  for (size_t i = 0; i < pieces_.size(); ++i) Drop(i);
  for (size_t i = 0; i < pieces_.size(); ++i) pool_.Cancel(pieces_[i]->search);
}

std::string StreamDecoder::Header() {
  if (z_.size() < 2) return IdatError("truncated compressed data");
  const unsigned cmf = z_[0], flg = z_[1];
  if ((cmf * 256 + flg) % 31 != 0) return IdatError("incorrect header check");
  if ((cmf & 15) != 8) return IdatError("unknown compression method");
  if ((cmf >> 4) > 7) return IdatError("invalid window size");
  if ((flg & 0x20) != 0) return IdatError("missing the preset dictionary");
  max_distance_ = 1u << ((cmf >> 4) + 8);
  return {};
}

HugeBuffer StreamDecoder::TakeBuffer(size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(spare_mu_);
    // The smallest that is large enough.
    auto best = spare_.end();
    for (auto it = spare_.begin(); it != spare_.end(); ++it)
      if (it->size() >= bytes && (best == spare_.end() || it->size() < best->size())) best = it;
    if (best != spare_.end()) {
      HugeBuffer b = std::move(*best);
      spare_.erase(best);
      return b;
    }
  }
  return HugeBuffer(bytes);
}

void StreamDecoder::GiveBuffer(HugeBuffer buffer) {
  if (buffer.get() == nullptr) return;
  std::lock_guard<std::mutex> lock(spare_mu_);
  // A symbol buffer and a byte buffer for each piece decoded ahead; when
  // there are as many, the smallest goes.
  if (spare_.size() < 2 * static_cast<size_t>(ahead_) + 2) {
    spare_.push_back(std::move(buffer));
    return;
  }
  auto smallest = std::min_element(spare_.begin(), spare_.end(),
                                   [](const HugeBuffer& a, const HugeBuffer& b) { return a.size() < b.size(); });
  if (smallest->size() < buffer.size()) *smallest = std::move(buffer);
}

uint64_t StreamDecoder::StartOf(size_t i) {
  if (i == 0) return 16;
  Piece& x = *pieces_[i];
  WorkPool::Ticket t;
  {
    std::lock_guard<std::mutex> lock(search_mu_);
    if (!x.search) {
      x.search = pool_.Submit([this, &x] { x.start = FindBlockStart(z_.data(), z_.size(), x.cut_from, x.cut_to); });
    }
    t = x.search;
  }
  pool_.Wait(t);
  return x.start;
}

size_t StreamDecoder::NextPresent(size_t i) {
  while (i < pieces_.size() && StartOf(i) == UINT64_MAX) ++i;
  return i;
}

void StreamDecoder::Decode(size_t index) {
  Piece& x = *pieces_[index];
  if (StartOf(index) == UINT64_MAX) return;  // no piece: the one before goes on
  const size_t next = NextPresent(index + 1);
  x.stop = next < pieces_.size() ? pieces_[next]->start : UINT64_MAX;
  const uint64_t in_bytes = x.stop == UINT64_MAX ? piece_bytes_ : (x.stop - x.start) / 8;
  const size_t want = std::min(speculative_cap_, std::max<size_t>(size_t{1} << 16, static_cast<size_t>(in_bytes * 3)));
  x.inf.Start(z_.data(), z_.size(), x.start, max_distance_);
  if (index == 0) {
    // Nothing comes before the stream: bytes from the start, after a
    // window of zeros (the window the chain starts from) that no
    // back-reference may reach.
    x.tail_mem = TakeBuffer(kWindow + want + kSlack);
    x.tail = static_cast<uint8_t*>(x.tail_mem.get());
    std::memset(x.tail, 0, kWindow);
    DecodeBytes(x, kWindow, speculative_cap_);
    return;
  }
  // Symbols first, in steps: as soon as the last kWindow of them hold no
  // marker, nothing later can reach one, and the rest is decoded as bytes.
  constexpr size_t kStep = size_t{1} << 16;
  x.mem = TakeBuffer((kWindow + std::min(want, kFirstSymbols) + kSlack) * sizeof(uint16_t));
  x.sym = static_cast<uint16_t*>(x.mem.get());
  x.capacity = x.mem.size() / sizeof(uint16_t) - kWindow - kSlack;
  for (uint32_t j = 0; j < kWindow; ++j) x.sym[j] = static_cast<uint16_t>(kMarkerBase + j);
  size_t pos = kWindow;
  bool to_bytes = false;
  for (;;) {
    const size_t room = std::min(x.capacity, speculative_cap_);
    x.end = x.inf.Run<uint16_t>(x.sym, 0, pos, std::min(kWindow + room, pos + kStep), x.stop);
    if (x.end != Inflater::Stop::kFull) break;
    if (pos < kWindow + room) {
      if (pos - kWindow >= kWindow) {
        uint16_t any = 0;
        for (size_t i = pos - kWindow; i < pos; ++i) any = static_cast<uint16_t>(any | x.sym[i]);
        if (any < kMarkerBase) {
          to_bytes = true;
          break;
        }
      }
      continue;
    }
    if (room >= speculative_cap_) break;
    // Grown into a spare buffer where there is one (its pages are there
    // already).
    HugeBuffer bigger = TakeBuffer((kWindow + std::min(speculative_cap_, x.capacity * 2) + kSlack) * sizeof(uint16_t));
    std::memcpy(bigger.get(), x.sym, pos * sizeof(uint16_t));
    std::swap(x.mem, bigger);
    GiveBuffer(std::move(bigger));
    x.sym = static_cast<uint16_t*>(x.mem.get());
    x.capacity = x.mem.size() / sizeof(uint16_t) - kWindow - kSlack;
  }
  x.reach = x.inf.lowest_reach();
  x.count = pos - kWindow;
  if (!to_bytes) return;
  const size_t budget = speculative_cap_ - std::min(speculative_cap_, x.count);
  x.tail_mem = TakeBuffer(kWindow + std::min(budget, std::max(want, x.count * 2)) + kSlack);
  x.tail = static_cast<uint8_t*>(x.tail_mem.get());
  for (size_t j = 0; j < kWindow; ++j) x.tail[j] = static_cast<uint8_t>(x.sym[pos - kWindow + j]);
  DecodeBytes(x, 0, budget);
}

void StreamDecoder::DecodeBytes(Piece& x, size_t floor, size_t budget) {
  size_t at = kWindow;
  for (;;) {
    const size_t room = std::min(x.tail_mem.size() - kWindow - kSlack, budget);
    x.end = x.inf.Run<uint8_t>(x.tail, floor, at, kWindow + room, x.stop);
    if (x.end != Inflater::Stop::kFull || room >= budget) break;
    HugeBuffer bigger = TakeBuffer(kWindow + std::min(budget, room * 2) + kSlack);
    std::memcpy(bigger.get(), x.tail, at);
    std::swap(x.tail_mem, bigger);
    GiveBuffer(std::move(bigger));
    x.tail = static_cast<uint8_t*>(x.tail_mem.get());
  }
  x.tail_count = at - kWindow;
}

void StreamDecoder::Resolve(Piece& x) {
  // A piece decoded as bytes from its start has no symbols to resolve: its
  // check value is its bytes' alone.
  if (x.sym == nullptr) {
    x.adler = x.tail != nullptr ? Adler32(1, x.tail + kWindow, x.tail_count) : 1;
    x.window = std::vector<uint8_t>();
    return;
  }
  // Each symbol is a byte or a window position: one table of both.
  std::vector<uint8_t> lut(kMarkerBase + kWindow);
  for (uint32_t s = 0; s < kMarkerBase; ++s) lut[s] = static_cast<uint8_t>(s);
  std::memcpy(lut.data() + kMarkerBase, x.window.data(), kWindow);
  // In place: byte i lands before symbol i's own bytes. Sixteen at a time;
  // most runs hold bytes only and are narrowed at once.
  const uint16_t* in = x.sym + kWindow;
  uint8_t* out = reinterpret_cast<uint8_t*>(x.sym);
  const uint8_t* table = lut.data();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= x.count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
    const __m128i high = _mm_srli_epi16(_mm_or_si128(a, b), 8);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    } else {
      uint16_t v[16];
      std::memcpy(v, in + i, sizeof v);
      for (int k = 0; k < 16; ++k) out[i + static_cast<size_t>(k)] = table[v[k]];
    }
  }
#else
  for (; i + 16 <= x.count; i += 16) {
    uint16_t v[16];
    uint8_t o[16];
    std::memcpy(v, in + i, sizeof v);
    uint16_t any = 0;
    for (int k = 0; k < 16; ++k) any = static_cast<uint16_t>(any | v[k]);
    if (any < kMarkerBase) {
      for (int k = 0; k < 16; ++k) o[k] = static_cast<uint8_t>(v[k]);
    } else {
      for (int k = 0; k < 16; ++k) o[k] = table[v[k]];
    }
    std::memcpy(out + i, o, sizeof o);
  }
#endif
  for (; i < x.count; ++i) out[i] = table[in[i]];
  x.adler = Adler32(1, out, x.count);
  if (x.tail != nullptr) x.adler = Adler32(x.adler, x.tail + kWindow, x.tail_count);
  x.window = std::vector<uint8_t>();
}

void StreamDecoder::Schedule(size_t from) {
  const size_t to = std::min(pieces_.size(), from + static_cast<size_t>(ahead_));
  for (size_t i = from; i < to; ++i) {
    Piece& x = *pieces_[i];
    if (!x.decode) x.decode = pool_.Submit([this, i] { Decode(i); });
  }
}

void StreamDecoder::Drop(size_t index) {
  Piece& x = *pieces_[index];
  pool_.Cancel(x.decode);
  pool_.Cancel(x.resolve);
  x.decode.reset();
  x.resolve.reset();
  x.sym = nullptr;
  x.tail = nullptr;
  GiveBuffer(std::move(x.mem));
  GiveBuffer(std::move(x.tail_mem));
  x.window = std::vector<uint8_t>();
}

std::string StreamDecoder::Chain() {
  while (chain_open_ && chain_ < pieces_.size() && chain_ < hand_ + static_cast<size_t>(ahead_)) {
    Piece& x = *pieces_[chain_];
    if (!x.decode) x.decode = pool_.Submit([this, i = chain_] { Decode(i); });
    if (!pool_.Done(x.decode)) {
      if (chain_ != hand_) break;
      pool_.Wait(x.decode);
    }
    // Joined: its start is a real block start, so what went wrong is real.
    if (x.end == Inflater::Stop::kError) return IdatError(x.inf.error());
    const uint64_t have = std::min<uint64_t>(chain_total_, kWindow);
    if (x.reach < kWindow - have) return IdatError("invalid distance too far back");
    x.window = chain_window_;
    // The window after the piece: its last bytes, or its last symbols as
    // bytes (a piece decoded as bytes from the start has no symbols).
    const uint16_t* s = x.tail != nullptr ? nullptr : x.sym + kWindow;
    if (x.tail != nullptr) {
      std::memcpy(chain_window_.data(), x.tail + x.tail_count, kWindow);
    } else if (x.count >= kWindow) {
      for (size_t j = 0; j < kWindow; ++j) {
        const uint16_t v = s[x.count - kWindow + j];
        chain_window_[j] = v < kMarkerBase ? static_cast<uint8_t>(v) : x.window[v - kMarkerBase];
      }
    } else if (x.count > 0) {
      std::memmove(chain_window_.data(), chain_window_.data() + x.count, kWindow - x.count);
      for (size_t j = 0; j < x.count; ++j) {
        const uint16_t v = s[j];
        chain_window_[kWindow - x.count + j] = v < kMarkerBase ? static_cast<uint8_t>(v) : x.window[v - kMarkerBase];
      }
    }
    // Joined pieces are resolved before more pieces are decoded: the reader
    // waits for them.
    x.resolve = pool_.Submit([&x] { Resolve(x); }, true);
    chain_total_ += x.count + x.tail_count;
    if (x.end != Inflater::Stop::kArrived) {
      chain_open_ = false;
      ++chain_;
    } else {
      chain_ = NextPresent(chain_ + 1);
    }
  }
  return {};
}

std::string StreamDecoder::Finish(uint64_t end_bit) {
  const uint64_t byte = (end_bit + 7) / 8;
  if (byte > z_.size() || z_.size() - byte < 4) return IdatError("truncated compressed data");
  const uint32_t stored = uint32_t{z_[byte]} << 24 | uint32_t{z_[byte + 1]} << 16 | uint32_t{z_[byte + 2]} << 8 | z_[byte + 3];
  if (stored != adler_) return IdatError("incorrect data check");
  ended_ = true;
  return {};
}

std::string StreamDecoder::Next(const uint8_t*& p, size_t& n) {
  p = nullptr;
  n = 0;
  for (;;) {
    if (!failure_.empty()) return failure_;
    if (ended_) return {};
    if (sequential_) {
      failure_ = pieces_.size() == 1 ? SequentialAhead(p, n) : Sequential(p, n);
      if (!failure_.empty() || n > 0 || ended_) return failure_;
      continue;
    }
    if (handing_) {
      Piece& x = *pieces_[hand_];
      if (!tail_handed_ && x.tail_count > 0) {
        tail_handed_ = true;
        p = x.tail + kWindow;
        n = x.tail_count;
        return {};
      }
      // The piece handed out last time is done with.
      handing_ = false;
      const Inflater::Stop end = x.end;
      if (end == Inflater::Stop::kArrived) {
        Drop(hand_);
        hand_ = NextPresent(hand_ + 1);
        ++joined_;
        continue;
      }
      if (end == Inflater::Stop::kEnd) {
        const uint64_t bit = x.inf.bit();
        Drop(hand_);
        ++hand_;
        failure_ = Finish(bit);
        continue;
      }
      // It ran past the next piece's guessed start, or filled its room:
      // on from where it stopped, in sequence, with the window known.
      seq_ = x.inf;
      Drop(hand_);
      ++hand_;
      sequential_ = true;
      seq_buf_.assign(kWindow + kSeqChunk + kSlack, 0);
      std::memcpy(seq_buf_.data(), chain_window_.data(), kWindow);
      seq_pos_ = seq_handed_ = kWindow;
      seq_floor_ = kWindow - static_cast<size_t>(std::min<uint64_t>(chain_total_, kWindow));
      seq_target_ = hand_;
      ++resumed_;
      continue;
    }
    if (hand_ >= pieces_.size()) return failure_ = IdatError("truncated compressed data");
    Schedule(hand_);
    failure_ = Chain();
    if (!failure_.empty()) return failure_;
    Piece& x = *pieces_[hand_];
    pool_.Wait(x.resolve);
    adler_ = static_cast<uint32_t>(adler32_combine(adler_, x.adler, static_cast<z_off_t>(x.count + x.tail_count)));
    produced_ += x.count + x.tail_count;
    handing_ = true;
    tail_handed_ = false;
    if (x.count == 0) continue;
    p = x.bytes();
    n = x.count;
    return {};
  }
}

void StreamDecoder::Step(int k) {
  StepBytes& s = steps_[k];
  const StepBytes& before = steps_[k ^ 1];
  if (s.buf.empty()) s.buf.assign(kWindow + kSeqChunk + kSlack, 0);
  // The window: the last bytes decoded (zeros, out of reach, at the start).
  if (seq_decoded_ > 0) std::memcpy(s.buf.data(), before.buf.data() + before.pos - kWindow, kWindow);
  const size_t floor = kWindow - static_cast<size_t>(std::min<uint64_t>(seq_decoded_, kWindow));
  size_t pos = kWindow;
  s.last = seq_.Run<uint8_t>(s.buf.data(), floor, pos, kWindow + kSeqChunk, UINT64_MAX);
  s.pos = pos;
  s.adler = Adler32(1, s.buf.data() + kWindow, pos - kWindow);
  seq_decoded_ += pos - kWindow;
}

std::string StreamDecoder::SequentialAhead(const uint8_t*& p, size_t& n) {
  for (;;) {
    if (!step_task_ && steps_[step_next_].last == Inflater::Stop::kEnd) {
      // Every step has been handed out: the check value follows.
      sequential_ = false;
      return Finish(seq_.bit());
    }
    if (!step_task_) step_task_ = pool_.Submit([this, k = step_next_] { Step(k); });
    pool_.Wait(step_task_);
    step_task_.reset();
    const StepBytes& s = steps_[step_next_];
    if (s.last == Inflater::Stop::kError) return IdatError(seq_.error());
    const size_t bytes = s.pos - kWindow;
    adler_ = static_cast<uint32_t>(adler32_combine(adler_, s.adler, static_cast<z_off_t>(bytes)));
    produced_ += bytes;
    if (s.last != Inflater::Stop::kEnd) {
      // The next step, into the other buffer, while this one is read.
      step_next_ ^= 1;
      step_task_ = pool_.Submit([this, k = step_next_] { Step(k); });
    }
    if (bytes == 0) continue;
    p = s.buf.data() + kWindow;
    n = bytes;
    return {};
  }
}

std::string StreamDecoder::Sequential(const uint8_t*& p, size_t& n) {
  for (;;) {
    if (seq_handed_ < seq_pos_) {
      p = seq_buf_.data() + seq_handed_;
      n = seq_pos_ - seq_handed_;
      adler_ = Adler32(adler_, p, n);
      produced_ += n;
      seq_handed_ = seq_pos_;
      return {};
    }
    if (seq_last_ == Inflater::Stop::kEnd) {
      sequential_ = false;
      return Finish(seq_.bit());
    }
    if (seq_last_ == Inflater::Stop::kArrived) {
      // The guessed start of piece seq_target_ is real: join from there.
      seq_last_ = Inflater::Stop::kFull;
      sequential_ = false;
      hand_ = chain_ = seq_target_;
      chain_open_ = true;
      chain_total_ = produced_;
      std::memcpy(chain_window_.data(), seq_buf_.data() + seq_pos_ - kWindow, kWindow);
      return {};
    }
    if (seq_pos_ >= kWindow + kSeqChunk) {
      // Slide: keep the window.
      std::memmove(seq_buf_.data(), seq_buf_.data() + seq_pos_ - kWindow, kWindow);
      seq_floor_ = seq_pos_ - seq_floor_ >= kWindow ? 0 : kWindow - (seq_pos_ - seq_floor_);
      seq_pos_ = seq_handed_ = kWindow;
    }
    // Pieces whose guessed start lies behind are no use any more.
    for (;;) {
      seq_target_ = NextPresent(seq_target_);
      if (seq_target_ >= pieces_.size() || pieces_[seq_target_]->start >= seq_.bit()) break;
      Drop(seq_target_++);
    }
    Schedule(seq_target_);
    const uint64_t stop = seq_target_ < pieces_.size() ? pieces_[seq_target_]->start : UINT64_MAX;
    seq_last_ = seq_.Run<uint8_t>(seq_buf_.data(), seq_floor_, seq_pos_, kWindow + kSeqChunk, stop);
    if (seq_last_ == Inflater::Stop::kError) return IdatError(seq_.error());
    if (seq_last_ == Inflater::Stop::kPassed) {
      Drop(seq_target_++);
      seq_last_ = Inflater::Stop::kFull;
    }
  }
}

// ----------------------------------------------------------------- FastPng

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

std::string Damaged(const std::string& why) { return "damaged PNG file (" + why + ")"; }

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

#if defined(__SSE2__) && defined(__x86_64__)
// Average and Paeth a pixel at a time, its bytes side by side in 16-bit
// lanes: each pixel waits for the one on its left, so what counts is the
// chain of operations per pixel, which branches on the bytes would
// lengthen. A pixel is loaded and stored as 4 or 8 bytes while the row
// has them (the lanes past the pixel are worked and dropped; the bytes
// stored past it are the next pixel's, written over next): loads and
// stores of odd sizes stall on each other.
template <size_t kBpp>
struct PixelLanes {
  static constexpr size_t kWide = kBpp <= 4 ? 4 : 8;
  using Word = std::conditional_t<kWide == 4, uint32_t, uint64_t>;
  // `kWide` bytes (all there), or the pixel's own `kBpp` (the row's last).
  template <size_t kBytes = kWide>
  static __m128i Load(const uint8_t* p) {
    Word w = 0;
    std::memcpy(&w, p, kBytes);
    const __m128i v = kWide == 4 ? _mm_cvtsi32_si128(static_cast<int>(w)) : _mm_cvtsi64_si128(static_cast<long long>(w));
    return _mm_unpacklo_epi8(v, _mm_setzero_si128());
  }
  template <size_t kBytes = kWide>
  static void Store(uint8_t* p, __m128i v) {
    const __m128i packed = _mm_packus_epi16(v, v);
    const Word w = kWide == 4 ? static_cast<Word>(static_cast<uint32_t>(_mm_cvtsi128_si32(packed)))
                              : static_cast<Word>(_mm_cvtsi128_si64(packed));
    std::memcpy(p, &w, kBytes);
  }
};

// The pixel from its filtered bytes x and its neighbours: a on the left, b
// above, c above a.
template <int kType>
inline __m128i UndoPixel(__m128i x, __m128i a, __m128i b, __m128i c) {
  __m128i pred;
  if constexpr (kType == 3) {
    pred = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
  } else {
    // The first of a, b, c at the least distance: pa = |b - c|,
    // pb = |a - c|, pc = |a + b - 2c|.
    const __m128i zero = _mm_setzero_si128();
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c), sum = _mm_add_epi16(bc, ac);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc)), pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
    const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
    const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
    const __m128i use_a = _mm_cmpeq_epi16(pa, least);
    const __m128i use_b = _mm_andnot_si128(use_a, _mm_cmpeq_epi16(pb, least));
    pred = _mm_or_si128(_mm_or_si128(_mm_and_si128(use_a, a), _mm_and_si128(use_b, b)),
                        _mm_andnot_si128(_mm_or_si128(use_a, use_b), c));
  }
  return _mm_and_si128(_mm_add_epi16(x, pred), _mm_set1_epi16(0xFF));
}

template <size_t kBpp, int kType>
void UnfilterPixelsSimd(const uint8_t* __restrict f, const uint8_t* __restrict prev, uint8_t* __restrict cur,
                        size_t n) {
  using L = PixelLanes<kBpp>;
  __m128i a = _mm_setzero_si128(), c = a;
  // Pixel i, its bytes moved kBytes at a time.
  const auto pixel = [&]<size_t kBytes>(size_t i) {
    const __m128i b = L::template Load<kBytes>(prev + i);
    a = UndoPixel<kType>(L::template Load<kBytes>(f + i), a, b, c);
    c = b;
    L::template Store<kBytes>(cur + i, a);
  };
  size_t i = 0;
  for (; i + L::kWide <= n; i += kBpp) pixel.template operator()<L::kWide>(i);
  for (; i < n; i += kBpp) pixel.template operator()<kBpp>(i);
}

// Two rows of the same filter, Average or Paeth, the second under the
// first, in one register: pixel i of the first in the low half, pixel
// i - 1 of the second in the high half, whose neighbours above are then
// the first row's pixels already undone. One chain of operations undoes
// both, so two rows take little more than one row's time. With kGap, an
// Up row lies between the two (`fm`, undone into `outm`): the second row's
// neighbours above are the first row's pixels plus the Up row's bytes, as
// in a picture whose rows were doubled.
template <size_t kBpp, int kType, bool kGap>
void UnfilterPairSimd(const uint8_t* __restrict f0, const uint8_t* __restrict fm, const uint8_t* __restrict f1,
                      const uint8_t* __restrict prev, uint8_t* __restrict out0, uint8_t* __restrict outm,
                      uint8_t* __restrict out1, size_t n) {
  static_assert(kBpp <= 4, "two pixels to a register");
  using L = PixelLanes<kBpp>;
  const __m128i zero = _mm_setzero_si128(), bytes = _mm_set1_epi16(0xFF);
  // The row above the second's pixel j - 1 (the low half of `a` holds the
  // first row's pixel j - 1).
  const auto above = [&]<size_t kBytes>(__m128i a, size_t j) {
    if constexpr (!kGap) return a;
    const __m128i mid = _mm_and_si128(_mm_add_epi16(a, L::template Load<kBytes>(fm + j - kBpp)), bytes);
    L::template Store<kBytes>(outm + j - kBpp, mid);
    return mid;
  };
  // The first pixel of the first row (the second row has no pixel before
  // its first: its half is all zeros, in and out).
  __m128i b = L::template Load<kBpp>(prev);
  __m128i a = UndoPixel<kType>(L::template Load<kBpp>(f0), zero, b, zero);
  L::template Store<kBpp>(out0, a);
  // Pixel i of the first row and i - 1 of the second, moved kBytes at a time.
  const auto pair = [&]<size_t kBytes>(size_t i) {
    const __m128i c = b;
    b = _mm_unpacklo_epi64(L::template Load<kBytes>(prev + i), above.template operator()<kBytes>(a, i));
    a = UndoPixel<kType>(
        _mm_unpacklo_epi64(L::template Load<kBytes>(f0 + i), L::template Load<kBytes>(f1 + i - kBpp)), a, b, c);
    L::template Store<kBytes>(out0 + i, a);
    L::template Store<kBytes>(out1 + i - kBpp, _mm_unpackhi_epi64(a, a));
  };
  size_t i = kBpp;
  for (; i + L::kWide <= n; i += kBpp) pair.template operator()<L::kWide>(i);
  for (; i < n; i += kBpp) pair.template operator()<kBpp>(i);
  // The second row's last pixel: its neighbours above are the first row's
  // last two.
  const __m128i c = b;
  b = _mm_unpacklo_epi64(zero, above.template operator()<kBpp>(a, n));
  a = UndoPixel<kType>(_mm_unpacklo_epi64(zero, L::template Load<kBpp>(f1 + n - kBpp)), a, b, c);
  L::template Store<kBpp>(out1 + n - kBpp, _mm_unpackhi_epi64(a, a));
}
#endif

// One row's filter undone: `f` the filtered bytes, `prev` the row above
// (zeros for the first), `cur` the result; none of them overlap. The left
// neighbours of a pixel are held as values, so that the bytes of a pixel
// are worked out side by side.
template <size_t kBpp, int kType>
void UnfilterPixels(const uint8_t* __restrict f, const uint8_t* __restrict prev, uint8_t* __restrict cur, size_t n) {
#if defined(__SSE2__) && defined(__x86_64__)
  if constexpr (kBpp >= 3 && kType != 1) return UnfilterPixelsSimd<kBpp, kType>(f, prev, cur, n);
#endif
  uint8_t a[kBpp] = {}, c[kBpp] = {};
  for (size_t i = 0; i + kBpp <= n; i += kBpp) {
    for (size_t k = 0; k < kBpp; ++k) {
      const uint8_t b = prev[i + k];
      uint8_t v;
      if constexpr (kType == 1) {
        v = static_cast<uint8_t>(f[i + k] + a[k]);
      } else if constexpr (kType == 3) {
        v = static_cast<uint8_t>(f[i + k] + ((a[k] + b) >> 1));
      } else {
        v = static_cast<uint8_t>(f[i + k] + Paeth(a[k], b, c[k]));
      }
      cur[i + k] = v;
      a[k] = v;
      c[k] = b;
    }
  }
}

template <size_t kBpp>
void UnfilterFixed(int type, const uint8_t* __restrict f, const uint8_t* __restrict prev, uint8_t* __restrict cur,
                   size_t n) {
  switch (type) {
    case 0:
      std::memcpy(cur, f, n);
      return;
    case 1:
      return UnfilterPixels<kBpp, 1>(f, prev, cur, n);
    case 2:
      for (size_t i = 0; i < n; ++i) cur[i] = static_cast<uint8_t>(f[i] + prev[i]);
      return;
    case 3:
      return UnfilterPixels<kBpp, 3>(f, prev, cur, n);
    default:
      return UnfilterPixels<kBpp, 4>(f, prev, cur, n);
  }
}

void UnfilterAny(int type, const uint8_t* f, const uint8_t* prev, uint8_t* cur, size_t n, size_t bpp) {
  for (size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
    const int add = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) >> 1 : Paeth(a, b, c);
    cur[i] = static_cast<uint8_t>(f[i] + add);
  }
}

void UnfilterRow(int type, const uint8_t* f, const uint8_t* prev, uint8_t* cur, size_t n, size_t bpp) {
  // Rows are whole pixels, so the fixed widths cover every byte.
  switch (bpp) {
    case 3: return UnfilterFixed<3>(type, f, prev, cur, n);
    case 6: return UnfilterFixed<6>(type, f, prev, cur, n);
    case 4: return UnfilterFixed<4>(type, f, prev, cur, n);
    case 8: return UnfilterFixed<8>(type, f, prev, cur, n);
    case 1: return UnfilterFixed<1>(type, f, prev, cur, n);
    case 2: return UnfilterFixed<2>(type, f, prev, cur, n);
    default: return UnfilterAny(type, f, prev, cur, n, bpp);
  }
}

// Whether a row's filter chains each pixel to the one on its left and the
// row above it (Average, Paeth): 8-bit RGB rows of one such filter are
// undone two at a time.
bool Chained(int type) { return type == 3 || type == 4; }

// Two Chained rows, the second under the first, or with one Up row
// between them (`fm`, undone into `outm`; both null when there is none);
// `prev` is the row above the first. None of them overlap.
void UnfilterPair(int type0, const uint8_t* f0, int type1, const uint8_t* f1, const uint8_t* prev, uint8_t* out0,
                  uint8_t* out1, size_t n, size_t bpp, const uint8_t* fm = nullptr, uint8_t* outm = nullptr) {
#if defined(__SSE2__) && defined(__x86_64__)
  if (type0 == type1 && bpp == 3) {
    if (fm != nullptr) {
      return type0 == 3 ? UnfilterPairSimd<3, 3, true>(f0, fm, f1, prev, out0, outm, out1, n)
                        : UnfilterPairSimd<3, 4, true>(f0, fm, f1, prev, out0, outm, out1, n);
    }
    return type0 == 3 ? UnfilterPairSimd<3, 3, false>(f0, nullptr, f1, prev, out0, nullptr, out1, n)
                      : UnfilterPairSimd<3, 4, false>(f0, nullptr, f1, prev, out0, nullptr, out1, n);
  }
#endif
  UnfilterRow(type0, f0, prev, out0, n, bpp);
  if (fm != nullptr) UnfilterRow(2, fm, out0, outm, n, bpp);
  UnfilterRow(type1, f1, fm != nullptr ? outm : out0, out1, n, bpp);
}

}  // namespace

FastPng::FastPng() = default;
FastPng::~FastPng() {
  decoder_.reset();  // before the pool its pieces run on
  pool_.reset();
}

bool FastPng::Takes(int depth, int color_type, bool interlaced) {
  return !interlaced && (depth == 8 || depth == 16) &&
         (color_type == 0 || color_type == 2 || color_type == 4 || color_type == 6);
}

// A stream that decodes to this many times its size or more is decoded in
// sequence (a step ahead on one worker) rather than in pieces: its bytes
// come mostly from matches, which one thread copies fast, while pieces
// started without their window would carry unknown bytes through those
// matches to their ends and be resolved again, at twice to three times the
// processor time.
constexpr uint64_t kSequentialRatio = 16;

std::string FastPng::Open(int fd, uint32_t width, uint32_t height, int depth, int color_type,
                          const ReadOptions& options) {
  width_ = width;
  height_ = height;
  channels_ = color_type == 0 ? 1 : color_type == 2 ? 3 : color_type == 4 ? 2 : 4;
  sample_bytes_ = depth / 8;
  row_bytes_ = size_t{width} * static_cast<size_t>(channels_ * sample_bytes_);
  int threads = options.threads;
  if (threads <= 0) threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  pool_ = std::make_unique<WorkPool>(threads >= 2 ? threads : 0);

  // The file mapped, for the chunk walk and the copies.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 8) return "cannot read the PNG file";
  const size_t file_size = static_cast<size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, file_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (mapped == MAP_FAILED) return "cannot read the PNG file";
  struct Unmap {
    void* p;
    size_t n;
    ~Unmap() { ::munmap(p, n); }
  } unmap{mapped, file_size};
  const uint8_t* file = static_cast<const uint8_t*>(mapped);

  // The IDAT chunks: the first and those right after it.
  struct Span {
    size_t at, len, to;  // chunk offset, data length, offset in the stream
  };
  std::vector<Span> idat;
  size_t at = 8, total = 0;
  bool seen = false;
  for (;;) {
    if (file_size - at < 8) return Damaged(seen ? "IDAT: truncated chunk" : "missing IDAT");
    const uint32_t len = Be32(file + at);
    const bool is_idat = std::memcmp(file + at + 4, "IDAT", 4) == 0;
    if (len > 0x7FFFFFFFu) return Damaged("PNG unsigned integer out of range");
    if (seen && !is_idat) break;
    if (file_size - at - 8 < uint64_t{len} + 4) return Damaged(is_idat ? "IDAT: truncated chunk" : "truncated chunk");
    if (is_idat) {
      seen = true;
      idat.push_back({at, len, total});
      total += len;
    }
    at += 12 + size_t{len};
  }
  // The CRCs checked and the data gathered into one stream, a share of the
  // chunks on each thread.
  ByteBuffer z(total);
  const size_t groups = std::min<size_t>(idat.size(), static_cast<size_t>(std::max(1, threads)));
  std::vector<char> bad(groups, 0);
  std::vector<WorkPool::Ticket> checks;
  for (size_t g = 0; g < groups; ++g)
    checks.push_back(pool_->Submit([&, g] {
      for (size_t i = g * idat.size() / groups; i < (g + 1) * idat.size() / groups; ++i) {
        const uint8_t* c = file + idat[i].at;
        const uint32_t crc = Crc32(0, c + 4, 4 + idat[i].len);
        if (crc != Be32(c + 8 + idat[i].len)) bad[g] = 1;
        if (idat[i].len > 0) std::memcpy(z.data() + idat[i].to, c + 8, idat[i].len);
      }
    }));
  for (const WorkPool::Ticket& t : checks) pool_->Wait(t);
  if (std::find(bad.begin(), bad.end(), 1) != bad.end()) return Damaged("IDAT: CRC error");
  const uint64_t expected = uint64_t{height} * (row_bytes_ + 1);
  size_t piece = options.piece_bytes;
  if (piece == 0 && threads >= 2 && expected / std::max<uint64_t>(total, 1) < kSequentialRatio) {
    // About 2 MB of rows a piece at the file's mean compression: pieces
    // that compress far better than the mean still fit the room a piece
    // has (kPieceSymbols).
    const uint64_t share = uint64_t{total} * (uint64_t{2} << 20) / std::max<uint64_t>(expected, 1);
    piece = static_cast<size_t>(std::clamp<uint64_t>(share, 4096, uint64_t{4} << 20));
  }
  decoder_ = std::make_unique<StreamDecoder>(std::move(z), expected, *pool_, piece, pool_->workers() + 2);
  staging_.assign(row_bytes_ + 1, 0);
  prev_.assign(row_bytes_, 0);
  cur_.assign(row_bytes_, 0);
  return {};
}

std::string FastPng::NextRow(const uint8_t*& row) {
  const size_t need = row_bytes_ + 1;
  if (run_left_ >= need) {
    row = run_;
    run_ += need;
    run_left_ -= need;
    return {};
  }
  size_t have = 0;
  for (;;) {
    const size_t take = std::min(run_left_, need - have);
    if (take > 0) std::memcpy(staging_.data() + have, run_, take);
    have += take;
    run_ += take;
    run_left_ -= take;
    if (have == need) break;
    if (std::string err = decoder_->Next(run_, run_left_); !err.empty()) return Damaged(err);
    if (run_left_ == 0) return Damaged("Not enough image data");
  }
  row = staging_.data();
  return {};
}

std::string FastPng::ReadRows(int rows, uint8_t* out, size_t out_row) {
  if (!failure_.empty()) return failure_;
  const size_t bpp = static_cast<size_t>(channels_ * sample_bytes_);
  const size_t sb = static_cast<size_t>(sample_bytes_);
  for (int r = 0; r < rows; ++r) {
    const uint8_t* f = nullptr;
    if (std::string err = NextRow(f); !err.empty()) return failure_ = err;
    if (f[0] > 4) return failure_ = Damaged("bad adaptive filter value");
    uint8_t* dst = out + out_row * static_cast<size_t>(r);
    if (channels_ == 3) {
      const uint8_t* prev = r > 0 ? dst - out_row : prev_.data();
      // The next row of the same kind under this one, or under one Up row
      // after it, at hand in the bytes decoded (this one's stay where they
      // are): the two are undone together. `taken` counts the rows after
      // this one that go with it (0: none).
      const size_t need = row_bytes_ + 1;
      size_t taken = 0;
      if (Chained(f[0])) {
        if (r + 1 < rows && run_left_ >= need && Chained(run_[0])) taken = 1;
        else if (r + 2 < rows && run_left_ >= 2 * need && run_[0] == 2 && run_[need] == f[0]) taken = 2;
      }
      if (taken > 0) {
        const uint8_t* g = run_ + (taken - 1) * need;
        const bool gap = taken == 2;
        UnfilterPair(f[0], f + 1, g[0], g + 1, prev, dst, dst + taken * out_row, row_bytes_, bpp,
                     gap ? run_ + 1 : nullptr, gap ? dst + out_row : nullptr);
        run_ += taken * need;
        run_left_ -= taken * need;
        r += static_cast<int>(taken);
        next_ += static_cast<uint32_t>(taken);
        dst += taken * out_row;
      } else {
        UnfilterRow(f[0], f + 1, prev, dst, row_bytes_, bpp);
      }
      if (r == rows - 1) std::memcpy(prev_.data(), dst, row_bytes_);
    } else {
      UnfilterRow(f[0], f + 1, prev_.data(), cur_.data(), row_bytes_, bpp);
      // Grey becomes RGB, alpha is dropped, as libpng is asked to do.
      const uint8_t* c = cur_.data();
      for (size_t x = 0; x < width_; ++x) {
        const uint8_t* px = c + x * bpp;
        uint8_t* o = dst + x * 3 * sb;
        if (channels_ <= 2) {
          for (size_t k = 0; k < 3; ++k) std::memcpy(o + k * sb, px, sb);
        } else {
          std::memcpy(o, px, 3 * sb);
        }
      }
      std::swap(prev_, cur_);
    }
    ++next_;
  }
  if (next_ == height_ && rows > 0) {
    // The stream's end and its check value, unless more data follows the
    // image (libpng only warns about that).
    if (run_left_ == 0) {
      const uint8_t* p = nullptr;
      size_t n = 0;
      if (std::string err = decoder_->Next(p, n); !err.empty()) return failure_ = Damaged(err);
    }
  }
  return {};
}

}  // namespace zrpng
