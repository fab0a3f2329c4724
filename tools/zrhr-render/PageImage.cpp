/*
 * Loads page images from PNG or binary PNM, either whole or a few rows at a time, and writes 8-bit
 * PNG files. The whole-page loader and the row reader both tell the format from the first bytes
 * and report trouble as a message, where an empty string means success. The row reader must be
 * opened first; it then serves rows in order from a decoder, from the file, from a page held
 * whole, or from a mapping of the file, with next_ counting the rows handed out. Mapped pages
 * share a small global slot table with a SIGBUS handler, so a file that shrinks under the reader
 * becomes an error to ask for after the rows are used.
 */
#include "tools/zrhr-render/PageImage.h"

#include <png.h>

#include "tools/zrhr-render/PngFast.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace {
constexpr int kMaxSide = 1 << 16;
// The whole page is held in memory as 8- or 16-bit RGB.
constexpr uint64_t kMaxPageBytes = uint64_t{1} << 30;

// Empty when the host takes a page of that size, else the line that says
// the limit.
// `bytes_per_sample` 0: the page is read by rows and only its sides count.
std::string SizeRefusal(uint64_t w, uint64_t h, int bytes_per_sample) {
  // With both sides at 65536 and 2-byte samples this is about 2^34.6, well inside 64 bits. Larger
  // sides may wrap the product, but the side tests below refuse them whatever it comes to. An
  // 8-bit page of 20000 x 15000 takes 900,000,000 bytes and passes; at 16 bits it takes twice that
  // and is refused.
  const uint64_t bytes = w * h * 3 * static_cast<uint64_t>(bytes_per_sample);
  if (w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && bytes <= kMaxPageBytes) return {};
  std::string limit = "the page is " + std::to_string(w) + " x " + std::to_string(h) + " pixels; this tool takes 1 to " +
                      std::to_string(kMaxSide) + " pixels a side";
  if (bytes_per_sample > 0) limit += " and at most " + std::to_string(kMaxPageBytes >> 20) + " MB of RGB samples held whole";
  return limit;
}

// Reads one decimal header field and leaves pos on the first byte after its digits, so the caller
// can deal with the separator itself. Fails at the end of the data or on a non-digit, which also
// turns away minus signs.
bool ReadToken(const uint8_t* b, size_t n, size_t& pos, long& value) {
  // Skip blanks and comments between header fields.
  while (pos < n) {
    // Stops on the newline, which the blank branch then consumes.
    if (b[pos] == '#') {
      while (pos < n && b[pos] != '\n') ++pos;
    } else if (b[pos] == ' ' || b[pos] == '\t' || b[pos] == '\r' || b[pos] == '\n') {
      ++pos;
    } else {
      break;
    }
  }
  if (pos >= n || b[pos] < '0' || b[pos] > '9') return false;
  value = 0;
  while (pos < n && b[pos] >= '0' && b[pos] <= '9') {
    value = value * 10 + (b[pos] - '0');
    // Tested after each digit, so value stays far from overflowing long however many digits
    // follow: 1000000 passes, 1000001 fails.
    if (value > 1000000) return false;
    ++pos;
  }
  return true;
}

// libpng's complaint, kept for the one line the host prints (libpng would
// print it on stderr itself).
struct PngComplaint {
  char text[160] = {};
};
// libpng requires that an error handler does not return. This one keeps the message, cut to 159
// characters, and jumps to the setjmp most recently set on this png, so each function that calls
// libpng needs its own live setjmp.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* c = static_cast<PngComplaint*>(png_get_error_ptr(png));
  std::snprintf(c->text, sizeof c->text, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}
// Everything becomes RGB of 8 or 16 bits; alpha is dropped.
void ReadAsRgb(png_structp png, png_infop info, int type, int depth) {
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Samples of 1, 2 or 4 bits are widened to a full byte; a 1-bit grey of 1 becomes 255.
  if (depth < 8) png_set_expand(png);
  if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  png_read_update_info(png, info);
}
std::string PngFailure(const PngComplaint& c) {
  return std::string("damaged PNG file") + (c.text[0] != '\0' ? std::string(" (") + c.text + ")" : "");
}

