// Flushing: ink the head fires to keep its nozzles working, per resource ink.
#include <algorithm>
#include <functional>

#include "inkestimate/selvik/Calculator.h"
#include "inkestimate/selvik/Except.h"
#include "inkestimate/selvik/Lookup.h"

namespace selvik {

// Dots per nozzle that one flushing fires for this code, for each ink, widened from the stored
// integers to double. If the matrix or one of its key lists is absent, the result is all zeros, so
// that kind of flushing costs nothing instead of failing.
std::vector<double> C1Calculator::SegmentOf(AnParamId matrix, int code) const {
  const auto row = ParseMatrix<int>(matrix, RSCIDS32_FL_DOT_SIZE_CODES, code, RSCIDS32_INK_CODES);
  if (row.empty()) return std::vector<double>(static_cast<std::size_t>(GetInkNum()), 0.0);
  return std::vector<double>(row.begin(), row.end());
}

std::vector<double> C1Calculator::GetStartFlSeg(int code) const { return SegmentOf(RSCIDS32_START_FL_SEG, code); }
std::vector<double> C1Calculator::GetPeriodFlSeg(int code) const { return SegmentOf(RSCIDS32_PERIOD_FL_SEG, code); }
std::vector<double> C1Calculator::GetIntervalFlSeg(int code) const { return SegmentOf(RSCIDS32_INTERVAL_FL_SEG, code); }
std::vector<double> C1Calculator::GetNvtFlSeg(int code) const { return SegmentOf(RSCIDS32_NVT_FL_SEG, code); }

// One flushing of a code on an ink fires nozzles x dots-per-nozzle dots of the
// code's per-dot amount; `times` gives the number of flushings.
std::vector<double> C1Calculator::FlInkAmount(AnParamId matrix, const std::function<double()>& times) const {
  // Nozzle counts and flushing codes are required even when the number of flushings turns out to
  // be 0.
  const std::vector<int> nozzles = GetNozzleNums();
  const auto* codes = Param<int>(RSCIDS32_FL_DOT_SIZE_CODES);
  if (codes == nullptr) throw InvalidResource("{0} is empty.", RSCIDS32_FL_DOT_SIZE_CODES);
  const std::size_t n = static_cast<std::size_t>(GetInkNum());
  std::vector<double> result(n, 0.0);
  for (int code : *codes) {
    const std::vector<double> seg = SegmentOf(matrix, code);
    // The segment row is found through the flushing codes, but the weight row through
    // RSCIDS32_DOT_SIZE_CODES, so the same code value links two separate lists.
    const std::vector<double> w = GetAcValue(code);
    for (std::size_t i = 0; i < n; ++i) {
      const double s = seg.at(i);
      const double weight = w.at(i);
      const double nozzle = nozzles.at(i);
      // Two flushings with 400 nozzles, 10 dots per nozzle and a weight of 5 add 2 * (400 * 50) =
      // 40000. Each code adds to the same ink's sum.
      result[i] += times() * (nozzle * (s * weight));
    }
  }
  return result;
}

// For flushing whose number is a fixed resource value. An absent count means 0 flushings and gives
// zeros, provided the other lists are valid.
std::vector<double> C1Calculator::CountedFlInkAmount(AnParamId countId, AnParamId matrix) const {
  const double count = static_cast<double>(First<int>(countId, 0));
  return FlInkAmount(matrix, [count] { return count; });
}

std::vector<double> C1Calculator::GetStartFlInkAmount() const {
  return CountedFlInkAmount(RSCIDS32_START_FL_NUM, RSCIDS32_START_FL_SEG);
}
std::vector<double> C1Calculator::GetIntervalFlInkAmount() const {
  return CountedFlInkAmount(RSCIDS32_INTERVAL_FL_NUM, RSCIDS32_INTERVAL_FL_SEG);
}
std::vector<double> C1Calculator::GetNvtFlInkAmount() const {
  return CountedFlInkAmount(RSCIDS32_NVT_FL_NUM, RSCIDS32_NVT_FL_SEG);
}

// GetPeriodFlNum is virtual, so each printer kind supplies its own count while the amount is
// worked out in one place.
std::vector<double> C1Calculator::GetPeriodFlInkAmount() const {
  // The printer kind's count is taken anew for every ink and code.
  return FlInkAmount(RSCIDS32_PERIOD_FL_SEG, [this] { return static_cast<double>(GetPeriodFlNum()); });
}

int C1Calculator::GetCrSpeedGroupNo() const { return GetParamPerUnit<int>(RSCIDS32_CR_SPEED_GROUP_NO); }

// Looks up the time by speed group, rate and print mode. The group comes from the current unit;
// the host sets the rate and mode, which default to 100 and 0.
double C1Calculator::GetPassTime() const {
  const auto* groups = Param<int>(RSCIDS32_CR_SPEED_GROUP_LIST);
  const std::size_t gi = PositionOr0(groups, GetCrSpeedGroupNo());
  const std::size_t g = groups != nullptr ? groups->size() : 0;
  const auto* rates = Param<int>(RSCIDS32_CRS_RATE_LIST);
  const std::size_t ri = PositionOr0(rates, First<int>(ANIDS32_AN_CRS_RATE, 100));
  const std::size_t r = rates != nullptr ? rates->size() : 0;
  const auto* modes = Param<int>(RSCIDS32_SPECIAL_PRINT_MODE_LIST);
  const std::size_t mi = PositionOr0(modes, First<int>(ANIDS32_AN_SPECIAL_PRINT_MODE, 0));
  const std::size_t m = modes != nullptr ? modes->size() : 0;
  const auto* table = Param<double>(RSCIDS32_PASS_TIME);
  if (table == nullptr) throw InvalidResource("{0} is empty.", RSCIDS32_PASS_TIME);
  // An absent list has size 0 and makes the product 0, so this check passes; at() below still
  // throws if the index lies outside the table.
  if (table->size() < r * g * m) {
    throw InvalidResource("size mismatch between {0}, {1}, {2} and {3}.", RSCIDS32_PASS_TIME,
                          RSCIDS32_CR_SPEED_GROUP_LIST, RSCIDS32_CRS_RATE_LIST, RSCIDS32_SPECIAL_PRINT_MODE_LIST);
  }
  // With 2 modes, 3 groups and 4 rates the table needs 24 values, and the last index of each gives
  // (1 * 3 + 2) * 4 + 3 = 23, its final element.
  return table->at((mi * g + gi) * r + ri);
}

}  // namespace selvik
