/*
 * Turns halftone dot counts into ink amounts. AddDotCount gathers the host's counts in a table of
 * dot-size codes by resource inks; CalcInkAmountPerPage weighs that table, adds the page's
 * flushing and keeps one sum per page; CalcInkAmountPerJob adds up the pages and the job's
 * flushing, scales the total and writes it to the parameter store. Sums are kept in resource ink
 * order, and the host's order matters only on the way in and out. The table and page sums persist
 * between calls, so counts must come before their page's calculation, and pages before the job's.
 */
#include "inkestimate/selvik/Calculator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "inkestimate/selvik/Except.h"
#include "inkestimate/selvik/Logger.h"
#include "inkestimate/selvik/Lookup.h"

namespace selvik {

namespace {

constexpr const char* kEmpty = "{0} is empty.";
constexpr const char* kEmptyOrMismatch = "{0} is empty or size mismatch to {1}.";
constexpr const char* kSizeMismatch = "size mismatch between {0} and {1}.";
constexpr const char* kNotSet = "{} is not set. consider as 0.";

// The part must be at least as long as the sum, since nothing is checked here; both callers
// compare the lengths first.
void AddInto(std::vector<double>& sum, const std::vector<double>& part) {
  for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += part[i];
}

}  // namespace

std::unique_ptr<Calculator> CalculatorFactory::CreateInstance(ParamDict& dict) {
  const auto* type = dict.Find<int>(ANIDS32_AN_CALCULATOR_TYPE);
  // An absent type counts as 0. The default branch can therefore read type without a null check,
  // as it is reached only with a stored value.
  switch (type == nullptr ? 0 : type->front()) {
    case 0: return std::make_unique<C1Calculator_DTF>(dict);
    case 1: return std::make_unique<C1Calculator_LFP>(dict);
    case 2: return std::make_unique<C1Calculator_DTG>(dict);
    default: throw InvalidResource("{0} is not support calculator type.", type->front());
  }
}

// Drops the fraction towards zero, so a caller that wants rounding does it beforehand. The limits
// are one beyond the int range and exclusive: 2147483647.9 still passes and gives 2147483647,
// while 2147483648.0 throws. Without the check, converting NaN, an infinity or too large a value
// would be undefined.
int C1Calculator::ToInt(double value, std::string_view what) {
  // The comparison is false for NaN as well.
  if (!(value > static_cast<double>(INT_MIN) - 1.0 && value < static_cast<double>(INT_MAX) + 1.0)) {
    throw InvalidResource("{0} {1} is out of range.", what, value);
  }
  return static_cast<int>(value);
}

// An absent type matches no kind, not even 0, although the factory treats it as 0. The callers
// here ask only about kind 2, where both views agree.
bool C1Calculator::IsKind(int type) const {
  const auto* t = Param<int>(ANIDS32_AN_CALCULATOR_TYPE);
  return t != nullptr && t->front() == type;
}

void C1Calculator::ClearJob() {
  dotCounts_.clear();
  pageAmounts_.clear();
}

// Keeps pageAmounts_, because the pages already finished still belong to the job.
void C1Calculator::ClearPage() { dotCounts_.clear(); }

// The number of resource inks is the column count of the ink matrices and the length of the
// per-ink vectors, so the index arithmetic below rests on it.
int C1Calculator::GetInkNum() const {
  const auto* codes = Param<int>(RSCIDS32_INK_CODES);
  if (codes == nullptr) throw InvalidResource(kEmpty, RSCIDS32_INK_CODES);
  return static_cast<int>(codes->size());
}

// The host's unit wins. Without one, the first unit of the resource is used, or -1 when the
// resource lists none.
int C1Calculator::GetUnitNo() const {
  if (const auto* unit = Param<int>(ANIDS32_AN_PRINT_UNIT)) return unit->front();
  Logger::Log(LogLevel::warn, kNotSet, ANIDS32_AN_PRINT_UNIT);
  return First<int>(RSCIDS32_UNIT_LIST, -1);
}

int C1Calculator::UnitIndex() const {
  const int unit = GetUnitNo();
  return static_cast<int>(PositionOr0(Param<int>(RSCIDS32_UNIT_LIST), unit));
}

// Reads a list that runs parallel to RSCIDS32_UNIT_LIST. A list too short for the current unit is
// reported as a resource error instead of being read past its end.
template <typename T>
T C1Calculator::GetParamPerUnit(AnParamId id) const {
  const std::size_t i = static_cast<std::size_t>(UnitIndex());
  const auto* list = Param<T>(id);
  if (list == nullptr) throw InvalidResource(kEmpty, id);
  if (list->size() <= i) throw InvalidResource(kSizeMismatch, id, RSCIDS32_UNIT_LIST);
  return (*list)[i];
}
// The template body is visible only in this file, so the types used from other files must be
// instantiated here; a new element type needs its own line.
template int C1Calculator::GetParamPerUnit<int>(AnParamId) const;
template double C1Calculator::GetParamPerUnit<double>(AnParamId) const;

// Starts from the host's VSD, lets the unit's own VSD replace it, and only then checks the result
// against the resource list. An unlisted value falls back to the first entry, so callers always
// get a VSD that the list contains.
int C1Calculator::GetVsd() const {
  int vsd = First<int>(ANIDS32_AN_PRINT_VSD, 0);
  if (const auto* unitVsd = Param<int>(RSCIDS32_UNIT_VSD)) {
    vsd = unitVsd->at(static_cast<std::size_t>(UnitIndex()));
  }
  const auto* list = Param<int>(RSCIDS32_VSD_LIST);
  if (list == nullptr) throw InvalidResource(kEmpty, RSCIDS32_VSD_LIST);
  if (std::find(list->begin(), list->end(), vsd) != list->end()) return vsd;
  Logger::Log(LogLevel::warn, "{}:{} is invalid. Regard as {}.", ANIDS32_AN_PRINT_VSD, vsd, list->front());
  return list->front();
}

double C1Calculator::GetParamPerVsd(AnParamId id) const {
  const auto* list = Param<double>(id);
  if (list == nullptr) throw InvalidResource(kEmpty, id);
  const std::size_t i = PositionOr0(Param<int>(RSCIDS32_VSD_LIST), GetVsd());
  return list->at(i);
}

// The override is chosen for the list as a whole: if it exists but is too short for the unit, the
// lookup throws and does not go back to the normal list.
int C1Calculator::GetPrtResY() const {
  return GetParamPerUnit<int>(Param<int>(RSCIDS32_PRT_RES_Y_OVERRIDE) != nullptr ? RSCIDS32_PRT_RES_Y_OVERRIDE
                                                                                 : RSCIDS32_PRT_RES_Y);
}

namespace {

// Image size in mm from pixels and dots per inch (127/5 mm per inch).
double ImageMillimetres(const ParamDict& dict, AnParamId size, AnParamId resolution, const char* message) {
  const auto* pixels = dict.Find<int>(size);
  // A missing or negative size ends here with 0 mm, before the resolution is examined. The
  // resolution is therefore required only once a size of 0 or more is set.
  if (pixels == nullptr || pixels->front() < 0) {
    Logger::Log(LogLevel::warn, kNotSet, size);
    return 0.0;
  }
  const auto* dpi = dict.Find<int>(resolution);
  if (dpi == nullptr || dpi->front() <= 0) throw InvalidArgument(message);
  // The cast makes the whole chain floating point. For example, 3600 pixels at 720 dpi are 5
  // inches, and 5 * 127 / 5 gives 127 mm.
  return static_cast<double>(pixels->front()) / dpi->front() * 127 / 5;
}

}  // namespace

double C1Calculator::GetImageWidth() const {
  return ImageMillimetres(dict_, ANIDS32_AN_IMAGE_SIZE_X, ANIDS32_AN_SOURCE_RESOLUTION_X,
                          "Source resolution x is not set.");
}

double C1Calculator::GetImageLength() const {
  return ImageMillimetres(dict_, ANIDS32_AN_IMAGE_SIZE_Y, ANIDS32_AN_SOURCE_RESOLUTION_Y,
                          "Source resolution y is not set.");
}

// Cuts one row out of a matrix stored row by row, with the row chosen by its key. An empty result
// means that one of the three lists is absent, which callers turn into zeros; a matrix too short
// for the row throws. With 4 columns, row 2 covers elements 8 to 11 and needs at least 12 values.
template <typename T>
std::vector<T> C1Calculator::ParseMatrix(AnParamId matrix, AnParamId rowKeys, int rowKey,
                                         AnParamId columnKeys) const {
  const auto* values = Param<T>(matrix);
  const auto* rows = Param<int>(rowKeys);
  const auto* columns = Param<int>(columnKeys);
  if (values == nullptr || rows == nullptr || columns == nullptr) return {};
  const std::size_t row = PositionOr0(rows, rowKey);
  const std::size_t m = columns->size();
  // The row must lie inside the stored matrix (sizes are far below overflow).
  if ((row + 1) * m > values->size()) throw InvalidResource(kSizeMismatch, matrix, columnKeys);
  return std::vector<T>(values->begin() + static_cast<std::ptrdiff_t>(row * m),
                        values->begin() + static_cast<std::ptrdiff_t>((row + 1) * m));
}
template std::vector<int> C1Calculator::ParseMatrix<int>(AnParamId, AnParamId, int, AnParamId) const;
template std::vector<double> C1Calculator::ParseMatrix<double>(AnParamId, AnParamId, int, AnParamId) const;

// A per-ink list is returned as stored, without checking its length; FlInkAmount reads it with
// at(), so a short one throws there. Otherwise the single count is repeated for every ink.
std::vector<int> C1Calculator::GetNozzleNums() const {
  if (const auto* each = Param<int>(RSCIDS32_INK_NOZZLE_NUMS)) return *each;
  const auto* one = Param<int>(RSCIDS32_NOZZLE_NUM);
  if (one == nullptr) throw InvalidResource(kEmpty, RSCIDS32_NOZZLE_NUM);
  return std::vector<int>(static_cast<std::size_t>(GetInkNum()), one->front());
}

std::vector<double> C1Calculator::GetDotCountFactors() const {
  if (const auto* f = Param<double>(RSCIDS32_DOT_COUNT_FACTOR)) return *f;
  return std::vector<double>(static_cast<std::size_t>(GetInkNum()), 1.0);
}

// Adds to the current page's table, so several calls per page accumulate. The ink lists are
// checked even when there is nothing to add. An unknown ink throws in the middle of the loop and
// leaves the earlier inks' counts in the table until it is cleared.
void C1Calculator::AddDotCount(int inkCount, const std::uint64_t* dots) {
  // A dot-size code is the VSD shifted left by 8 with the dot size 1..3 below.
  const unsigned base = static_cast<unsigned>(GetVsd()) << 8;
  const auto code = [base](unsigned size) { return static_cast<int>(base + size); };
  const auto* codes = Param<int>(RSCIDS32_DOT_SIZE_CODES);
  const std::size_t rows = codes != nullptr ? codes->size() : 0;
  const std::size_t row1 = PositionOr0(codes, code(1));
  const std::size_t row2 = PositionOr0(codes, code(2));
  const std::size_t row3 = PositionOr0(codes, code(3));
  const std::size_t n = static_cast<std::size_t>(GetInkNum());
  // Only grows the table, which keeps counts from earlier calls. Cells are found by row * n +
  // column, so the number of inks must not change while a page is being counted.
  if (dotCounts_.size() < rows * n) dotCounts_.resize(rows * n, 0.0);
  // A negative ink count reads nothing.
  const std::size_t k = inkCount <= 0 ? 0 : std::min(static_cast<std::size_t>(inkCount), n);

  const auto* order = Param<int>(ANIDS32_AN_INK_ORDER);
  if (order == nullptr || order->size() != n) throw InvalidResource(kEmptyOrMismatch, ANIDS32_AN_INK_ORDER, RSCIDS32_INK_CODES);
  const auto* inks = Param<int>(RSCIDS32_INK_CODES);
  if (inks == nullptr || inks->size() != n) throw InvalidResource(kEmptyOrMismatch, RSCIDS32_INK_CODES, RSCIDS32_INK_CODES);
  if (k == 0) return;

  // Three counts per host ink, in the order the rendering side sends them: the
  // counts of pixel values 1, 2 and 3 of the halftoned plane. Pixel value 1 is
  // dot size 3 (code base + 3), pixel value 2 dot size 2 (base + 2) and pixel
  // value 3 dot size 1 (base + 1).
  for (std::size_t h = 0; h < k; ++h) {
    // Maps the host's position to the resource column by ink code. With host order {3, 1} and
    // resource inks {1, 3}, host ink 0 lands in column 1.
    auto it = std::find(inks->begin(), inks->end(), (*order)[h]);
    if (it == inks->end()) throw InvalidResource("");
    const std::size_t c = static_cast<std::size_t>(it - inks->begin());
    // For host ink 1 the counts are dots[3] to dots[5]; dots[5] goes to size 1 and dots[3] to size
    // 3.
    dotCounts_.at(row1 * n + c) += static_cast<double>(dots[3 * h + 2]);
    dotCounts_.at(row2 * n + c) += static_cast<double>(dots[3 * h + 1]);
    dotCounts_.at(row3 * n + c) += static_cast<double>(dots[3 * h]);
  }
}

double C1Calculator::GetPrintCoefficient(int code) const {
  const int mode = First<int>(ANIDS32_AN_SPECIAL_PRINT_MODE, 0);
  const std::size_t row = PositionOr0(Param<int>(RSCIDS32_SPECIAL_PRINT_MODE_LIST), mode);
  const auto* table = Param<double>(RSCIDS32_PRINT_COEFFICIENT);
  if (table == nullptr) return 1.0;
  // A code with bit 15 set, such as 0x8001, turns negative as a 16-bit value and keeps the neutral
  // coefficient 1.
  if (static_cast<std::int16_t>(code & 0xFFFF) < 0) return 1.0;
  const int size = code & 0xFF;
  if (size == 0) {
    Logger::Log(LogLevel::error, "Not support dotSize {}", code);
    return 1.0;
  }
  // Each mode has three entries, one per dot size: mode row 1 with size 2 gives 1 * 3 + 2 - 1 = 4.
  // An index beyond the table also yields 1.
  const std::size_t x = row * 3 + static_cast<std::size_t>(size) - 1;
  return x < table->size() ? (*table)[x] : 1.0;
}

// Weights of one code for each ink. Missing lists give zeros here, whereas GetPrintInkAmount
// treats missing weights as an error.
std::vector<double> C1Calculator::GetAcValue(int code) const {
  auto w = ParseMatrix<double>(RSCIDS32_DOT_WEIGHT, RSCIDS32_DOT_SIZE_CODES, code, RSCIDS32_INK_CODES);
  if (w.empty()) w.assign(static_cast<std::size_t>(GetInkNum()), 0.0);
  return w;
}

std::vector<double> C1Calculator::GetPrintInkAmount() const {
  const std::size_t n = static_cast<std::size_t>(GetInkNum());
  const auto* codes = Param<int>(RSCIDS32_DOT_SIZE_CODES);
  if (codes == nullptr) throw InvalidResource(kEmpty, RSCIDS32_DOT_SIZE_CODES);
  const auto* weights = Param<double>(RSCIDS32_DOT_WEIGHT);
  if (weights == nullptr) throw InvalidResource(kEmpty, RSCIDS32_DOT_WEIGHT);
  // Works on a copy, so calling this leaves the page's counts alone. A page without any counts
  // becomes a table of zeros and prints nothing, though its flushing is still charged.
  std::vector<double> counts = dotCounts_;
  if (counts.size() < codes->size() * n) counts.assign(codes->size() * n, 0.0);
  const std::vector<double> factors = GetDotCountFactors();
  std::vector<double> result(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t d = 0; d < codes->size(); ++d) {
      // Counts and weights share this layout, one row per code: with 4 inks, ink 1 of code row 2
      // is element 9. A weight list that is too short makes at() throw.
      const std::size_t x = i + d * n;
      const double count = counts.at(x);
      const double weight = weights->at(x);
      const double factor = factors.at(i);
      result[i] += ((count * weight) * GetPrintCoefficient((*codes)[d])) * factor;
    }
  }
  return result;
}