// Decodes the whole page into out and expects f at the very start of the file, signature included.
// The caller keeps ownership of f and closes it on success and failure alike.
std::string LoadPng(FILE* f, PageImage& out) {
  PngComplaint complaint;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &complaint, PngError, PngWarning);
  if (png == nullptr) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return "out of memory";
  }
  // Declared ahead of setjmp so that a jump back from libpng does not skip its destructor.
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngFailure(complaint);
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info);
  png_uint_32 h = png_get_image_height(png, info);
  int depth = png_get_bit_depth(png, info);
  int type = png_get_color_type(png, info);
  // Checked before out.data is allocated, so a header claiming a huge page costs no memory.
  if (std::string refused = SizeRefusal(w, h, depth == 16 ? 2 : 1); !refused.empty()) {
    png_destroy_read_struct(&png, &info, nullptr);
    return refused;
  }
  ReadAsRgb(png, info, type, depth);
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.channels = 3;
  out.bits = png_get_bit_depth(png, info) == 16 ? 16 : 8;
  // libpng writes this many bytes through each row pointer. A layout that did not come out as
  // plain RGB would run over the rows laid out below.
  if (png_get_rowbytes(png, info) != out.RowBytes()) {
    png_destroy_read_struct(&png, &info, nullptr);
    return "unsupported PNG layout";
  }
  out.data.assign(out.RowBytes() * out.height, 0);
  rows.resize(out.height);
  // png_read_image may go over the page several times when it is interlaced, so it needs pointers
  // to all rows at once.
  for (int y = 0; y < out.height; ++y) rows[y] = out.data.data() + out.RowBytes() * y;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return {};
}
}  // namespace

// Parses a PNM already in memory. Grey stays one channel here, unlike in PageReader, which hands
// out three. Bytes after the last row are ignored.
std::string ParsePnm(const uint8_t* b, size_t n, PageImage& out) {
  if (n < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return "not a binary PNM file";
  size_t pos = 2;
  long w = 0, h = 0, maxval = 0;
  if (!ReadToken(b, n, pos, w) || !ReadToken(b, n, pos, h) || !ReadToken(b, n, pos, maxval))
    return "damaged PNM header";
  if (pos >= n) return "damaged PNM header";
  // Exactly one byte is skipped, since the next may be a sample that looks like a blank. For
  // "P6\n2 1\n255\n" pos goes from 10 to 11, and the 2 x 1 page then needs 6 bytes from there.
  ++pos;  // the single blank after the maximum value
  if (maxval < 1 || maxval > 65535) return "bad PNM maximum value";
  if (std::string refused = SizeRefusal(static_cast<uint64_t>(w), static_cast<uint64_t>(h), maxval > 255 ? 2 : 1);
      !refused.empty())
    return refused;
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.channels = b[1] == '6' ? 3 : 1;
  out.bits = maxval > 255 ? 16 : 8;
  // The size check above has bounded this product, and comparing against n - pos rather than
  // adding to pos avoids any wrap.
  size_t need = out.RowBytes() * static_cast<size_t>(out.height);
  if (n - pos < need) return "PNM file is truncated";
  out.data.assign(b + pos, b + pos + need);
  return {};
}

std::string LoadPageImage(const std::string& path, PageImage& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "cannot open " + path;
  unsigned char sig[8] = {};
  size_t got = std::fread(sig, 1, sizeof sig, f);
  if (got == 8 && png_sig_cmp(sig, 0, 8) == 0) {
    // LoadPng lets libpng check the signature itself, so the eight bytes read here have to be
    // given back.
    std::rewind(f);
    std::string err = LoadPng(f, out);
    std::fclose(f);
    return err;
  }
  std::fclose(f);
  // Any file without the PNG signature comes here, including one shorter than eight bytes;
  // ParsePnm decides whether it is a page at all.
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParsePnm(bytes.data(), bytes.size(), out);
}

std::string SavePng(const std::string& path, int width, int height, int channels, const uint8_t* rows,
                    int filters) {
  if (rows == nullptr) return "nothing to write";
  // Negative sizes are clamped to 0 so that they do not turn into huge unsigned values; the
  // overload called below then refuses them before the row copier ever runs.
  const size_t stride = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(channels, 0));
  return SavePng(
      path, width, height, channels,
      [rows, stride](int y, uint8_t* row) { std::memcpy(row, rows + stride * static_cast<size_t>(y), stride); },
      filters);
}

