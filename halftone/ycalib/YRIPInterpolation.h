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
#include <cstdint>
#include <vector>

class CYRIPTetraInterpolation3D {
 public:
  // perChannel: values[c][g]; otherwise values[g][c]. A grid of fewer than
  // 2 values on an axis is refused.
  int Initialize(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues,
                 const double* const* values, bool perChannel);
  void GetValue(const double* point, double* result);
  void SetTetraAddress(int a0, int a1, int a2, int b0, int b1, int b2);
  // Whether q lies in the tetrahedron of the four grid-point numbers; the
  // weights are |D| times the barycentric coordinates.
  bool IsInsideTetra(const double* q, const std::uint32_t* vertices, double& w0, double& w1, double& w2,
                     double& w3) const;
  void Finalize();
  bool Initialized() const { return !values_.empty(); }
  const std::uint32_t* Tetrahedron(int i) const { return tetra_[i]; }

 private:
  void Corner(std::uint32_t g, double* p) const;
  static bool Inside(const double* q, const double (*p)[3], double* w);

  std::uint32_t outputs_ = 0;
  std::uint32_t grid_[3] = {0, 0, 0};
  std::vector<double> gridValues_[3];
  std::vector<std::vector<double>> values_;  // per output channel
  std::uint32_t tetra_[6][4] = {};
  bool ascending_[3] = {false, false, false};  // strictly, per axis
  bool wholeCells_ = false;                    // ascending whole-number axes within 0..65535
  std::uint32_t hint_[3] = {0, 0, 0};          // each axis's cell of the last search
  int cell_[3] = {-1, -1, -1};                 // upper indexes the tetrahedron table was filled for
};

class CYRIPHexaInterpolation3D {
 public:
  // values[c][(i0 * G1 + i1) * G2 + i2], or with transposed
  // values[c][(i2 * G1 + i1) * G0 + i0].
  int Initialize(unsigned int outputs, const unsigned int* gridCount, const double* const* gridValues,
                 const double* const* values, bool transposed);
  int GetValue(const double* point, double* result) const;
  void Finalize();
  bool Initialized() const { return !values_.empty(); }

 private:
  std::uint32_t outputs_ = 0;
  std::uint32_t grid_[3] = {0, 0, 0};
  std::vector<double> gridValues_[3];
  std::vector<std::vector<double>> values_;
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
  void Finalize();

 private:
  std::uint32_t outputs_ = 0;
  std::vector<std::uint32_t> grid_;
  std::vector<double> gridValues_[4];
  std::vector<double> upper_, lower_;
  bool firstAxisFastest_ = true;
  bool ascending_ = false;  // axis 3
  std::vector<CYRIPTetraInterpolation3D> tetra_;
  std::vector<CYRIPHexaInterpolation3D> cube_;
};
