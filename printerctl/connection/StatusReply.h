// One printer status reply: a 16-bit length N and N bytes of typed fields
// (type, length L, L value bytes). Every getter answers from the held copy
// and reads a field only when it lies wholly inside the N bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZRMarsk {

class StatusReply {
 public:
  StatusReply() = default;
  virtual ~StatusReply() = default;

  // Takes a reply of which `available` bytes were delivered. False (nothing
  // held) for N = 0 or when N + 2 exceeds the delivered bytes; false with
  // the held copy kept for a null pointer.
  bool SetReply(const std::uint8_t* reply, std::size_t available);
  bool Holds() const { return !reply_.empty(); }

  std::int32_t GetStatus() const;
  bool IsStatusReady() const;
  bool IsStatusError() const;
  std::int32_t GetErrorCode() const;
  std::vector<std::uint8_t> GetWarning() const;
  std::int32_t GetUSBStatus() const;
  std::vector<std::int32_t> GetMaintTankRemain() const;
  std::int32_t GetInkColorCount() const;
  // Arrays of at least 255 elements; the third is not written.
  std::int32_t GetInkRemain(std::int32_t* remain, std::int32_t* colour, std::int32_t* unused) const;
  void GetSerial(std::string& serial) const;
  std::int32_t GetCancelCode() const;
  std::int32_t GetCancelJobID() const;
  bool GetCancelJobInfo(std::int32_t& cancelCode, std::int32_t& jobId, std::string& jobName) const;
  // Appends the status field list; returns 0.
  std::int32_t GetStatus(std::vector<std::string>& fields) const;

 private:
  struct Field {
    const std::uint8_t* value;
    std::size_t length;
  };
  // The first whole field of the type (and length, when given).
  std::optional<Field> Find(std::uint8_t type, std::optional<std::size_t> length = std::nullopt) const;
  std::size_t N() const { return reply_.size() - 2; }
  const std::uint8_t* Area() const { return reply_.data() + 2; }
  // Ink field: entry size and complete entry count (0 when malformed).
  std::optional<std::pair<std::size_t, std::size_t>> InkEntries(const Field& f) const;

  std::vector<std::uint8_t> reply_;  // the 2-byte length and the N bytes, or empty
};

}  // namespace ZRMarsk