// Writes 8-bit grey or RGB, asking fill for one row at a time in order from the top, so only a
// single row is held. The same buffer is reused, so fill must set every byte or the previous row
// shows through.
std::string SavePng(const std::string& path, int width, int height, int channels,
                    const std::function<void(int y, uint8_t* row)>& fill, int filters) {
  // Refused before the file is opened, so bad arguments do not truncate an existing file.
  if (width < 1 || height < 1 || (channels != 1 && channels != 3) || !fill) return "nothing to write";
  std::vector<uint8_t> row(static_cast<size_t>(width) * static_cast<size_t>(channels));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "cannot create " + path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return "out of memory";
  }
  // No error handler was given, so libpng prints its own message and then jumps here. The row
  // buffer is built earlier for the same reason as rows in LoadPng.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return "cannot write " + path;
  }
  png_init_io(png, f);
  // 0 leaves libpng's own choice of filters in place.
  if (filters != 0) png_set_filter(png, 0, filters);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    fill(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after libpng
  // has finished without complaint.
  return std::fclose(f) == 0 ? std::string() : "cannot write " + path;
}

namespace {

// Files read in place: rows past the end of a file cut short while it is
// mapped raise SIGBUS where they are read, on whichever thread reads them
// (the plug-in's). The handler puts zero pages over the rest of such a
// mapping and marks it, so that the page fails with a message instead of
// the process being killed; a SIGBUS anywhere else goes on as it would
// have without the handler.
struct Mapping {
  // The address range [lo, hi); lo == 0 marks a free slot. These are atomics because the signal
  // handler reads them and cannot wait for the mutex.
  std::atomic<uintptr_t> lo{0}, hi{0};
  // Set by the handler once zero pages stand in for part of the file, and cleared when the slot is
  // next taken.
  std::atomic<int> cut{0};
};
constexpr int kMappings = 4;
Mapping g_mappings[kMappings];
std::mutex g_mappings_lock;  // taking and giving back slots
// What handled SIGBUS before; faults outside the mappings are passed on to it.
struct sigaction g_previous_bus;
uintptr_t g_page_size = 4096;

// Runs on the thread that touched the missing page. After the range is remapped, returning repeats
// the faulting read, which now finds zeros.
void OnBus(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Mapping& m : g_mappings) {
    const uintptr_t lo = m.lo.load(std::memory_order_acquire), hi = m.hi.load(std::memory_order_acquire);
    if (lo == 0 || at < lo || at >= hi) continue;
    // Rounds down to the page start, as MAP_FIXED needs an aligned address: with 4096-byte pages
    // 0x12345678 becomes 0x12345000. Pages before it keep the file's contents, and everything from
    // there to hi is replaced in one go, so later rows do not fault again.
    const uintptr_t page = at & ~(g_page_size - 1);
    if (::mmap(reinterpret_cast<void*>(page), hi - page, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
      break;
    m.cut.store(1, std::memory_order_release);
    return;
  }
  if ((g_previous_bus.sa_flags & SA_SIGINFO) != 0 && g_previous_bus.sa_sigaction != nullptr) {
    g_previous_bus.sa_sigaction(sig, info, context);
  } else if ((g_previous_bus.sa_flags & SA_SIGINFO) == 0 && g_previous_bus.sa_handler != SIG_DFL &&
             g_previous_bus.sa_handler != SIG_IGN) {
    g_previous_bus.sa_handler(sig);
  } else {
    // The faulting access runs again on return and ends the process.
    struct sigaction fallback {};
    // Both a default and an ignored previous action end up here.
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallback, nullptr);
  }
}

// A slot for [lo, hi), the handler installed on first need; null when none
// is free or the handler cannot be installed (the file is read then).
Mapping* TakeMapping(uintptr_t lo, uintptr_t hi) {
  // Runs once for the process, and a failure is remembered, so later calls return null as well.
  // The page size is stored before the handler that uses it is installed.
  static const bool installed = [] {
    g_page_size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &g_previous_bus) == 0;
  }();
  if (!installed) return nullptr;
  std::lock_guard<std::mutex> lock(g_mappings_lock);
  for (Mapping& m : g_mappings)
    if (m.lo.load(std::memory_order_relaxed) == 0) {
      m.cut.store(0, std::memory_order_relaxed);
      // hi goes in before lo, because a non-zero lo is what makes the slot visible to the handler;
      // seeing it guarantees that hi is there too.
      m.hi.store(hi, std::memory_order_release);
      m.lo.store(lo, std::memory_order_release);
      return &m;
    }
  return nullptr;
}

