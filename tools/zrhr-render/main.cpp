// zrhr-render: a small rendering host. It loads a rendering plug-in by path
// and renders one page image through the plug-in's C interface band by band,
// once per spool type asked for:
//   3  halftone planes, written as one PNG per ink;
//   2  ink amounts, summed per ink into a short table;
//   0/1 the printer command stream, written to a file and decoded by the
//      command decoder as it is sent (the file read back must hold exactly
//      the bytes decoded, else it is decoded itself), whose dots are
//      compared with the planes of type 3;
//   5  level-3 page data, read back and compared with the page's pixels;
//   6/7 DTF and UV print files, read back and compared with the planes.
// Every file is written under a temporary name and renamed when the whole
// run has succeeded; a failed run removes them, so no file that looks like
// a finished page is left behind.
// A stacked print mode prints each page as several layers, but only layer
// 0's planes reach the host through spool type 3: the stream is split into
// its layers, layer 0 is compared exactly and the others are reported as not
// compared.
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "halftone/api/ZR_SharedRecords.h"
#include "render/api/ZRHR_API.h"
#include "testkit/microweave/CommandDecoder.h"
#include "testkit/microweave/LayerSplit.h"
#include "testkit/printfile/PrintFileReaders.h"
#include "testkit/rastel3/Rastel3Reader.h"
#include "tools/zrhr-render/PageImage.h"
#include "tools/zrhr-render/StreamCheck.h"

namespace {

using zr::host::ColourGrid;
using zr::host::ColourGrids;
using zr::host::GridImages;
using zr::host::StreamCheck;

// Runs f(0) .. f(tasks - 1) on up to `threads` threads, the caller one of
// them; each task on one thread, in no set order. The first exception a
// task throws (memory running out) is thrown again here once all are done.
template <typename F>
void Spread(int tasks, int threads, F&& f) {
  std::atomic<int> next{0};
  std::mutex mutex;
  std::exception_ptr failed;
  const auto work = [&] {
    for (int t; (t = next.fetch_add(1)) < tasks;) {
      try {
        f(t);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failed) failed = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  for (int k = 1; k < std::min(threads, tasks); ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads there are do it all
    }
  }
  work();
  for (auto& h : helpers) h.join();
  if (failed) std::rethrow_exception(failed);
}

// Threads for the host's own passes over a page after it is rendered.
int HostThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

// Fillers of the stream check's grids besides its decoding thread: the
// plug-in's workers have the other processors while the page renders.
int CheckFillers() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 5, 1u, 3u)); }

struct Api {
  decltype(&ZRHR_CreateInstance2) CreateInstance2;
  decltype(&ZRHR_DeleteInstance) DeleteInstance;
  decltype(&ZRHR_StartJob) StartJob;
  decltype(&ZRHR_EndJob) EndJob;
  decltype(&ZRHR_StartPage) StartPage;
  decltype(&ZRHR_EndPage) EndPage;
  decltype(&ZRHR_BandOut2) BandOut2;
  decltype(&ZRHR_GetErrDetails) GetErrDetails;
  decltype(&ZRHR_EnumPmIndex) EnumPmIndex;
  decltype(&ZRHR_EnumPmInfoID) EnumPmInfoID;
  decltype(&ZRHR_GetPmInfoValue) GetPmInfoValue;
  decltype(&ZRHR_GetValue) GetValue;
  decltype(&ZRHR_SetValue) SetValue;
  decltype(&ZRHR_PrvGetValue) PrvGetValue;
};

template <typename F>
bool Bind(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  if (fn == nullptr) std::fprintf(stderr, "zrhr-render: the plug-in lacks %s\n", name);
  return fn != nullptr;
}


int ListPrintModes(const Api& api, void* handle);

constexpr ZRHR_PARAM_ID kPrintModePublicId = 1002;
// The print mode's layer count (absent or below 2: one layer).
constexpr PARAM_ID kStackedLayersId = 1610;
// The ink order of the ink library's amounts: 1311 when it has values, else
// the print mode's ink set 786.
constexpr PARAM_ID kInkAmountOrderId = 1311;
constexpr PARAM_ID kInkSetAllId = 786;
// Halftone workers the instance file may ask for.
constexpr int kThreadsMax = 16;


std::vector<int32_t> ParseList(const char* text) {
  std::vector<int32_t> v;
  const char* p = text;
  while (*p != '\0') {
    char* end = nullptr;
    long x = std::strtol(p, &end, 10);
    if (end == p) break;
    v.push_back(static_cast<int32_t>(x));
    p = (*end == ',') ? end + 1 : end;
  }
  return v;
}

struct Options {
  std::string plugin = ZR_DEFAULT_PLUGIN;
  std::string ini = ZR_SAMPLE_DIR "/sample.ini";
  std::string image = ZR_SAMPLE_DIR "/page.png";
  std::string out_dir = "zrhr-out";
  std::string out;  // the one output file; default by spool type in OUT_DIR
  std::vector<int32_t> spool_types = {3, 0};
  int band_lines = 64, paper_id = 0, reproduction = 0, resolution = 720;
  int threads = 0;  // 0: the instance file's HT_ThreadNum
  int print_mode = -1;  // -1: the instance's default print mode
  bool quiet = false, print_modes = false;
  std::vector<int32_t> inks = {ZRHR_CH_ALL_INKS};
};

void Help() {
  std::printf(
      "usage: zrhr-render [OPTIONS]\n"
      "Renders a page through a rendering plug-in; with no options, the sample page\n"
      "through the sample printer model written by the build.\n\n"
      "  --plugin FILE        rendering plug-in (default %s)\n"
      "  --ini FILE           instance file (default the sample model's)\n"
      "  --image FILE         page image, PNG or PNM (default the sample page)\n"
      "  --out-dir DIR        folder for the planes and the output files (default zrhr-out)\n"
      "  --out FILE           output file of the one command or print-file spool type\n"
      "                       asked for (default OUT_DIR/page.prn for spool type 0,\n"
      "                       OUT_DIR/page-T.prn for spool type T)\n"
      "  --spool-types LIST   spool types to run, in order (default 3,0):\n"
      "                       3 planes as PNG per ink, 2 ink amounts table,\n"
      "                       0/1 command stream decoded and compared with the planes,\n"
      "                       5 level-3 page data compared with the page's pixels,\n"
      "                       6/7 DTF and UV print files compared with the planes\n"
      "                       (3,2,0,1,5,6,7 renders every output type)\n"
      "  --threads N          halftone workers, 1 to 16 (HT_ThreadNum of the instance file)\n"
      "  --band-lines N       lines per band (default 64; at most the page's height)\n"
      "  --resolution DPI     page image resolution (default 720)\n"
      "  --inks CODE,...      output inks (default every ink of the print mode)\n"
      "  --print-mode N       print mode to render in (public value 1002; default the\n"
      "                       instance's own; the sample model: 1 at 1 bit, 4 at 2 bits,\n"
      "                       5 with white as a fifth ink, 6 as 1 through the simple\n"
      "                       transform)\n"
      "  --paper-id N, --reproduction N\n"
      "  --print-modes        list every print mode's public values first\n"
      "  --quiet              no progress lines\n"
      "  --help               this text\n"
      "A stacked print mode's stream is compared layer by layer as far as the plug-in\n"
      "hands the layers' planes over (layer 0's); the others are named as not compared.\n"
      "Each output is read back and compared, one verdict line each; the readers find\n"
      "the data by the stream's own structure (the level-3 settings commands, the DTF\n"
      "line records, the UV records that hold the planes), so a command resource's\n"
      "bytes around it do no harm.\n"
      "Files are written under temporary names and renamed once every output has\n"
      "rendered; a rendering failure leaves none of them behind, a verdict's finding\n"
      "keeps them all.\n"
      "Exit status: 0 done, 1 the rendering failed (one line says why), 2 wrong usage,\n"
      "3 rendered, but a verdict found a difference or could not read an output.\n",
      ZR_DEFAULT_PLUGIN);
}

[[noreturn]] void UsageError(const std::string& what) {
  std::fprintf(stderr, "zrhr-render: %s (see --help)\n", what.c_str());
  std::exit(2);
}

