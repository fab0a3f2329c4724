// Double-precision interpolation of a multi-output table given on a
// rectilinear grid. Grid points are numbered with the first axis varying
// slowest: g = (i0 * G1 + i1) * G2 + i2. Results are 0 for success and 1 for
// failure; nothing throws.
//
// Cell search on an axis: the upper index is the smallest i in 1..G-1 whose
// grid value is at least the coordinate. A coordinate above the last grid
// value is taken as the last grid value (the last cell's upper face), so no
// point reads past the grid; one below the first grid value lies outside
// every tetrahedron of the first cell and gives zeros.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CYRIPTetraInterpolation3D {
 public:
  // perChannel: values[c][g]; otherwise values[g][c]. A grid of fewer than
  // 2 values on an axis is refused.
  int Initialize(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues,
                 const double* const* values, bool perChannel);
  void GetValue(const double* point, double* result);
  // GetValue for count points one after another (3 coordinates each),
  // results one after another (outputs each): the same values, in one call.
  void GetValues(const double* points, std::size_t count, double* results);
  // Reads the caller's table (kept alive by the caller) instead of a copy:
  // grid point g's values at table[g * stride .. + outputs). Also a slice
  // of a four-input table.
  int View(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues, const double* table,
           std::size_t stride);
  // The same over a table of whole numbers (read as doubles).
  int View(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues,
           const std::int32_t* table, std::size_t stride);
  void SetTetraAddress(int a0, int a1, int a2, int b0, int b1, int b2);
  // Whether q lies in the tetrahedron of the four grid-point numbers; the
  // weights are |D| times the barycentric coordinates.
  bool IsInsideTetra(const double* q, const std::uint32_t* vertices, double& w0, double& w1, double& w2,
                     double& w3) const;
  void Finalize();
  bool Initialized() const { return table_ != nullptr || wholeTable_ != nullptr; }
  // The tetrahedron table: that of the last SetTetraAddress, or of the
  // cell of the last GetValue when one came after it.
  const std::uint32_t* Tetrahedron(int i) const;

 private:
  friend class CYRIPInterpolation4D;

  // A point's tetrahedron found the quick way: its vertices' grid-point
  // numbers and the normalised weights.
  struct Spot {
    std::uint32_t vertex[4];
    double weight[4];
  };

  void Prepare();
  void FillCellOf();
  bool LocateWhole(const double* q, int* b, Spot& s) const;
  const double* Quotients(std::int64_t v) const;
  // Cell search of q (clamped on the way) into b; true with s filled when
  // the quick way applies, false when the six tetrahedra must be tested.
  bool Locate(double* q, int* b, Spot& s);
  void Blend(const Spot& s, double* result) const;
  template <typename V>
  void BlendRows(const V* table, const Spot& s, double* result) const;
  template <typename V>
  int ViewOf(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues, const V* table,
             std::size_t stride);
  void TestTetrahedra(const double* q, const int* b, double* result);
  void FillTable(int a0, int a1, int a2, int b0, int b1, int b2) const;
  void Corner(std::uint32_t g, double* p) const;
  static bool Inside(const double* q, const double (*p)[3], double* w);

  std::uint32_t outputs_ = 0;
  std::uint32_t grid_[3] = {0, 0, 0};
  std::vector<double> gridValues_[3];
  std::unique_ptr<double[]> values_;  // own table, channels innermost: values_[g * outputs_ + c]
  const double* table_ = nullptr;     // the table read: values_, or a viewed slice
  const std::int32_t* wholeTable_ = nullptr;  // or a viewed table of whole numbers
  std::size_t stride_ = 0;            // from one grid point's values to the next
  // Filled on demand for cell_: the quick way reads only its tetrahedron.
  mutable std::uint32_t tetra_[6][4] = {};
  mutable int tableCell_[3] = {-1, -1, -1};    // upper indexes the table holds (-1: as set from outside)
  int cell_[3] = {-1, -1, -1};                 // upper indexes of the last point's cell
  std::uint32_t corner_[8] = {};               // grid-number offsets of the cell corners from C000
  bool ascending_[3] = {false, false, false};  // strictly, per axis
  bool wholeCells_ = false;                    // ascending whole-number axes within 0..65535
  std::uint32_t hint_[3] = {0, 0, 0};          // each axis's cell of the last search
  // With whole cells, each axis's upper cell index for every whole value
  // from 0 to its last grid value (filled on the first Locate; empty when
  // the indexes would not fit 16 bits).
  std::vector<std::uint16_t> cellOf_[3];
  bool cellOfReady_ = false;
  // Weights of whole cells by cell volume (see Quotients).
  static constexpr std::int64_t kMaxQuotientVolume = 4096;
  static constexpr std::uint32_t kQuotientSlots = 8;
  struct QuotientSlot {
    std::int64_t volume = -1;
    std::vector<double> values;
  };
  mutable QuotientSlot quotients_[kQuotientSlots];
  mutable std::uint32_t lastQuotients_ = 0, nextQuotients_ = 0;
};