// Clears lo first, so the handler stops matching the slot before hi changes. The lock keeps
// TakeMapping from handing the slot out halfway through.
void GiveBack(Mapping* m) {
  std::lock_guard<std::mutex> lock(g_mappings_lock);
  m->lo.store(0, std::memory_order_release);
  m->hi.store(0, std::memory_order_release);
}

}  // namespace

// Owns one mapping of the file and its slot. CanView also relies on the destructor to undo a
// mapping that got no slot.
struct PageReader::View {
  uint8_t* base = nullptr;
  size_t size = 0;
  Mapping* slot = nullptr;
  ~View() {
    // Out of the handler's sight before the pages go.
    if (slot != nullptr) GiveBack(slot);
    if (base != nullptr) ::munmap(base, size);
  }
};

// The libpng handles are released by PageReader::Close, not by a destructor here. The complaint
// must live as long as png, which holds a pointer to it.
struct PageReader::Png {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngComplaint complaint;
  std::unique_ptr<zrpng::FastPng> fast;  // our own road, when it takes the page
};

PageReader::PageReader() = default;
PageReader::PageReader(const PageReadOptions& options) : options_(options) {}
PageReader::~PageReader() { Close(); }

// Returns the reader to its unopened state and may be called repeatedly. The decoders go before
// file_, which they read from. width_, height_ and bits_ are left alone, and Open counts on that
// for interlaced pages.
void PageReader::Close() {
  if (png_ != nullptr) {
    png_destroy_read_struct(&png_->png, png_->info != nullptr ? &png_->info : nullptr, nullptr);
    delete png_;
    png_ = nullptr;
  }
  delete view_;
  view_ = nullptr;
  view_tried_ = false;
  pnm_rows_at_ = 0;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  whole_ = PageImage();
  is_whole_ = false;
  next_ = 0;
  pnm_channels_ = 0;
}

