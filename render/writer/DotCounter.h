// Dot counting of halftoned planes for the ink estimate: per ink, the dots
// a page's planes print (1 bit: one count per ink; 2 bits: three counts per
// ink, for the pixel values 1, 2 and 3), scaled at page end to the printed
// size.
#pragma once
#include <cstdint>
#include <memory>

struct DOTCOUNT_ADJUSTPARAM_ST {
  static constexpr int kInkMax = 20;
  uint32_t factor[kInkMax];  // per-ink numerator, by position in the whole ink set
  uint32_t divisor = 1;
  int32_t target_width = 0;
  int32_t target_height = 0;
  double ratio_x = 1.0;
  double ratio_y = 1.0;
  DOTCOUNT_ADJUSTPARAM_ST() {
    for (uint32_t& f : factor) f = 1;
  }
};

class CDotCountIF {
 public:
  virtual ~CDotCountIF() = default;
  // Counts the planes of one output group: rows[h x lines + l] is line l of
  // head h of the group's first plane; ink i's plane is i x plane_distance
  // further on.
  virtual void DoDotCount(uint8_t* const* rows, int heads, int ink_num, const int8_t* ht_codes, int lines,
                          int bytes_per_line, int64_t plane_distance, uint64_t* counts) const = 0;
  // Counts one buffer of one ink.
  virtual void DoDotCount(const uint8_t* buffer, int ht_code, int64_t length, uint64_t* counts) const = 0;
  virtual void CreateByte2CountTable() = 0;
  // Adds the raw counts, scaled, to the adjusted counts.
  virtual void AdjustmentDotCount(uint64_t* adjusted, const uint64_t* raw) const = 0;

  int Initialize(const int32_t* ink_map, int ink_count, const DOTCOUNT_ADJUSTPARAM_ST& adjust);
  const DOTCOUNT_ADJUSTPARAM_ST& Adjustment() const { return m_adjust; }
  int InkCount() const { return m_inkCount; }
  uint32_t TableEntry(uint8_t b) const { return m_table[b]; }

 protected:
  uint64_t Adjust(int position, uint64_t count) const;

  int32_t m_inkMap[256] = {};
  uint32_t m_table[256] = {};
  int32_t m_inkCount = 0;
  DOTCOUNT_ADJUSTPARAM_ST m_adjust;
};

class CDotCount1dot final : public CDotCountIF {
 public:
  void DoDotCount(uint8_t* const* rows, int heads, int ink_num, const int8_t* ht_codes, int lines, int bytes_per_line,
                  int64_t plane_distance, uint64_t* counts) const override;
  void DoDotCount(const uint8_t* buffer, int ht_code, int64_t length, uint64_t* counts) const override;
  void CreateByte2CountTable() override;
  void AdjustmentDotCount(uint64_t* adjusted, const uint64_t* raw) const override;
};

class CDotCount2dot final : public CDotCountIF {
 public:
  void DoDotCount(uint8_t* const* rows, int heads, int ink_num, const int8_t* ht_codes, int lines, int bytes_per_line,
                  int64_t plane_distance, uint64_t* counts) const override;
  void DoDotCount(const uint8_t* buffer, int ht_code, int64_t length, uint64_t* counts) const override;
  void CreateByte2CountTable() override;
  void AdjustmentDotCount(uint64_t* adjusted, const uint64_t* raw) const override;
};

class CDotCounter {
 public:
  CDotCounter();
  // adjusted: the page's counts (required); raw: where bands are counted
  // (null: straight into the adjusted counts, nothing adjusted).
  int Initialize(int mode, uint64_t* adjusted, uint64_t* raw, int bits_per_color, const int32_t* ink_map,
                 int ink_count, const DOTCOUNT_ADJUSTPARAM_ST& adjust);
  int DoDotCount(uint8_t* const* rows, int heads, int ink_num, const int8_t* ht_codes, int lines, int bytes_per_line,
                 int64_t plane_distance);
  int AdjustmentDotCount();
  const DOTCOUNT_ADJUSTPARAM_ST* GetAjustmentParam() const { return m_counter ? &m_counter->Adjustment() : nullptr; }

 private:
  int32_t m_mode = 0;
  uint64_t* m_adjusted = nullptr;
  uint64_t* m_raw = nullptr;
  std::unique_ptr<CDotCountIF> m_counter;
};