class CYRIPHexaInterpolation3D {
 public:
  // values[c][(i0 * G1 + i1) * G2 + i2], or with transposed
  // values[c][(i2 * G1 + i1) * G0 + i0].
  int Initialize(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues,
                 const double* const* values, bool transposed);
  int GetValue(const double* point, double* result) const;
  void Finalize();
  bool Initialized() const { return values_ != nullptr; }

 private:
  std::uint32_t outputs_ = 0;
  std::uint32_t grid_[3] = {0, 0, 0};
  std::vector<double> gridValues_[3];
  std::unique_ptr<double[]> values_;  // channel after channel: values_[c * points + g]
  bool transposed_ = false;
  bool ascending_[3] = {false, false, false};
};

class CYRIPInterpolation4D {
 public:
  CYRIPInterpolation4D() = default;
  ~CYRIPInterpolation4D() { Finalize(); }
  CYRIPInterpolation4D(const CYRIPInterpolation4D&) = delete;
  CYRIPInterpolation4D& operator=(const CYRIPInterpolation4D&) = delete;

  // values[g][c], g numbered by GetGridIndexOf4D under firstAxisFastest.
  int Initialize(unsigned int dimensions, unsigned int outputs, const unsigned int* gridCount,
                 const double* const* gridValues, const double* const* values, bool cube, bool firstAxisFastest);
  // -1 without grid counts or for an index outside the grid.
  std::int64_t GetGridIndexOf4D(int i0, int i1, int i2, int i3) const;
  void GetValue(const double* point, double* result);
  // Initialize without a copy: reads the caller's table (kept alive by the
  // caller) of grid point g = ((i0 * G1 + i1) * G2 + i2) * G3 + i3 at
  // table[g * outputs .. + outputs), no cube slices.
  int View(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues, const double* table);
  int View(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues,
           const std::int32_t* table);
  // GetValue for count points one after another (4 coordinates each),
  // results one after another (outputs each): the same values, in one call.
  void GetValues(const double* points, std::size_t count, double* results);
  void Finalize();

 private:
  void Evaluate(const double* point, double* result);
  bool SetUp(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues,
             bool firstAxisFastest, std::uint32_t* grid);
  template <typename V>
  int ViewOf(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues, const V* table);
  template <typename V>
  bool Attach(const V* table);
  template <typename V>
  void BlendSlices(const V* table, std::uint32_t lo, double w, double* result) const;

  std::uint32_t outputs_ = 0;
  std::vector<std::uint32_t> grid_;
  std::vector<double> gridValues_[4];
  std::vector<double> upper_, lower_;
  // The whole table for the tetrahedral slices to view, numbered as
  // GetGridIndexOf4D numbers without the first-axis-fastest flag (axis 3
  // fastest): a grid point's slices lie side by side, so the two slices of
  // an evaluation share cache lines.
  std::unique_ptr<double[]> table_;
  const double* data_ = nullptr;  // the table read: table_, or the caller's
  const std::int32_t* wholeData_ = nullptr;  // or the caller's of whole numbers
  bool firstAxisFastest_ = true;
  bool ascending_ = false;  // axis 3
  std::uint32_t hint_ = 0;  // axis 3's cell of the last search
  // The last point's first three coordinates and the tetrahedron found for
  // them: a CMYK grid walk repeats them along its innermost axis.
  double lastPoint_[3] = {0, 0, 0};
  bool lastFound_ = false;
  CYRIPTetraInterpolation3D::Spot lastSpot_ = {};
  std::vector<CYRIPTetraInterpolation3D> tetra_;
  std::vector<CYRIPHexaInterpolation3D> cube_;
};