// Reads the header and readies the first row. After an error, whatever was acquired stays until
// the next Close, Open or destruction, so the early returns need no cleanup.
std::string PageReader::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return "cannot open " + path;
  unsigned char sig[8] = {};
  const size_t got = std::fread(sig, 1, sizeof sig, file_);
  if (got == 8 && png_sig_cmp(sig, 0, 8) == 0) {
    png_ = new Png;
    png_->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &png_->complaint, PngError, PngWarning);
    if (png_->png != nullptr) png_->info = png_create_info_struct(png_->png);
    if (png_->info == nullptr) return "out of memory";
    png_structp png = png_->png;
    png_infop info = png_->info;
    // Covers the libpng calls in the rest of this function; ReadRows sets its own, since this
    // frame is gone by then.
    if (setjmp(png_jmpbuf(png))) return PngFailure(png_->complaint);
    png_init_io(png, file_);
    // The signature has already been read from file_, so libpng is told to start after it.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // An interlaced page is held whole, so it meets the whole-page limit.
    const uint64_t held = interlaced ? uint64_t{w} * h * 3 * (depth == 16 ? 2u : 1u) : 0;
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || held > kMaxPageBytes)
      return SizeRefusal(w, h, interlaced ? (depth == 16 ? 2 : 1) : 0);
    if (zrpng::FastPng::Takes(depth, type, interlaced)) {
      // The compressed rows are held whole (they are small beside the
      // samples); libpng has checked the chunks before the first IDAT.
      width_ = static_cast<int>(w);
      height_ = static_cast<int>(h);
      bits_ = depth;
      if (options_.header_only) return {};
      zrpng::ReadOptions road;
      road.threads = options_.threads;
      road.piece_bytes = options_.piece_bytes;
      png_->fast = std::make_unique<zrpng::FastPng>();
      return png_->fast->Open(fileno(file_), w, h, depth, type, road);
    }
    ReadAsRgb(png, info, type, depth);
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    bits_ = png_get_bit_depth(png, info) == 16 ? 16 : 8;
    if (png_get_rowbytes(png, info) != RowBytes()) return "unsupported PNG layout";
    if (!interlaced || options_.header_only) return {};
    // LoadPageImage opens the path afresh, so this handle and decoder go first. is_whole_ is set
    // afterwards because Close clears it.
    Close();
    is_whole_ = true;
    return LoadPageImage(path, whole_);
  }
  // PNM: the header from the file's first bytes, then the rows where it ends.
  std::vector<uint8_t> head(4096);
  std::rewind(file_);
  head.resize(std::fread(head.data(), 1, head.size(), file_));
  if (head.size() < 2 || head[0] != 'P' || (head[1] != '5' && head[1] != '6')) return "not a binary PNM file";
  size_t pos = 2;
  long w = 0, h = 0, maxval = 0;
  if (!ReadToken(head.data(), head.size(), pos, w) || !ReadToken(head.data(), head.size(), pos, h) ||
      !ReadToken(head.data(), head.size(), pos, maxval) || pos >= head.size())
    return "damaged PNM header";
  ++pos;  // the single blank after the maximum value
  if (maxval < 1 || maxval > 65535) return "bad PNM maximum value";
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide)
    return SizeRefusal(static_cast<uint64_t>(w), static_cast<uint64_t>(h), 0);
  width_ = static_cast<int>(w);
  height_ = static_cast<int>(h);
  bits_ = maxval > 255 ? 16 : 8;
  pnm_channels_ = head[1] == '6' ? 3 : 1;
  const uint64_t need = uint64_t{static_cast<uint64_t>(w)} * static_cast<uint64_t>(h) *
                        static_cast<uint64_t>(pnm_channels_) * static_cast<uint64_t>(bits_ / 8);
  // The size is checked up front so that a short file fails here, not midway through the rows, and
  // so that CanView can map every row.
  if (std::fseek(file_, 0, SEEK_END) != 0) return "cannot read " + path;
  const long size = std::ftell(file_);
  if (size < 0 || static_cast<uint64_t>(size) < pos || static_cast<uint64_t>(size) - pos < need)
    return "PNM file is truncated";
  // ReadPnmRows reads on from the current position, so the file must be left at the first sample.
  if (std::fseek(file_, static_cast<long>(pos), SEEK_SET) != 0) return "cannot read " + path;
  pnm_rows_at_ = pos;
  return {};
}

// Only 8-bit RGB PNM qualifies, because its bytes in the file are already in the form ReadRows
// would give. It has to be asked before any row is read, and a failed attempt is not repeated
// until the next Open; the caller can still use ReadRows.
bool PageReader::CanView() {
  if (view_ != nullptr) return true;
  if (view_tried_ || options_.header_only || pnm_channels_ != 3 || bits_ != 8 || next_ != 0 || file_ == nullptr)
    return false;
  view_tried_ = true;
  // Open has made sure the file holds every row.
  const size_t size = pnm_rows_at_ + RowBytes() * static_cast<size_t>(height_);
  // Mapped from offset 0, since mmap wants a page-aligned offset and the rows start wherever the
  // header ends. MAP_PRIVATE lets the caller write to the rows without changing the file.
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fileno(file_), 0);
  if (base == MAP_FAILED) return false;
  auto view = std::make_unique<View>();
  view->base = static_cast<uint8_t*>(base);
  view->size = size;
  view->slot = TakeMapping(reinterpret_cast<uintptr_t>(base), reinterpret_cast<uintptr_t>(base) + size);
  if (view->slot == nullptr) return false;  // unmapped with the view
  view_ = view.release();
  return true;
}