void C1Calculator::CalcInkAmountPerPage() {
  const std::size_t n = static_cast<std::size_t>(GetInkNum());
  std::vector<std::vector<double>> parts;
  parts.push_back(GetPrintInkAmount());
  parts.push_back(GetPeriodFlInkAmount());
  // Kind 2 pays for start flushing on every page; CalcInkAmountPerJob charges the other kinds
  // once, so the two conditions must stay opposite.
  if (IsKind(2)) parts.push_back(GetStartFlInkAmount());
  std::vector<double> sum(n, 0.0);
  for (const auto& part : parts) {
    if (part.size() != n) throw Except(0xFFFFFFFFu, "{148E4225-D4F0-4B6C-9D43-699EABA38C65}");
    AddInto(sum, part);
  }
  // Cleared only after every part has been computed, so a failure above leaves the counts in
  // place. A successful page hands the next one an empty table.
  dotCounts_.clear();
  pageAmounts_.push_back(std::move(sum));
}

void C1Calculator::CalcInkAmountPerJob() {
  const std::size_t n = static_cast<std::size_t>(GetInkNum());
  std::vector<double> total(n, 0.0);
  for (const auto& page : pageAmounts_) {
    // Pages were stored with the ink count of their time; at() throws if the resource now has more
    // inks.
    for (std::size_t i = 0; i < n; ++i) total[i] += page.at(i);
  }
  // The pages are consumed here, before the checks below. If one of those throws, repeating the
  // call would no longer include them.
  pageAmounts_.clear();

  std::vector<std::vector<double>> parts;
  if (!IsKind(2)) parts.push_back(GetStartFlInkAmount());
  parts.push_back(GetIntervalFlInkAmount());
  parts.push_back(GetNvtFlInkAmount());
  for (const auto& part : parts) {
    if (part.size() != n) throw Except(0xFFFFFFFFu, "{D8CCAAD2-1857-43E9-BE81-8EB891F9F437}");
    AddInto(total, part);
  }

  const auto* divisors = Param<double>(RSCIDS32_INK_AMOUNT_DIVISOR);
  if (divisors == nullptr || divisors->size() != n) {
    throw InvalidResource(kEmptyOrMismatch, RSCIDS32_INK_AMOUNT_DIVISOR, RSCIDS32_INK_CODES);
  }
  std::vector<double> amount(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A zero divisor would make the reported integer undefined.
    if ((*divisors)[i] == 0.0) throw InvalidResource("{0} is zero.", RSCIDS32_INK_AMOUNT_DIVISOR);
    // A total of 1.234e9 with divisor 1 gives 1.234, which the rounding below turns into 123
    // hundredths.
    amount[i] = total[i] / 1e9 / (*divisors)[i];
  }

  const auto* order = Param<int>(ANIDS32_AN_INK_ORDER);
  if (order == nullptr || order->size() != n) throw InvalidResource(kEmptyOrMismatch, ANIDS32_AN_INK_ORDER, RSCIDS32_INK_CODES);
  const auto* inks = Param<int>(RSCIDS32_INK_CODES);
  if (inks == nullptr || inks->size() != n) throw InvalidResource(kEmptyOrMismatch, RSCIDS32_INK_CODES, RSCIDS32_INK_CODES);

  std::vector<int> result(n, 0);
  // The loop follows the host's order, so result[h] belongs to the same ink as the h-th group of
  // counts in AddDotCount.
  for (std::size_t h = 0; h < n; ++h) {
    auto it = std::find(inks->begin(), inks->end(), (*order)[h]);
    if (it == inks->end()) continue;  // an ink the resource does not know uses nothing
    // Hundredths, halves away from zero.
    result[h] = ToInt(std::round(amount[static_cast<std::size_t>(it - inks->begin())] * 100.0), "Ink amount");
  }
  // Reached only when every ink has been converted, so a failed job end leaves any earlier amount
  // in the store unchanged.
  dict_.SetParams<int>(ANIDS32_AN_INK_AMOUNT, result.data(), result.size());
}

}  // namespace selvik