// The ink library loaded in this process, if any: the object that exports
// the ink interface's dot-count entry. The plug-in loads it by path when its
// instance names one; the older generation never does.
std::string LoadedInkLibrary() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
          static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
        return 0;
      },
      &names);
  for (const std::string& name : names) {
    void* lib = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (lib == nullptr) continue;
    const bool ink = dlsym(lib, "AnAddDotCount") != nullptr;
    dlclose(lib);
    if (ink) return name;
  }
  return {};
}

// One line: the call, the result and the plug-in's own text.
int Report(const Api& api, void* handle, const char* call, int result, const std::string& logged = {}) {
  int module = 0, detail = 0;
  char* message = nullptr;
  if (handle != nullptr) api.GetErrDetails(handle, &module, &detail, &message);
  std::string text = message != nullptr ? message : logged;
  for (char& c : text)
    if (c == '\n') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::fprintf(stderr, "zrhr-render: %s failed (0x%08X): %s\n", call,
               static_cast<unsigned>(result) | static_cast<unsigned>(module),
               text.empty() ? "no further detail from the plug-in" : text.c_str());
  return 1;
}

// What a failed creation means (no instance is left to ask for details).
std::string CreateFailure(int result) {
  switch (static_cast<unsigned>(result) & 0xFF000000u) {
    case 0x03000000u: return "the spool type or print mode is not supported";
    case 0x04000000u: return "an argument is missing";
    case 0x05000000u: return "the print-mode index refuses its values";
    case 0x06000000u: return "a file or library the instance file names cannot be opened";
    case 0x07000000u: return "a file or library the instance file names is not what it should be";
    // Reading a damaged resource ends here as well: a length it states that
    // cannot be allocated.
    case 0x09000000u: return "a resource the instance file names is damaged or too large (memory ran out reading it)";
    case 0x0A000000u: return "a value the instance file or print mode needs is missing";
    case 0x0C000000u: return "a resource the instance file names is damaged";
    default: return "the plug-in could not be set up";
  }
}

// An output file: the first failed write or close is kept with the
// system's reason, and every write after it is refused.
class FileWriter {
 public:
  // The plug-in hands over its stream in tens of thousands of small pieces
  // a page, on its sending thread: a large buffer makes them a few writes.
  explicit FileWriter(FILE* file) : file_(file), buffer_(new(std::nothrow) char[kBuffer]) {
    if (buffer_ != nullptr) std::setvbuf(file_, buffer_.get(), _IOFBF, kBuffer);
  }
  ~FileWriter() { Close(); }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // False once a write has failed.
  bool Write(const void* p, size_t n) {
    if (!failed_ && std::fwrite(p, 1, n, file_) != n) Fail(errno);
    return !failed_;
  }
  // Closes the file; false when a write or the closing failed.
  bool Close() {
    if (file_ == nullptr) return !failed_;
    if (std::fclose(file_) != 0 && !failed_) Fail(errno);
    file_ = nullptr;
    return !failed_;
  }
  // What the first failure was, once Write or Close has returned false.
  std::string Error() const { return error_ != 0 ? std::strerror(error_) : "the data could not be written"; }

 private:
  void Fail(int error) {
    failed_ = true;
    error_ = error;
  }

  static constexpr size_t kBuffer = size_t{1} << 20;
  FILE* file_;
  std::unique_ptr<char[]> buffer_;  // outlives the file, which Close ends first
  bool failed_ = false;
  int error_ = 0;
};

// The host's side of one spool type.
struct Host {
  int type = 0;
  std::unique_ptr<FileWriter> out;
  std::string out_path;  // the output file's name, as the messages give it
  long long bytes = 0;
  bool failed = false;
  // Spool type 3: the page's planes per ink code, bits per pixel, width.
  std::map<int, std::vector<uint8_t>> planes;
  std::vector<int> ink_order;
  int bits = 0, width = 0, height = 0, line_bytes = 0;
  // Spool type 2: amount sums and pixel counts per ink code.
  std::map<int, std::pair<long long, long long>> amounts;
  // The estimate after the job (parameter 1301), when the print mode has it
  // counted: one amount per ink of the ink set.
  std::vector<int32_t> estimate;
  // The ink library the plug-in had loaded for it, empty when none was:
  // the amounts then come from the plug-in's own droplet sizes.
  std::string estimate_library;
  // The ink codes of the estimate's amounts, in their order.
  std::vector<int32_t> estimate_codes;
  // Layers of the page as the print mode has them (1 unless stacked).
  int layers = 1;
  // Spool types 0 and 1: decodes the stream as it comes (none: after the page).
  StreamCheck* check = nullptr;
  // The stream's bytes not yet handed to the check: they go in pieces of
  // kCheckPiece, as each hand-over takes the check's lock and may wake its
  // thread, and the plug-in sends tens of thousands of small pieces a page.
  static constexpr size_t kCheckPiece = 32 * 1024;
  std::vector<uint8_t> to_check;
  // Hands the bytes kept to the check (before its Finish).
  void FlushCheck() {
    if (check != nullptr && !to_check.empty()) check->Add(to_check);
    to_check.clear();
  }

  static int Bytes(void* ctx, signed char* data, int size) {
    auto* h = static_cast<Host*>(ctx);
    if (size < 0 || (size > 0 && data == nullptr)) return 0;
    if (size > 0 && !h->out->Write(data, static_cast<size_t>(size))) {
      h->failed = true;
      return 0;
    }
    if (h->check != nullptr) {
      h->to_check.insert(h->to_check.end(), data, data + size);
      if (h->to_check.size() >= kCheckPiece) h->FlushCheck();
    }
    h->bytes += size;
    return 1;
  }
  static int BytesPhase(void* ctx, signed char* data, int size, int) { return Bytes(ctx, data, size); }
  static int Planes(void* ctx, signed char** p, int ink_num, int* codes, ZRHR_RECT* rect, int bits, int bpl, int) {
    auto* h = static_cast<Host*>(ctx);
    if (p == nullptr || codes == nullptr || rect == nullptr || bits < 1 || bits > 8 || bpl < 1) return 0;
    const int lines = rect->bottom - rect->top;
    if (rect->top < 0 || lines < 0 || rect->bottom > h->height) return 0;
    h->bits = bits;
    h->width = rect->right;
    h->line_bytes = bpl;
    for (int i = 0; i < ink_num; ++i) {
      auto& plane = h->planes[codes[i]];
      if (plane.empty()) {
        plane.assign(static_cast<size_t>(bpl) * h->height, 0);
        h->ink_order.push_back(codes[i]);
      }
      if (plane.size() != static_cast<size_t>(bpl) * h->height || p[i] == nullptr) continue;
      std::memcpy(plane.data() + static_cast<size_t>(rect->top) * bpl, p[i], static_cast<size_t>(lines) * bpl);
    }
    h->bytes += static_cast<long long>(lines) * bpl * ink_num;
    return 1;
  }
  static int Amounts(void* ctx, signed char** p, int ink_num, int* codes, ZRHR_RECT* rect, int, int bpl, int) {
    auto* h = static_cast<Host*>(ctx);
    if (p == nullptr || codes == nullptr || rect == nullptr || bpl < 1) return 0;
    const int lines = rect->bottom - rect->top, w = std::min(rect->right - rect->left, bpl);
    for (int i = 0; i < ink_num; ++i) {
      auto& a = h->amounts[codes[i]];
      if (p[i] == nullptr) continue;
      for (int y = 0; y < lines; ++y)
        for (int x = 0; x < w; ++x) a.first += static_cast<uint8_t>(p[i][static_cast<size_t>(y) * bpl + x]);
      a.second += static_cast<long long>(lines) * w;
    }
    h->bytes += static_cast<long long>(lines) * w * ink_num;
    return 1;
  }
  int Pixel(const std::vector<uint8_t>& plane, int x, int y) const {
    const int per = 8 / bits;
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(line_bytes) + static_cast<size_t>(x / per);
    const uint8_t b = at < plane.size() ? plane[at] : 0;
    return (b >> (8 - bits * (x % per + 1))) & ((1 << bits) - 1);
  }
  // Row y of `plane` as a byte a pixel (`width` of them), each as Pixel
  // reads it, a packed byte at a time.
  void Unpack(const std::vector<uint8_t>& plane, int y, uint8_t* out) const {
    switch (8 / bits) {
      case 8: UnpackAs<8>(plane, y, out); break;
      case 4: UnpackAs<4>(plane, y, out); break;
      case 2: UnpackAs<2>(plane, y, out); break;
      default: UnpackAs<1>(plane, y, out); break;
    }
  }
  template <int Per>
  void UnpackAs(const std::vector<uint8_t>& plane, int y, uint8_t* out) const {
    // A plane byte's pixels as the stream check's table of packed dots
    // holds them: pixel k of the byte in byte k.
    const zr::host::DotTable& table = zr::host::DotTableFor(bits);
    const size_t base = static_cast<size_t>(y) * static_cast<size_t>(line_bytes);
    // The bytes all of whose pixels are in the row and in the plane.
    const size_t whole = std::min(static_cast<size_t>(width) / Per, plane.size() > base ? plane.size() - base : 0);
    for (size_t b = 0; b < whole; ++b) std::memcpy(out + b * Per, &table.value[plane[base + b]], Per);
    for (int x = static_cast<int>(whole * Per); x < width; ++x) out[x] = static_cast<uint8_t>(Pixel(plane, x, y));
  }
};

