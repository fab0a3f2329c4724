// The level-3 page encoder: bands of 8-bit samples become print objects of up
// to 64 image rows, each a settings command ("mkim"), a process command
// ("proc") and one data-send command ("dsnd") per strip of 8 rows carrying the
// strip's RHv2 data, closed by an empty data-send command.
//
// CR3Page regroups the page's bands into objects of 64 consecutive rows and
// keeps the rows of an unfinished object between bands. CR3PrintObject writes
// objects; their strips are encoded by the caller's thread and the threads of
// a pool, which take part numbers from one counter, without a lock: with
// several threads a strip is coded in parts of a few rows (rows are coded
// independently), fewer towards the band's end, down to one, so that the
// threads finish together, and a strip's parts are joined in row order as
// they come in, by the threads that code them. Only the caller's thread
// sends: each object, in row order, as soon as its strips are done, so the
// bytes do not depend on the thread count and reach the host within the call.
// Objects that one band completes are encoded side by side.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/rhv2/RHv2Encoder.h"
#include "render/rhv2/RasterImage.h"
#include "render/stage/StageThreads.h"

class COutputSpooler;

namespace htm2 {

// A band as the writer describes it: the image and its placement.
struct Band {
  RasterImage image;
  int32_t object = 0;      // object number
  int32_t resolution = 0;  // dots per inch
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t dataSize = 0;
  int32_t l = 1;
  int32_t i = 0;
  int32_t rowPosition = 0;  // page row of the image's first row

  // Drops n rows from the top (0 <= n <= height).
  void RemoveTop(int32_t n);
};

// A view of rows first .. first + count - 1 of an image; throws
// RuntimeError(4) when they do not lie inside it.
RasterImage SubImage(const RasterImage& image, int32_t first, int32_t count);

class CR3PrintObject {
 public:
  static constexpr int kRowsMax = 64;
  static constexpr int kStripRows = 8;
  static constexpr int kStripsMax = kRowsMax / kStripRows;
  static constexpr int kThreadsMax = 16;
  // Objects encoded side by side at most (strip buffers held at once).
  static constexpr int kBatchMax = 16;
  static constexpr int kMkimSize = 52;
  // Bytes of strip and part buffers a print object keeps between bands, at most.
  static constexpr int64_t kKeptBytes = int64_t{8} << 20;

  explicit CR3PrintObject(COutputSpooler* spooler) : m_spooler(spooler) {}
  virtual ~CR3PrintObject() = default;
  CR3PrintObject(const CR3PrintObject&) = delete;
  CR3PrintObject& operator=(const CR3PrintObject&) = delete;

  // Writes up to maxObjects objects from the top of the band: 64 rows each,
  // the last the remaining rows when fewer. rowsUsed receives the rows of the
  // objects sent. 0; a strip's result (nothing of that object or any later
  // one is sent); 0x0D000000 when the host refuses a command; 0x0A000000 for
  // an unusable band. A pool thread that cannot be started leaves its share
  // to the caller's thread.
  int Put(const Band& band, int maxObjects, int& rowsUsed);

  // Threads that encode strips, the caller's own among them (1: no pool).
  void SetThreadNum(int n);
  int ThreadNum() const { return m_threadNum; }
  void SetAlternativeInk(bool on) { m_alternativeInk = on; }
  bool AlternativeInk() const { return m_alternativeInk; }

  // A strip's parts at most (a part has at least one row).
  static constexpr int kPartsMax = kStripRows;

  // One strip, or one part of a strip, to encode: its rows, page row,
  // buffer and outcome. Each on cache lines of its own, as the threads
  // write theirs side by side.
  struct alignas(64) Strip {
    RasterImage image;
    int32_t pageRow = 0;
    std::unique_ptr<uint8_t[]> data;  // the encoder's worst case
    int64_t capacity = 0;             // bytes of data
    int size = 0;
    int result = 0;
  };

 protected:
  // Allocates the worst-case buffer of a strip or part, unless the one it
  // has is large enough, and encodes it into it; runs on a pool thread or
  // the calling thread. Tests override it to inject failures.
  virtual int EncodeStrip(RHv2Encoder& encoder, Strip& strip);
  static int Fit(Strip& strip);