// Hands out a pointer into the mapping, valid until Close, and copies nothing. It moves next_ but
// not the position of file_, so a page started this way should be finished this way.
uint8_t* PageReader::ViewRows(int rows) {
  if (!CanView() || rows < 0 || rows > height_ - next_) return nullptr;
  uint8_t* at = view_->base + pnm_rows_at_ + RowBytes() * static_cast<size_t>(next_);
  next_ += rows;
  return at;
}

// Worth asking after the rows have been used, not when ViewRows returns, since a cut shows only
// when the missing pages are touched. Once set, it stays for the life of the view.
std::string PageReader::ViewError() const {
  if (view_ == nullptr || view_->slot->cut.load(std::memory_order_acquire) == 0) return {};
  return "the file was cut short while it was read";
}

std::string PageReader::ReadPnmRows(int rows, uint8_t* out) {
  const size_t bps = static_cast<size_t>(bits_ / 8);
  const size_t in_row = static_cast<size_t>(width_) * static_cast<size_t>(pnm_channels_) * bps;
  if (pnm_channels_ == 3) {
    if (std::fread(out, 1, in_row * static_cast<size_t>(rows), file_) != in_row * static_cast<size_t>(rows))
      return "PNM file is truncated";
    return {};
  }
  // Grey: each sample three times.
  std::vector<uint8_t> grey(in_row);
  for (int r = 0; r < rows; ++r) {
    if (std::fread(grey.data(), 1, in_row, file_) != in_row) return "PNM file is truncated";
    uint8_t* row = out + RowBytes() * static_cast<size_t>(r);
    // Grey samples 10, 20 become 10 10 10 20 20 20. Copying bps bytes at a time keeps both bytes
    // of a 16-bit sample together and in file order.
    for (size_t px = 0; px < static_cast<size_t>(width_); ++px)
      for (size_t c = 0; c < 3; ++c) std::memcpy(row + (px * 3 + c) * bps, grey.data() + px * bps, bps);
  }
  return {};
}

// Fills out with the next rows as RGB, RowBytes apart. next_ advances only when the whole request
// succeeds.
std::string PageReader::ReadRows(int rows, uint8_t* out) {
  if (options_.header_only) return "the page was opened for its header only";
  // Written as height_ - next_ so that a huge rows value cannot overflow, as next_ + rows could.
  if (rows < 0 || rows > height_ - next_ || out == nullptr) return "rows past the page's end";
  if (is_whole_) {
    std::memcpy(out, whole_.data.data() + RowBytes() * static_cast<size_t>(next_), RowBytes() * static_cast<size_t>(rows));
    next_ += rows;
    return {};
  }
  if (pnm_channels_ != 0) {
    std::string err = ReadPnmRows(rows, out);
    if (err.empty()) next_ += rows;
    return err;
  }
  if (png_ == nullptr) return "no page open";
  if (png_->fast) {
    std::string err = png_->fast->ReadRows(rows, out, RowBytes());
    if (err.empty()) next_ += rows;
    // The last rows read and the stream's end checked: the decoder's memory
    // and threads go now, on the thread that reads, rather than when the
    // page is closed.
    if (err.empty() && next_ == height_) png_->fast.reset();
    return err;
  }
  // Pages that FastPng does not take are decoded here. A call for 0 rows after fast was released
  // also arrives here, and the loop then does nothing.
  png_structp png = png_->png;
  if (setjmp(png_jmpbuf(png))) return PngFailure(png_->complaint);
  for (int r = 0; r < rows; ++r) png_read_row(png, out + RowBytes() * static_cast<size_t>(r), nullptr);
  next_ += rows;
  return {};
}