// The page's rows band by band, read and decoded on a thread of its own
// ahead of the plug-in: a ring of band buffers, as many bands read ahead as
// it holds less the one being rendered. The page is opened (a PNG's
// compressed stream gathered and checked) and the reading starts as soon as
// the reader is made, while the instance is made and the job started, so
// the first bands are ready when the plug-in asks; `header` is the page's
// header, read before, which the page opened must still have.
class BandReader {
 public:
  BandReader(const std::string& path, const PageReader& header, int band_lines)
      : path_(path), width_(header.width()), height_(header.height()), bits_(header.bits()), band_lines_(band_lines) {
    bands_ = (height_ + band_lines - 1) / band_lines;
    // Bands ahead pay for a reading that is slower than the rendering at
    // times (or only while the plug-in sets up): up to kRingBytes of them.
    const size_t band_bytes = header.RowBytes() * static_cast<size_t>(band_lines);
    ring_ = static_cast<int>(std::clamp<size_t>(kRingBytes / std::max<size_t>(band_bytes, 1), 2, kRingMax));
    ring_ = std::min(ring_, std::max(bands_, 1));
    try {
      thread_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      // Without a thread of its own the page is opened now and every band
      // read when it is taken.
      Open();
    }
  }
  ~BandReader() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  BandReader(const BandReader&) = delete;
  BandReader& operator=(const BandReader&) = delete;

  int bands() const { return bands_; }
  // Band b's rows (RowBytes() apart), once read; the bands before it are
  // done with, and their buffers read into again. Null with `error` set
  // when it could not be read. Bands are taken in order.
  uint8_t* Take(int b, std::string& error) {
    std::unique_lock<std::mutex> lock(mu_);
    released_ = b;
    wake_.notify_all();
    if (!thread_.joinable()) {  // no reading thread: the bands are read here
      lock.unlock();
      while (!in_place_ && read_ <= b && failed_ > b) ReadNext();
      lock.lock();
    }
    ready_.wait(lock, [&] { return opened_ && (in_place_ || read_ > b || failed_ <= b); });
    if (failed_ <= b) {
      error = error_;
      return nullptr;
    }
    if (in_place_) {
      uint8_t* rows = page_.ViewRows(Rows(b));
      if (rows == nullptr) error = "rows past the page's end";
      return rows;
    }
    return buffers_[static_cast<size_t>(b % ring_)].get();
  }
  // The RGB image's fourth (extra) channel, a band of it: the page carries
  // none, so every pixel's extra byte is 0 (no object marks) rather than a
  // colour. Made with the first band.
  const uint8_t* extra() const { return extra_.get(); }
  // The page, once the first band is taken.
  const PageReader& page() const { return page_; }

 private:
  static constexpr size_t kRingBytes = size_t{28} << 20;
  static constexpr size_t kRingMax = 8;

  // The page opened and its bands read in order, each once its buffer is
  // free, until the last, a failure or the reader's end.
  void Work() {
    Open();
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        wake_.wait(lock, [&] { return stop_ || in_place_ || failed_ < INT_MAX || read_ >= bands_ ||
                                      read_ < released_ + ring_; });
        if (stop_ || in_place_ || failed_ < INT_MAX || read_ >= bands_) return;
      }
      ReadNext();
    }
  }
  // Rows the page's file holds as they are handed over are not copied.
  void Open() {
    std::string err = page_.Open(path_);
    if (err.empty() && (page_.width() != width_ || page_.height() != height_ || page_.bits() != bits_))
      err = "the file changed while it was read";
    bool in_place = false;
    if (err.empty() && bands_ > 0) {
      in_place = page_.CanView();
      // A band's buffer is made when it is first read into.
      if (!MakeExtra()) err = "out of memory";
      if (!in_place) buffers_.resize(static_cast<size_t>(ring_));
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      opened_ = true;
      in_place_ = in_place;
      if (!err.empty()) Fail(0, std::move(err));
    }
    ready_.notify_all();
  }
  int Rows(int b) const { return std::min(height_, (b + 1) * band_lines_) - b * band_lines_; }
  // Zeros asked of the system, which makes its pages as they are first read.
  bool MakeExtra() {
    extra_.reset(static_cast<uint8_t*>(std::calloc(page_.RowBytes() * static_cast<size_t>(band_lines_), 1)));
    return extra_ != nullptr;
  }
  // The next band into its buffer, which no one holds.
  void ReadNext() {
    const int b = read_;
    std::unique_ptr<uint8_t[]>& band = buffers_[static_cast<size_t>(b % ring_)];
    const int rows = Rows(b);
    std::string err;
    try {
      // Not cleared: the reading fills every row the band hands over.
      if (!band) band = std::make_unique_for_overwrite<uint8_t[]>(page_.RowBytes() * static_cast<size_t>(band_lines_));
      err = page_.ReadRows(rows, band.get());
    } catch (const std::bad_alloc&) {
      err = "out of memory";
    }
    if (err.empty() && page_.bits() == 16) {  // the interface takes 16-bit samples in host byte order
      const size_t bytes = page_.RowBytes() * static_cast<size_t>(rows);
      for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(band[i], band[i + 1]);
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (err.empty()) {
        read_ = b + 1;
      } else {
        Fail(b, std::move(err));
      }
    }
    ready_.notify_all();
  }
  // Band b and those after it cannot be had (under mu_).
  void Fail(int b, std::string err) {
    failed_ = b;
    error_ = std::move(err);
  }

  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  const std::string path_;
  const int width_, height_, bits_;
  PageReader page_;
  const int band_lines_;
  int bands_ = 0, ring_ = 2;
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  std::unique_ptr<uint8_t, Free> extra_;
  std::mutex mu_;
  std::condition_variable wake_, ready_;
  // Under mu_ (the page and the buffers are the reading thread's until a
  // band's count says it is read):
  bool opened_ = false, in_place_ = false, stop_ = false;
  int read_ = 0;            // bands read
  int released_ = 0;        // bands before this one are done with
  int failed_ = INT_MAX;    // the first band that cannot be had
  std::string error_;
  std::thread thread_;
};

// A call that failed: when the host's own writing of the output failed
// first (the plug-in then only knows that its bytes were refused), that is
// what is reported.
int Failed(const Api& api, void* handle, const char* call, int rc, Host& host) {
  if (!host.failed || host.out == nullptr) return Report(api, handle, call, rc);
  std::fprintf(stderr, "zrhr-render: writing %s failed: %s\n", host.out_path.c_str(), host.out->Error().c_str());
  return 1;
}

