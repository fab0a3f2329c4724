// The level-3 page encoder: bands of 8-bit samples become print objects of up
// to 64 image rows, each a settings command ("mkim"), a process command
// ("proc") and one data-send command ("dsnd") per strip of 8 rows carrying the
// strip's RHv2 data, closed by an empty data-send command.
//
// CR3Page regroups the page's bands into objects of 64 consecutive rows and
// keeps the rows of an unfinished object between bands. CR3PrintObject writes
// objects; their strips are encoded by the caller's thread and the threads of
// a pool, which take part numbers from one counter: with many threads a strip
// is coded in parts of a few rows (rows are coded independently), and the
// thread that finishes its last part joins them. Only the caller's thread
// sends: each object, in row order, as soon as its strips are done, so the
// bytes do not depend on the thread count and reach the host within the call.
// Objects that one band completes are encoded side by side.
#pragma once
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

  // A strip's parts at most (a part has at least two rows).
  static constexpr int kPartsMax = kStripRows / 2;

  // One strip, or one part of a strip, to encode: its rows, page row,
  // buffer and outcome.
  struct Strip {
    RasterImage image;
    int32_t pageRow = 0;
    std::unique_ptr<uint8_t[]> data;  // the encoder's worst case
    int size = 0;
    int result = 0;
    bool done = false;
  };

 protected:
  // Allocates the worst-case buffer of a strip or part and encodes it into
  // it; runs on a pool thread or the calling thread. Tests override it to
  // inject failures.
  virtual int EncodeStrip(RHv2Encoder& encoder, Strip& strip);

 private:
  struct Work;
  static void Task(void* work, int index);
  // Encodes the next part not yet handed out, and joins its strip when it
  // was the strip's last; false when there is none. Called with the work's
  // lock held, which it holds again on return.
  bool EncodeNext(Work& work, RHv2Encoder& encoder);
  // Makes the strip of its finished parts.
  static int Join(Strip& strip, Strip* parts, int count);
  // The calling thread's share: encodes strips and sends each object, in
  // order, as soon as its strips are done.
  int EncodeAndSend(Work& work, RHv2Encoder& encoder);
  int Send(const uint8_t* data, int size);
  int SendObject(const Band& band, int32_t firstRow, int32_t rows, std::vector<Strip>& strips, size_t firstStrip);

  COutputSpooler* m_spooler;
  // Kept for the object's life, so that a band costs a wake-up instead of
  // a thread start per worker.
  CWorkerPool m_pool;
  int m_threadNum = 1;
  bool m_alternativeInk = false;
  uint8_t m_command[kMkimSize] = {};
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
