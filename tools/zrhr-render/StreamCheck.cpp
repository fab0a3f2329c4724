#include "tools/zrhr-render/StreamCheck.h"

#include <algorithm>
#include <cstddef>
#include <system_error>

namespace zr::host {

ColourGrid::ColourGrid(int width, int height)
    : width_(width), rows_(static_cast<std::size_t>(std::max(height, 0))) {}

void ColourGrid::Add(std::int64_t raster, std::int64_t dot, int v) {
  if (raster >= 0 && raster < static_cast<std::int64_t>(rows_.size()) && dot >= 0 && dot < width_) {
    auto& row = rows_[static_cast<std::size_t>(raster)];
    if (row.empty()) row.assign(static_cast<std::size_t>(width_), 0);
    std::uint8_t& cell = row[static_cast<std::size_t>(dot)];
    if (cell == 0) {
      cell = static_cast<std::uint8_t>(v);
      ++count_;
      return;
    }
    if (cell == v) return;
  }
  if (others_.insert({raster, dot, v}).second) ++count_;
}

void GridImages(zr::testkit::mw::CommandDecoder& d, ColourGrids& grids, int width, int height) {
  d.on_image = [&d, &grids, width, height](const zr::testkit::mw::DecodedImage& img) {
    auto at = grids.find(img.colour);
    if (at == grids.end()) at = grids.try_emplace(img.colour, width, height).first;
    ColourGrid& g = at->second;
    d.ForEachDot(img, [&g](std::int64_t raster, std::int64_t dot, int v) { g.Add(raster, dot, v); });
  };
}

StreamCheck::StreamCheck(int width, int height) { GridImages(decoder_, grids, width, height); }

bool StreamCheck::Start() {
  try {
    thread_ = std::thread(&StreamCheck::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void StreamCheck::Add(const std::uint8_t* p, std::size_t n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.insert(pending_.end(), p, p + n);
  }
  wake_.notify_one();
}

void StreamCheck::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void StreamCheck::Run() {
  std::vector<std::uint8_t> work, got;
  std::size_t retry_at = 0;
  for (bool end = false; !end;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return done_ || !pending_.empty(); });
      got.swap(pending_);
      end = done_;
    }
    all_.insert(all_.end(), got.begin(), got.end());
    work.insert(work.end(), got.begin(), got.end());
    got.clear();
    if (!end && work.size() < retry_at) continue;
    if (decoder_.Feed(work)) {
      work.clear();
      retry_at = 0;
    } else if (end) {
      ok = false;
      error = decoder_.error;
    } else {
      work.erase(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(decoder_.fed));
      decoder_.error.clear();
      retry_at = 2 * work.size();
    }
  }
}

}  // namespace zr::host