// Runs the page once with one spool type.
// The page is read from its file band by band as the bands are handed over,
// so only one band of it is held. `page` is its header, read before: the
// opening of the rest and the reading start now, alongside the plug-in's
// setting up.
int Render(const Api& api, const Options& o, const std::string& ini, const PageReader& page, Host& host) {
  BandReader reader(o.image, page, o.band_lines);
  void* callback = nullptr;
  switch (host.type) {
    case 3: callback = reinterpret_cast<void*>(&Host::Planes); break;
    case 2: callback = reinterpret_cast<void*>(&Host::Amounts); break;
    case 1: callback = reinterpret_cast<void*>(&Host::BytesPhase); break;
    default: callback = reinterpret_cast<void*>(&Host::Bytes); break;
  }
  host.height = page.height();
  void* handle = nullptr;
  std::string ini_copy = ini;
  int rc = api.CreateInstance2(&handle, ini_copy.data(), host.type, callback, &host);
  if (rc != 0) return Report(api, nullptr, "ZRHR_CreateInstance2", rc, CreateFailure(rc));
  int status = 0;
  if (o.print_modes && (status = ListPrintModes(api, handle)) != 0) {
    api.DeleteInstance(handle);
    return status;
  }
  if (o.print_mode >= 0) {
    // The host names values by their public identifiers; the sample model's
    // print mode is 1002.
    int32_t pm = o.print_mode;
    if ((rc = api.SetValue(handle, kPrintModePublicId, &pm, 1)) != 0) {
      status = Report(api, handle, "ZRHR_SetValue(print mode)", rc,
                      "the model has no print mode " + std::to_string(pm) + " for this instance");
      api.DeleteInstance(handle);
      return status;
    }
  }
  int32_t rgb_code = ZRHR_CH_RGB;
  std::vector<int32_t> inks = o.inks;
  ZRHR_BASE_INFO base{};
  base.paper_size_id = o.paper_id;
  base.paper_size_x = page.width();
  base.paper_size_y = page.height();
  ZRHR_IMAGE_INFO img{};
  img.image_res_x = img.image_res_y = o.resolution;
  img.image_size_x = page.width();
  img.image_size_y = page.height();
  img.data_type = page.bits() == 16 ? ZRHR_DATA_RGB16 : ZRHR_DATA_RGB;
  img.data_ch_num = 1;
  img.p_data_ch_code = &rgb_code;
  img.bytes_for_next_pixel = 3 * page.bits() / 8;
  ZRHR_CONVERT_INFO conv{};
  conv.image_index = 0;
  conv.out_ink_num = static_cast<int32_t>(inks.size());
  conv.p_out_ink_code = inks.data();
  conv.color_reproduction = o.reproduction;
  if ((rc = api.StartJob(handle)) != 0) {
    status = Report(api, handle, "ZRHR_StartJob", rc);
  } else if ((rc = api.StartPage(handle, &base, 1, &img, 1, &conv)) != 0) {
    status = Report(api, handle, "ZRHR_StartPage", rc);
    api.EndJob(handle);
  } else {
    const int bps = page.bits() / 8;
    for (int b = 0; b < reader.bands() && status == 0; ++b) {
      const int top = b * o.band_lines, bottom = std::min(page.height(), top + o.band_lines);
      // The clip rectangle is relative to the band.
      ZRHR_AREA_INFO area{{0, top, page.width(), bottom}, {0, 0, page.width(), bottom - top}};
      std::string read_error;
      uint8_t* row = reader.Take(b, read_error);
      if (row == nullptr) {
        std::fprintf(stderr, "zrhr-render: page image %s: %s\n", o.image.c_str(), read_error.c_str());
        status = 1;
        break;
      }
      uint8_t* channels[4] = {row, row + bps, row + 2 * bps, const_cast<uint8_t*>(reader.extra())};
      ZRHR_BANDBMP_INFO_2 bmp{channels, static_cast<int32_t>(page.RowBytes()), 0};
      rc = api.BandOut2(handle, 1, &area, 1, &bmp, 0);
      if (rc != 0) {
        status = Failed(api, handle, "ZRHR_BandOut2", rc, host);
      } else if (const std::string cut = reader.page().ViewError(); !cut.empty()) {
        // The band's rows were read during the call: some were not there.
        std::fprintf(stderr, "zrhr-render: page image %s: %s\n", o.image.c_str(), cut.c_str());
        status = 1;
      } else if (!o.quiet) {
        std::fprintf(stderr, "spool type %d: band %d/%d (lines %d-%d)\n", host.type, b + 1, reader.bands(), top,
                     bottom - 1);
      }
    }
    // A failed page is ended as cancelled.
    rc = api.EndPage(handle, status != 0 ? 0 : 1);
    if (rc != 0 && status == 0) status = Failed(api, handle, "ZRHR_EndPage", rc, host);
    rc = api.EndJob(handle);
    if (rc != 0 && status == 0) status = Report(api, handle, "ZRHR_EndJob", rc);
    if (status == 0 && api.GetValue != nullptr) {
      // A print mode without the estimate does not answer; that is no failure.
      int32_t values[32] = {};
      int n = 32;
      if (api.GetValue(handle, 1301, values, &n) == 0 && n > 0 && n <= 32) host.estimate.assign(values, values + n);
      // Asked before the instance goes, which unloads its libraries.
      if (!host.estimate.empty()) host.estimate_library = LoadedInkLibrary();
    }
    if (status == 0 && !host.estimate.empty() && api.PrvGetValue != nullptr) {
      for (PARAM_ID id : {kInkAmountOrderId, kInkSetAllId}) {
        int32_t codes[32] = {};
        int n = 32;
        if (api.PrvGetValue(handle, id, codes, &n) == 0 && n > 0 && n <= 32) {
          host.estimate_codes.assign(codes, codes + n);
          break;
        }
      }
    }
    if (status == 0 && api.PrvGetValue != nullptr) {
      int32_t layers = 0;
      int n = 1;
      if (api.PrvGetValue(handle, kStackedLayersId, &layers, &n) == 0 && n == 1 && layers >= 2) host.layers = layers;
    }
  }
  rc = api.DeleteInstance(handle);
  if (rc != 0 && status == 0) status = Report(api, handle, "ZRHR_DeleteInstance", rc);
  return status;
}

// The files of one run. Each is written under a temporary name beside its
// final one; Commit renames them all once the whole run has succeeded, and
// Discard removes what is left, so a failed run leaves none of its files.
class Outputs {
 public:
  ~Outputs() { Discard(); }
  // The temporary name to write `final_path` under.
  std::string Add(const std::string& final_path) {
    for (const auto& [temp, final_name] : files_)
      if (final_name == final_path) return temp;
    const std::string temp = final_path + "." + std::to_string(::getpid()) + ".tmp";
    files_.emplace_back(temp, final_path);
    return temp;
  }
  // Renames every file; false with `error` set when one cannot be renamed
  // (the files already renamed are removed again, the rest by Discard).
  bool Commit(std::string& error) {
    for (size_t i = 0; i < files_.size(); ++i)
      if (std::rename(files_[i].first.c_str(), files_[i].second.c_str()) != 0) {
        error = "cannot rename " + files_[i].first + " to " + files_[i].second + ": " + std::strerror(errno);
        for (size_t k = 0; k < i; ++k) std::remove(files_[k].second.c_str());
        return false;
      }
    files_.clear();
    return true;
  }
  void Discard() {
    for (const auto& [temp, final_name] : files_) std::remove(temp.c_str());
    files_.clear();
  }

 private:
  std::vector<std::pair<std::string, std::string>> files_;
};

int WritePlanes(const Options& o, const Host& h, Outputs& files) {
  if (h.planes.empty()) {
    std::fprintf(stderr, "zrhr-render: the plug-in handed over no planes\n");
    return 1;
  }
  const int max = (1 << h.bits) - 1;
  // Paper white, the largest dot black.
  std::array<uint8_t, 256> shade{};
  for (int v = 0; v <= max; ++v) shade[static_cast<size_t>(v)] = static_cast<uint8_t>(255 - v * 255 / max);
  const size_t inks = h.ink_order.size();
  std::vector<std::string> paths(inks), temps(inks), errors(inks);
  std::vector<long long> dots(inks, 0);
  for (size_t i = 0; i < inks; ++i) {
    paths[i] = o.out_dir + "/ink-" + std::to_string(h.ink_order[i]) + ".png";
    temps[i] = files.Add(paths[i]);
  }
  // Each ink's file is written on a thread of its own; the lines come in
  // ink order after, up to the first that failed.
  Spread(static_cast<int>(inks), HostThreads(), [&](int t) {
    const auto i = static_cast<size_t>(t);
    const auto& plane = h.planes.at(h.ink_order[i]);
    long long n = 0;
    // Each grey row is made as it is written.
    const auto grey = [&](int y, uint8_t* row) {
      h.Unpack(plane, y, row);
      for (int x = 0; x < h.width; ++x) {
        n += row[x] != 0;
        row[x] = shade[row[x]];
      }
    };
    errors[i] = SavePng(temps[i], h.width, h.height, 1, grey);
    dots[i] = n;
  });
  for (size_t i = 0; i < inks; ++i) {
    if (!errors[i].empty()) {
      std::fprintf(stderr, "zrhr-render: %s\n", errors[i].c_str());
      return 1;
    }
    std::printf("ink %d: %s (%d x %d, %d bit, %lld dots)\n", h.ink_order[i], paths[i].c_str(), h.width, h.height,
                h.bits, dots[i]);
  }
  return 0;
}

