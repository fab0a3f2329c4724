/*
 * Moves request-body bytes through a fixed ring under one mutex, beside a queue of piece lengths
 * that keeps the write boundaries. Write fills the ring and queues a length, Read drains the front
 * piece, and between calls used_ equals the sum of the queued lengths. Finish lets waiting pieces
 * drain before the end is reported, while Abort wins at the next Read even if data waits.
 */
#include "httpclient/engine/BodyStream.h"

#include <algorithm>

namespace zrhttp {

std::size_t BodyStream::Space() const {
  std::lock_guard<std::mutex> lock(mu_);
  return (finished_ || aborted_) ? 0 : ring_.size() - used_;
}

std::size_t BodyStream::Write(const std::uint8_t* data, std::size_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  if (finished_ || aborted_) return 0;
  const std::size_t take = std::min(n, ring_.size() - used_);
  // Free space begins where the unread bytes end: head_ 65000 with used_ 1000 gives tail 464, so
  // the copy may take two runs.
  std::size_t tail = (head_ + used_) % ring_.size();
  for (std::size_t done = 0; done < take;) {
    const std::size_t run = std::min(take - done, ring_.size() - tail);
    std::copy(data + done, data + done + run, ring_.begin() + static_cast<std::ptrdiff_t>(tail));
    done += run;
    tail = (tail + run) % ring_.size();
  }
  used_ += take;
  // An empty piece would make Read return Data with no bytes, which the transfer takes as the end
  // of the body.
  if (take > 0) pieces_.push_back(take);
  return take;
}

void BodyStream::Finish() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!aborted_) finished_ = true;
}

void BodyStream::Abort() {
  std::lock_guard<std::mutex> lock(mu_);
  aborted_ = true;
}

bool BodyStream::Opened() const {
  std::lock_guard<std::mutex> lock(mu_);
  return opened_;
}

bool BodyStream::Aborted() const {
  std::lock_guard<std::mutex> lock(mu_);
  return aborted_;
}

bool BodyStream::Readable() const {
  std::lock_guard<std::mutex> lock(mu_);
  return aborted_ || finished_ || !pieces_.empty();
}

void BodyStream::MarkOpened() {
  std::lock_guard<std::mutex> lock(mu_);
  opened_ = true;
}

BodyStream::Result BodyStream::Read(std::uint8_t* out, std::size_t max, std::size_t& got) {
  std::lock_guard<std::mutex> lock(mu_);
  got = 0;
  if (aborted_) return Result::Aborted;
  if (pieces_.empty()) return finished_ ? Result::End : Result::Empty;
  std::size_t& piece = pieces_.front();
  // A piece longer than max stays at the front with its remainder for the next read.
  const std::size_t take = std::min(piece, max);
  for (std::size_t done = 0; done < take;) {
    const std::size_t run = std::min(take - done, ring_.size() - head_);
    std::copy(ring_.begin() + static_cast<std::ptrdiff_t>(head_),
              ring_.begin() + static_cast<std::ptrdiff_t>(head_ + run), out + done);
    done += run;
    head_ = (head_ + run) % ring_.size();
  }
  used_ -= take;
  piece -= take;
  if (piece == 0) pieces_.pop_front();
  got = take;
  return Result::Data;
}

}  // namespace zrhttp