 private:
  struct Work;
  // Rows first .. first + count - 1 of the band's image.
  struct Span {
    int32_t first = 0;
    int32_t count = 0;
  };
  // A strip's progress, apart from the strip, each on a cache line of its
  // own. Its words carry the number of the band they belong to, so that
  // none is reset between bands: whether the strip is done (its result and
  // bytes are then final), which of its parts are coded, and the joining
  // of its parts, which one thread at a time takes forward.
  struct alignas(64) Progress {
    std::atomic<uint64_t> phase{0};     // band << 2 | open, closing (a thread writes the result) or done
    std::atomic<uint64_t> finished{0};  // band << 8 | a bit for each part coded
    std::atomic<bool> placing{false};   // a thread joins; it owns the fields below
    uint64_t band = 0;                  // the band `joining` belongs to
    RHv2Encoder::Joining joining;
  };
  // An encoder on cache lines of its own.
  struct alignas(64) Coder {
    RHv2Encoder encoder;
  };
  static void Task(void* work, int index);
  // Lays the objects of a band of `rows` rows out in strips and parts for
  // the thread count, unless the last band's layout is the same.
  void LayOut(int32_t rows, int objects);
  // Encodes the next part not yet handed out, and joins its strip when it
  // was the strip's last; false when there is none.
  bool EncodeNext(Work& work, RHv2Encoder& encoder);
  // Closes a strip with its result (the first result of a strip counts).
  void Finish(Work& work, size_t strip, int result);
  // Joins into the strip the parts coded so far that follow the ones
  // joined, unless another thread does; the thread that joins the last
  // closes the strip. 0, or what failed (the strip is not closed then).
  int Place(Work& work, size_t strip);
  // Whether the strip is still open in the work's band.
  bool Open(const Work& work, size_t strip) const;
  // The parts of a strip coded in the work's band one after another from
  // its first.
  int Ready(const Work& work, size_t strip) const;
  // The calling thread's share: encodes strips and sends each object, in
  // order, as soon as its strips are done.
  int EncodeAndSend(Work& work, RHv2Encoder& encoder);
  // Until strip s is done, with no part left to take.
  void AwaitStrip(Work& work, size_t s);
  int Send(const uint8_t* data, int size);
  // Sends an object of the strips from `firstStrip` on; the strips of
  // several parts before `keep` keep their buffers for the next band, the
  // others' are freed.
  int SendObject(const Band& band, int32_t firstRow, int32_t rows, size_t firstStrip, size_t keep);

  COutputSpooler* m_spooler;
  // Kept for the object's life, so that a band costs a wake-up instead of
  // a thread start per worker.
  CWorkerPool m_pool;
  int m_threadNum = 1;
  bool m_alternativeInk = false;
  uint8_t m_command[kMkimSize] = {};
  // The layout of the last band: the strips' and parts' rows, a part's
  // strip, a strip's first part (and the part count after the last). Read
  // by every thread and made again only for a band of another layout.
  std::vector<Span> m_stripRows, m_partRows;
  std::vector<uint32_t> m_stripOf, m_firstPart;
  int32_t m_laidRows = 0;
  int m_laidObjects = 0, m_laidThreads = 0;
  // The strips (as they are sent) and parts (as they are encoded, strip
  // after strip) of a band, which the threads fill in, the strips'
  // progress, and each task's encoder: kept from band to band, so that a
  // band allocates no bookkeeping and an encoder's work memory is made once.
  // So are the buffers of the band's first strips of several parts and
  // their parts, up to kKeptBytes, so that bands reuse that memory instead
  // of allocating and freeing it across threads. (A strip of one part is
  // that part's block, freed when sent.)
  std::vector<Strip> m_strips, m_parts;
  std::unique_ptr<Progress[]> m_progress;
  size_t m_progressSize = 0;
  uint64_t m_bands = 0;  // bands put, the number of the band being put
  Coder m_coders[kThreadsMax];
};

class CR3Page {
 public:
  // A page with its own print object on the spooler (none when it cannot
  // be allocated).
  explicit CR3Page(COutputSpooler* spooler);
  // A page on the given print object; without one it refuses every band.
  explicit CR3Page(std::unique_ptr<CR3PrintObject> object);
  virtual ~CR3Page();
  CR3Page(const CR3Page&) = delete;
  CR3Page& operator=(const CR3Page&) = delete;

  // Takes one band: sends the objects it completes and keeps the rest. The
  // held rows go out first when the band does not continue them (another
  // row, width, line length or format). 0 or a result code; 0x09000000
  // without a print object or cache memory.
  int PutBand(const Band& band);
  // Sends the rows still held as the page's last object and frees the cache.
  int PutEnd();

  CR3PrintObject* PrintObject() { return m_object.get(); }
  int HeldRows() const { return m_cached.image.Height(); }

 private:
  bool Continues(const Band& band) const;
  void Append(const Band& band, int32_t rows);
  void FreeCache();

  std::unique_ptr<CR3PrintObject> m_object;  // holds the spooler
  Band m_cached;
  std::vector<uint8_t> m_cache;
};

}  // namespace htm2