void PrintAmounts(const Host& h) {
  std::printf("ink amounts of the planes (spool type 2):\n  %-6s %14s %10s\n", "ink", "amount", "mean/px");
  for (const auto& [code, a] : h.amounts)
    std::printf("  %-6d %14lld %10.2f\n", code, a.first, a.second > 0 ? static_cast<double>(a.first) / a.second : 0.0);
}

// The estimated amounts, one per ink of the ink set, named by the ink codes
// in the order the estimate was given (by position when none came), and by
// their source: the ink library, or the plug-in's own droplet sizes where
// no ink library was loaded.
void PrintEstimate(const std::vector<int32_t>& amounts, int type, const std::vector<int32_t>& codes,
                   const std::string& library) {
  const size_t slash = library.rfind('/');
  const std::string source = library.empty() ? "of the plug-in's droplet sizes (no ink library loaded)"
                                             : "of the ink library " + library.substr(slash + 1);
  std::printf("ink estimate %s (spool type %d):\n  %-6s %14s\n", source.c_str(), type, "ink", "amount");
  for (size_t i = 0; i < amounts.size(); ++i) {
    char name[24];
    if (codes.size() == amounts.size())
      std::snprintf(name, sizeof name, "%d", codes[i]);
    else
      std::snprintf(name, sizeof name, "#%zu", i);
    std::printf("  %-6s %14d\n", name, amounts[i]);
  }
}

// A written file's bytes, read back in one piece (what can be read of it).
std::vector<uint8_t> ReadBack(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return bytes;
  const std::streamoff size = in.tellg();
  if (size <= 0) return bytes;
  bytes.resize(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// Whether the file at `path` holds exactly `want`: compared where its bytes
// lie in the system's cache, mapped, rather than copied out first.
bool FileHolds(const std::string& path, const std::vector<uint8_t>& want) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == want.size();
  if (same && !want.empty()) {
    // The file is this run's own, written and closed: it does not shrink under the mapping.
    void* map = ::mmap(nullptr, want.size(), PROT_READ, MAP_PRIVATE, fd, 0);
    same = map != MAP_FAILED && std::memcmp(map, want.data(), want.size()) == 0;
    if (map != MAP_FAILED) ::munmap(map, want.size());
  }
  ::close(fd);
  return same;
}

// Finds, for every ink of the planes, a colour of `colours` not taken yet
// that prints exactly the plane's dots; "ink:dots@0x.." or "(MISMATCH)" per
// ink into `counts`. The number of inks with dots that no colour prints.
// The grids are the planes' size.
int MatchInks(const Host& planes, const ColourGrids& colours, std::ostringstream& counts) {
  // Every colour whose grid can print a plane, in order.
  std::vector<std::pair<int, const ColourGrid*>> candidates;
  for (const auto& [colour, grid] : colours)
    if (grid.OnGrid()) candidates.emplace_back(colour, &grid);
  // Which candidate prints which ink's rows, and each ink's dots, over
  // stripes of rows on several threads: a candidate differs from an ink
  // when any one row differs, so the stripes' findings are simply or-ed.
  const size_t inks = planes.ink_order.size(), cands = candidates.size();
  constexpr int kStripe = 256;
  const int stripes = (planes.height + kStripe - 1) / kStripe;
  std::vector<uint8_t> differs(inks * static_cast<size_t>(stripes) * cands, 0);
  std::vector<long long> dots(inks * static_cast<size_t>(stripes), 0);
  Spread(static_cast<int>(inks) * stripes, HostThreads(), [&](int t) {
    const auto i = static_cast<size_t>(t / stripes);
    const int s = t % stripes;
    const auto& plane = planes.planes.at(planes.ink_order[i]);
    uint8_t* d = differs.data() + (i * static_cast<size_t>(stripes) + static_cast<size_t>(s)) * cands;
    std::vector<uint8_t> row(static_cast<size_t>(planes.width)), packed((row.size() + 3) / 4);
    long long want = 0;
    for (int y = s * kStripe; y < std::min(planes.height, (s + 1) * kStripe); ++y) {
      planes.Unpack(plane, y, row.data());
      long long n = 0;
      for (const uint8_t v : row) n += v != 0;
      want += n;
      const bool fits = ColourGrid::PackValues(row.data(), planes.width, packed.data());
      for (size_t c = 0; c < cands; ++c) {
        if (d[c] != 0) continue;
        d[c] = !candidates[c].second->Holds(y, row.data(), fits ? packed.data() : nullptr);
      }
    }
    dots[i * static_cast<size_t>(stripes) + static_cast<size_t>(s)] = want;
  });
  int unmatched = 0;
  std::set<int> used;
  for (size_t i = 0; i < inks; ++i) {
    const int code = planes.ink_order[i];
    long long want = 0;
    for (int s = 0; s < stripes; ++s) want += dots[i * static_cast<size_t>(stripes) + static_cast<size_t>(s)];
    // The last colour not taken yet that prints every row, as the colours come in order.
    int found = -1;
    for (size_t c = 0; c < cands; ++c) {
      if (used.count(candidates[c].first)) continue;
      bool same = true;
      for (int s = 0; s < stripes && same; ++s)
        same = differs[(i * static_cast<size_t>(stripes) + static_cast<size_t>(s)) * cands + c] == 0;
      if (same) found = candidates[c].first;
    }
    if (found >= 0) used.insert(found);
    else if (want != 0) ++unmatched;
    counts << " " << code << ":" << want;
    if (found >= 0) counts << "@0x" << std::hex << found << std::dec;
    else if (want != 0) counts << "(MISMATCH)";
  }
  // Dots on a colour no ink claimed are printed where the planes have none.
  for (const auto& [colour, grid] : colours)
    if (!used.count(colour) && grid.count() != 0) {
      counts << " colour 0x" << std::hex << colour << std::dec << ":" << grid.count() << "(NOT IN THE PLANES)";
      ++unmatched;
    }
  return unmatched;
}

// Reads the command stream back and compares every ink's dots with the planes:
// each ink must print on a printer colour of its own ("@0x.." names it). On a
// stacked page only layer 0's planes were handed over: the stream's layer 0
// is compared with them and the other layers are named as not compared.
// `width` x `height` is the grids' size (the planes', else the page's).
// `check` has decoded the stream as it was sent; its result stands when the
// file holds exactly those bytes, else the file is decoded here.
int Verdict(const std::string& file, const std::string& path, const Host& planes, int layers, int width,
            int height, StreamCheck* check) {
  const bool checked = check != nullptr && layers < 2 && FileHolds(file, check->bytes());
  // The file itself only when it is to be decoded here.
  const std::vector<uint8_t> bytes = checked ? std::vector<uint8_t>() : ReadBack(file);
  const size_t size = checked ? check->bytes().size() : bytes.size();
  // Each colour's dots go into its grid as their image is read; the images
  // are kept only where a stacked page must be split into its layers.
  ColourGrids grids;
  zr::testkit::mw::CommandDecoder d;
  if (checked) {
    grids = std::move(check->grids);
    d.error = check->error;
  } else if (layers < 2) {
    GridImages(d, grids, width, height);
  }
  if (checked ? !check->ok : !d.Feed(bytes)) {
    std::printf("command stream %s: %zu bytes, could not be read as raster commands (%s)\n", path.c_str(), size,
                d.error.c_str());
    return 1;
  }
  std::ostringstream counts;
  if (layers < 2) {
    if (planes.planes.empty()) {
      for (const auto& [colour, g] : grids) counts << " colour 0x" << std::hex << colour << std::dec << ":" << g.count();
      std::printf("command stream %s: %zu bytes, dots per colour%s (no planes to compare with)\n", path.c_str(),
                  size, counts.str().c_str());
      return 0;
    }
    const int unmatched = MatchInks(planes, grids, counts);
    std::printf("command stream %s: %zu bytes, dots per ink%s, %s\n", path.c_str(), size, counts.str().c_str(),
                unmatched == 0 ? "all matched" : "NOT all matched");
    return unmatched == 0 ? 0 : 1;
  }
  if (planes.planes.empty()) {
    for (const auto& [colour, dots] : d.dots) counts << " colour 0x" << std::hex << colour << std::dec << ":" << dots.size();
    std::printf("command stream %s: %zu bytes, dots per colour%s (no planes to compare with)\n", path.c_str(),
                size, counts.str().c_str());
    return 0;
  }
  const auto split = zr::testkit::mw::SplitLayers(d);
  for (const auto& [colour, dots] : split[0]) {
    ColourGrid& g = grids.try_emplace(colour, width, height).first->second;
    for (const auto& [raster, dot, v] : dots) g.Add(raster, dot, v);
  }
  const int unmatched = MatchInks(planes, grids, counts);
  std::ostringstream rest;
  for (int k = 1; k < layers; ++k) {
    size_t dots = 0;
    if (static_cast<size_t>(k) < split.size())
      for (const auto& [colour, set] : split[static_cast<size_t>(k)]) dots += set.size();
    rest << "; layer " << k << " (" << dots << " dots) not compared: its planes are not handed to the host";
  }
  // More layers in the stream than the print mode has: printed twice or torn.
  const bool extra = split.size() > static_cast<size_t>(layers);
  if (extra) rest << "; the stream prints " << split.size() << " layers, NOT " << layers;
  std::printf("command stream %s: %zu bytes, %d layers; layer 0 dots per ink%s, %s%s\n", path.c_str(), size,
              layers, counts.str().c_str(), unmatched == 0 ? "layer 0 matched" : "layer 0 NOT matched",
              rest.str().c_str());
  return unmatched == 0 && !extra ? 0 : 1;
}

// One ink's plane as lines of `line_bytes` bytes (the planes' lines cut).
std::vector<std::vector<uint8_t>> PlaneLines(const Host& h, int code, size_t line_bytes) {
  const auto& plane = h.planes.at(code);
  std::vector<std::vector<uint8_t>> lines;
  for (int y = 0; y < h.height; ++y) {
    const uint8_t* p = plane.data() + static_cast<size_t>(y) * static_cast<size_t>(h.line_bytes);
    lines.emplace_back(p, p + std::min(line_bytes, static_cast<size_t>(h.line_bytes)));
    lines.back().resize(line_bytes, 0);
  }
  return lines;
}

// Every ink of the planes must be one plane of the file, a plane of its own
// ("ink@name" per ink into `names`, the file's name of the plane). Empty when
// all matched, else the first difference, taken against the file's plane at
// the ink's place when no plane matches.
std::string MatchFilePlanes(const Host& planes, const zr::testkit::FilePage& file, size_t line_bytes,
                            const std::vector<std::string>& file_names, std::ostringstream& names) {
  std::set<size_t> used;
  std::string first;
  for (size_t k = 0; k < planes.ink_order.size(); ++k) {
    const int code = planes.ink_order[k];
    const auto want = PlaneLines(planes, code, line_bytes);
    size_t found = file.planes.size();
    for (size_t i = 0; i < file.planes.size() && found == file.planes.size(); ++i)
      if (!used.count(i) && file.planes[i] == want) found = i;
    names << " " << code;
    if (found < file.planes.size()) {
      used.insert(found);
      names << "@" << file_names[found];
      continue;
    }
    names << "(MISMATCH)";
    if (!first.empty()) continue;
    if (k >= file.planes.size()) {
      first = "ink " + std::to_string(code) + " is not in the file";
      continue;
    }
    for (size_t y = 0; y < want.size() && first.empty(); ++y)
      if (y >= file.planes[k].size() || file.planes[k][y] != want[y])
        first = "ink " + std::to_string(code) + ", line " + std::to_string(y);
  }
  if (first.empty() && file.planes.size() > planes.ink_order.size())
    first = "the file has " + std::to_string(file.planes.size()) + " inks, the planes " +
            std::to_string(planes.ink_order.size());
  return first;
}

// The UV body in a stream that may hold a command resource's bytes around
// it: its records carry no marks, so the body is the run of `need` bytes,
// in records whose padding is zero, that holds the planes. `offset` gets
// where it starts; with no such run, the first run that reads is taken so
// that the difference can be named.
bool FindUvPage(const std::vector<uint8_t>& bytes, const Host& planes, size_t record, size_t line_bytes,
                zr::testkit::FilePage& file, size_t& offset, std::string& error) {
  const int inks = static_cast<int>(planes.ink_order.size());
  const size_t need = static_cast<size_t>(planes.height) * static_cast<size_t>(inks) * record;
  size_t used = 0;
  if (bytes.size() < need) return zr::testkit::ReadUvPage(bytes.data(), bytes.size(), planes.height, inks, record,
                                                          line_bytes, file, used, error);
  // The first line with dots tells the places worth reading whole: there
  // each record must be one of the planes' lines.
  int marked = -1;
  for (int y = 0; y < planes.height && marked < 0; ++y)
    for (const auto& [code, plane] : planes.planes) {
      const uint8_t* p = plane.data() + static_cast<size_t>(y) * static_cast<size_t>(planes.line_bytes);
      if (std::any_of(p, p + std::min(line_bytes, static_cast<size_t>(planes.line_bytes)), [](uint8_t v) { return v; })) {
        marked = y;
        break;
      }
    }
  // That line of each ink, cut or padded to the record's data.
  std::vector<std::vector<uint8_t>> wanted;
  if (marked >= 0)
    for (int code : planes.ink_order) {
      const uint8_t* p =
          planes.planes.at(code).data() + static_cast<size_t>(marked) * static_cast<size_t>(planes.line_bytes);
      wanted.emplace_back(p, p + std::min(line_bytes, static_cast<size_t>(planes.line_bytes)));
      wanted.back().resize(line_bytes, 0);
    }
  auto holds_line = [&](size_t at) {
    if (marked < 0) return true;
    const uint8_t* line = bytes.data() + at + static_cast<size_t>(marked) * static_cast<size_t>(inks) * record;
    for (int k = 0; k < inks; ++k, line += record)
      if (std::none_of(wanted.begin(), wanted.end(),
                       [&](const std::vector<uint8_t>& w) { return std::equal(w.begin(), w.end(), line); }))
        return false;
    return true;
  };
  bool have_readable = false;
  zr::testkit::FilePage readable;
  size_t readable_at = 0;
  std::string first_error;
  for (size_t at = 0; at + need <= bytes.size(); ++at) {
    zr::testkit::FilePage page;
    std::string why;
    const bool candidate = holds_line(at);
    if (!candidate && have_readable) continue;
    if (!zr::testkit::ReadUvPage(bytes.data() + at, bytes.size() - at, planes.height, inks, record, line_bytes, page,
                                 used, why)) {
      if (first_error.empty()) first_error = why;
      continue;
    }
    std::ostringstream unused;
    std::vector<std::string> names(page.planes.size());
    if (candidate && MatchFilePlanes(planes, page, line_bytes, names, unused).empty()) {
      file = std::move(page);
      offset = at;
      return true;
    }
    if (!have_readable) {
      have_readable = true;
      readable = std::move(page);
      readable_at = at;
    }
  }
  if (!have_readable) {
    error = first_error;
    return false;
  }
  file = std::move(readable);
  offset = readable_at;
  return true;
}

// Reads a DTF (6) or UV (7) print file back with the testkit's readers and
// compares its body with the planes: one line, "all matched" or the first
// difference. The body is found by its records, wherever the command
// resource's bytes leave it.
int PrintFileVerdict(int type, const std::string& path, const std::string& shown, const Host& planes) {
  const std::vector<uint8_t> bytes = ReadBack(path);
  const char* kind = type == 6 ? "DTF print file" : "UV print file";
  if (planes.planes.empty()) {
    std::printf("%s %s: %zu bytes (no planes to compare with)\n", kind, shown.c_str(), bytes.size());
    return 0;
  }
  const size_t line_bytes = (static_cast<size_t>(planes.width) * static_cast<size_t>(planes.bits) + 7) / 8;
  const int inks = static_cast<int>(planes.ink_order.size());
  zr::testkit::FilePage file;
  size_t offset = 0, used = 0;
  std::string error;
  const bool read = type == 6 ? zr::testkit::FindDtfPage(bytes.data(), bytes.size(), planes.height, inks, planes.bits,
                                                         line_bytes, file, offset, used, error)
                              : FindUvPage(bytes, planes, (line_bytes + 3) / 4 * 4, line_bytes, file, offset, error);
  if (!read) {
    std::printf("%s %s: %zu bytes, could not be read as %d lines of %d inks: %s\n", kind, shown.c_str(),
                bytes.size(), planes.height, inks, error.c_str());
    return 1;
  }
  // DTF names each plane by its file code, UV by its place in the file.
  std::vector<std::string> file_names;
  for (size_t i = 0; i < file.planes.size(); ++i)
    file_names.push_back(type == 6 ? "code " + std::to_string(file.codes[i]) : "place " + std::to_string(i));
  std::ostringstream names;
  const std::string first = MatchFilePlanes(planes, file, line_bytes, file_names, names);
  const std::string where = offset == 0 ? std::string() : ", body after " + std::to_string(offset) + " bytes of commands";
  std::printf("%s %s: %zu bytes%s, %d lines of %d inks,%s, %s%s\n", kind, shown.c_str(), bytes.size(), where.c_str(),
              planes.height, inks, names.str().c_str(), first.empty() ? "all matched" : "NOT all matched, first difference: ",
              first.c_str());
  return first.empty() ? 0 : 1;
}

// Reads level-3 page data (5) back and compares its rows with the page's
// pixels (R, G, B and the host's extra channel, 0), read again from the
// image row by row: one line, "all matched" or the first difference.
int Rastel3Verdict(const std::string& path, const std::string& shown, const std::string& image) {
  PageReader page;
  if (const std::string err = page.Open(image); !err.empty()) {
    std::printf("level-3 page data %s: not compared, the page image could not be read again: %s\n", shown.c_str(),
                err.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = ReadBack(path);
  zr::testkit::Rastel3Page read;
  // Bytes of other commands (the command resource's) may stand between the
  // objects; each object starts with its settings command.
  const std::string error = zr::testkit::ReadRastel3(bytes, &read, true);
  if (!error.empty()) {
    std::printf("level-3 page data %s: %zu bytes, could not be read: %s\n", shown.c_str(), bytes.size(),
                error.c_str());
    return 1;
  }
  if (page.bits() != 8) {
    std::printf("level-3 page data %s: %zu bytes, %zu objects (a %d-bit page is not compared)\n", shown.c_str(),
                bytes.size(), read.objects.size(), page.bits());
    return 0;
  }
  std::string first;
  std::vector<uint8_t> pixels(page.RowBytes());
  for (int y = 0; y < page.height() && first.empty(); ++y) {
    if (const std::string err = page.ReadRows(1, pixels.data()); !err.empty()) {
      std::printf("level-3 page data %s: not compared, the page image could not be read again: %s\n",
                  shown.c_str(), err.c_str());
      return 1;
    }
    const auto row = read.rows.find(y);
    if (row == read.rows.end()) {
      first = "row " + std::to_string(y) + " is missing";
      break;
    }
    const size_t ch = row->second.size() / static_cast<size_t>(page.width());
    if (ch < 4 || row->second.size() % static_cast<size_t>(page.width()) != 0) {
      first = "row " + std::to_string(y) + " has " + std::to_string(row->second.size()) + " bytes";
      break;
    }
    const uint8_t* want = pixels.data();
    for (int x = 0; x < page.width() && first.empty(); ++x)
      for (size_t c = 0; c < 4; ++c)
        if (row->second[static_cast<size_t>(x) * ch + c] != (c < 3 ? want[x * 3 + static_cast<int>(c)] : 0)) {
          first = "row " + std::to_string(y) + ", pixel " + std::to_string(x);
          break;
        }
  }
  if (first.empty() && read.rows.size() != static_cast<size_t>(page.height()))
    first = std::to_string(read.rows.size()) + " rows, the page has " + std::to_string(page.height());
  const std::string others =
      read.foreign.empty() ? std::string() : " (and " + std::to_string(read.foreign.size()) + " bytes of other commands)";
  std::printf("level-3 page data %s: %zu bytes, %zu objects%s, %d rows, %s%s\n", shown.c_str(), bytes.size(),
              read.objects.size(), others.c_str(), page.height(),
              first.empty() ? "all matched" : "NOT all matched, first difference: ", first.c_str());
  return first.empty() ? 0 : 1;
}

// A copy of the instance file beside it (its paths are relative to its
// folder) with the halftone worker count set.
std::string IniCopy(const std::string& ini, int threads) {
  std::ifstream in(ini, std::ios::binary);
  if (!in) return {};
  std::string text, line;
  while (std::getline(in, line))
    if (line.rfind("HT_ThreadNum=", 0) != 0) text += line + "\n";
  text += "HT_ThreadNum=" + std::to_string(threads) + "\n";
  const std::string copy = ini + ".threads" + std::to_string(threads) + "." + std::to_string(::getpid()) + ".ini";
  std::ofstream out(copy, std::ios::binary);
  out << text;
  return out ? copy : std::string();
}

// Lists every print mode of the instance with each of its public values, as a
// host's print dialogue asks for them; any refusal fails the run.
int ListPrintModes(const Api& api, void* handle) {
  int n = 0;
  int rc = api.EnumPmIndex(handle, nullptr, &n);
  std::vector<int> modes(static_cast<size_t>(std::max(n, 0)));
  if (rc != 0 && n > 0) rc = api.EnumPmIndex(handle, modes.data(), &n);
  if (rc != 0) return Report(api, handle, "ZRHR_EnumPmIndex", rc);
  modes.resize(static_cast<size_t>(std::max(n, 0)));
  int k = 0;
  rc = api.EnumPmInfoID(handle, nullptr, &k);
  std::vector<ZRHR_PARAM_ID> ids(static_cast<size_t>(std::max(k, 0)));
  if (rc != 0 && k > 0) rc = api.EnumPmInfoID(handle, ids.data(), &k);
  if (rc != 0) return Report(api, handle, "ZRHR_EnumPmInfoID", rc);
  ids.resize(static_cast<size_t>(std::max(k, 0)));
  for (int pm : modes) {
    std::printf("print mode %d:", pm);
    for (ZRHR_PARAM_ID id : ids) {
      int count = 0;
      rc = api.GetPmInfoValue(handle, pm, id, nullptr, &count);
      std::vector<int32_t> values(static_cast<size_t>(std::max(count, 1)));
      if (rc != 0 && count > 0) rc = api.GetPmInfoValue(handle, pm, id, values.data(), &count);
      if (rc != 0) {
        std::printf("\n");
        return Report(api, handle, "ZRHR_GetPmInfoValue", rc);
      }
      std::printf(" %d=", id);
      for (int i = 0; i < count && i < static_cast<int>(values.size()); ++i)
        std::printf("%s%d", i > 0 ? "," : "", values[i]);
    }
    std::printf("\n");
  }
  return 0;
}

int Main(int argc, char** argv) {
  Options o;
  bool out_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i], value;
    const size_t eq = a.find('=');
    const bool inline_value = a.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inline_value) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
    }
    auto next = [&]() -> std::string {
      if (inline_value) return value;
      if (i + 1 >= argc) UsageError(a + " needs a value");
      return argv[++i];
    };
    auto number = [&]() {
      const std::string v = next();
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0') UsageError(a + " takes a number, not '" + v + "'");
      if (errno == ERANGE || n < INT_MIN || n > INT_MAX) UsageError(a + " takes a number of at most 10 digits, not '" + v + "'");
      return static_cast<int>(n);
    };
    if (a == "--help" || a == "-h") {
      Help();
      return 0;
    } else if (a == "--plugin") o.plugin = next();
    else if (a == "--ini") o.ini = next();
    else if (a == "--image") o.image = next();
    else if (a == "--out-dir") o.out_dir = next();
    else if (a == "--out") {
      o.out = next();
      out_given = true;
    } else if (a == "--spool-type" || a == "--spool-types") o.spool_types = ParseList(next().c_str());
    else if (a == "--band-lines") o.band_lines = number();
    else if (a == "--paper-id") o.paper_id = number();
    else if (a == "--reproduction") o.reproduction = number();
    else if (a == "--resolution") o.resolution = number();
    else if (a == "--threads") {
      o.threads = number();
      if (o.threads < 1 || o.threads > kThreadsMax) UsageError("--threads takes 1 to " + std::to_string(kThreadsMax));
    }
    else if (a == "--inks") o.inks = ParseList(next().c_str());
    else if (a == "--quiet") o.quiet = true;
    else if (a == "--print-modes") o.print_modes = true;
    else if (a == "--print-mode") {
      o.print_mode = number();
      if (o.print_mode < 0) UsageError("--print-mode takes a print-mode number");
    }
    else UsageError("unknown option " + a);
  }
  if (o.band_lines < 1) UsageError("--band-lines must be at least 1");
  if (o.inks.empty()) UsageError("--inks needs at least one ink code");
  if (o.spool_types.empty()) UsageError("--spool-types needs at least one spool type");
  int file_types = 0;
  for (size_t k = 0; k < o.spool_types.size(); ++k) {
    const int t = o.spool_types[k];
    if (t < 0 || t > 7 || t == 4) UsageError("spool type " + std::to_string(t) + " is not one of 0, 1, 2, 3, 5, 6, 7");
    if (std::count(o.spool_types.begin(), o.spool_types.begin() + static_cast<long>(k), t) != 0)
      UsageError("spool type " + std::to_string(t) + " is named twice");
    file_types += t != 2 && t != 3;
  }
  if (out_given && file_types > 1) UsageError("--out names one file; several output files go into --out-dir");
  if (::mkdir(o.out_dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "zrhr-render: cannot create the folder %s: %s\n", o.out_dir.c_str(), std::strerror(errno));
    return 1;
  }

  // The page's header is checked before anything else (the header only:
  // the rows are not decoded for it); each run reads the page band by band.
  PageReadOptions header_only;
  header_only.header_only = true;
  PageReader page(header_only);
  if (const std::string err = page.Open(o.image); !err.empty()) {
    std::fprintf(stderr, "zrhr-render: page image %s: %s\n", o.image.c_str(), err.c_str());
    return 1;
  }
  // A band never reaches past the page.
  o.band_lines = std::min(o.band_lines, page.height());
  const int page_width = page.width(), page_height = page.height();
  if (::access(o.ini.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "zrhr-render: cannot read the instance file %s\n", o.ini.c_str());
    return 1;
  }

  void* lib = dlopen(o.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "zrhr-render: cannot load the plug-in %s: %s\n", o.plugin.c_str(), dlerror());
    return 1;
  }
  Api api{};
  // Optional: the ink library's estimate is read when the plug-in has it.
  api.GetValue = reinterpret_cast<decltype(&ZRHR_GetValue)>(dlsym(lib, "ZRHR_GetValue"));
  // Optional: the layer count of a stacked print mode.
  api.PrvGetValue = reinterpret_cast<decltype(&ZRHR_PrvGetValue)>(dlsym(lib, "ZRHR_PrvGetValue"));
  if (!Bind(lib, "ZRHR_CreateInstance2", api.CreateInstance2) || !Bind(lib, "ZRHR_DeleteInstance", api.DeleteInstance) ||
      !Bind(lib, "ZRHR_StartJob", api.StartJob) || !Bind(lib, "ZRHR_EndJob", api.EndJob) ||
      !Bind(lib, "ZRHR_StartPage", api.StartPage) || !Bind(lib, "ZRHR_EndPage", api.EndPage) ||
      !Bind(lib, "ZRHR_BandOut2", api.BandOut2) || !Bind(lib, "ZRHR_GetErrDetails", api.GetErrDetails) ||
      (o.print_mode >= 0 && !Bind(lib, "ZRHR_SetValue", api.SetValue)) ||
      (o.print_modes && (!Bind(lib, "ZRHR_EnumPmIndex", api.EnumPmIndex) ||
                         !Bind(lib, "ZRHR_EnumPmInfoID", api.EnumPmInfoID) ||
                         !Bind(lib, "ZRHR_GetPmInfoValue", api.GetPmInfoValue)))) {
    dlclose(lib);
    return 1;
  }
  const std::string made = o.threads > 0 ? IniCopy(o.ini, o.threads) : std::string();
  if (made.empty() && o.threads > 0) {
    std::fprintf(stderr, "zrhr-render: cannot write a copy of %s beside it\n", o.ini.c_str());
    dlclose(lib);
    return 1;
  }
  const std::string ini = made.empty() ? o.ini : made;
  // A rendering failure (1) ends the run and leaves no file; a verdict's
  // finding (3) is reported and the run goes on, every file kept.
  int status = 0;
  bool verdict_failed = false;
  Host planes;
  planes.type = -1;
  Host estimated;
  Outputs files;
  for (size_t k = 0; k < o.spool_types.size() && status == 0; ++k) {
    Host host;
    host.type = o.spool_types[k];
    const bool commands = host.type != 2 && host.type != 3;
    // The file's final name, and the temporary one it is written under.
    const std::string path = out_given ? o.out
                             : host.type == 0 ? o.out_dir + "/page.prn"
                                              : o.out_dir + "/page-" + std::to_string(host.type) + ".prn";
    const std::string temp = commands ? files.Add(path) : std::string();
    if (commands) {
      FILE* file = std::fopen(temp.c_str(), "wb");
      if (file == nullptr) {
        std::fprintf(stderr, "zrhr-render: cannot create %s: %s\n", temp.c_str(), std::strerror(errno));
        status = 1;
        break;
      }
      host.out = std::make_unique<FileWriter>(file);
      host.out_path = path;
    }
    // The grids of the stream's dots are the planes' size, else the page's.
    const int grid_width = planes.planes.empty() ? page_width : planes.width;
    const int grid_height = planes.planes.empty() ? page_height : planes.height;
    std::unique_ptr<StreamCheck> check;
    if (host.type == 0 || host.type == 1) {
      check = std::make_unique<StreamCheck>(grid_width, grid_height, CheckFillers());
      if (check->Start()) {
        host.check = check.get();
        host.to_check.reserve(Host::kCheckPiece + 64 * 1024);
      }
    }
    Options run = o;
    run.print_modes = o.print_modes && k == 0;
    status = Render(api, run, ini, page, host);
    if (host.check != nullptr) {
      host.FlushCheck();
      host.check->Finish();
    }
    if (commands && (!host.out->Close() || host.failed) && status == 0) {
      std::fprintf(stderr, "zrhr-render: writing %s failed: %s\n", path.c_str(), host.out->Error().c_str());
      status = 1;
    }
    if (status != 0) break;
    if (!host.estimate.empty()) {
      estimated.type = host.type;
      estimated.estimate = host.estimate;
      estimated.estimate_codes = host.estimate_codes;
      estimated.estimate_library = host.estimate_library;
    }
    if (host.type == 3) {
      status = WritePlanes(o, host, files);
      planes = std::move(host);
    } else if (host.type == 2) {
      PrintAmounts(host);
    } else if (host.type == 0 || host.type == 1) {
      verdict_failed |=
          Verdict(temp, path, planes, std::max(host.layers, planes.layers), grid_width, grid_height, host.check) != 0;
    } else if (host.type == 5) {
      verdict_failed |= Rastel3Verdict(temp, path, o.image) != 0;
    } else {
      verdict_failed |= PrintFileVerdict(host.type, temp, path, planes) != 0;
    }
  }
  if (status == 0 && !estimated.estimate.empty())
    PrintEstimate(estimated.estimate, estimated.type, estimated.estimate_codes, estimated.estimate_library);
  if (status == 0) {
    std::string error;
    if (!files.Commit(error)) {
      std::fprintf(stderr, "zrhr-render: %s\n", error.c_str());
      status = 1;
    }
  }
  files.Discard();
  if (!made.empty()) std::remove(made.c_str());
  dlclose(lib);
  return status != 0 ? status : verdict_failed ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zrhr-render: out of memory\n");
    return 1;
  }
}
