// The printer kinds: how each derives print length, pass count and the number
// of periodic flushings of a page.
#include <algorithm>
#include <cmath>
#include <climits>

#include "inkestimate/selvik/BuildInfo.h"
#include "inkestimate/selvik/Calculator.h"
#include "inkestimate/selvik/Except.h"

namespace selvik {

double C1Calculator::GetFeed() const {
  const int feedDots = GetParamPerUnit<int>(RSCIDS32_FEED_DOTS);
  return static_cast<double>(feedDots) / GetPrtResY() * 127 / 5;
}

bool C1Calculator::IsBiDirection() const { return First<int>(ANIDS32_AN_PRINT_BI_DIRECTION, 0) == 1; }

int C1Calculator::GetScanNum(int passes) const {
  return IsBiDirection() ? passes : ToInt(2.0 * passes, "Scan count");
}

// DTF ------------------------------------------------------------------------

double C1Calculator_DTF::GetPrintLength() const { return GetImageLength(); }

int C1Calculator_DTF::GetPassNum() const {
  int k = GetParamPerUnit<int>(RSCIDS32_PASS_NUM);
  // The older build counts at least two passes per raster line.
  if constexpr (build::kOlder) k = std::max(k, 2);
  const double length = GetPrintLength();
  const double feed = GetFeed();
  return ToInt(std::ceil(length / feed + k + (-1.0)), "Pass count");
}

int C1Calculator_DTF::GetPeriodFlNum() const {
  const int passes = GetPassNum();
  const double interval = First<double>(RSCIDS32_PERIOD_FL_INTERVAL, 0.0);
  const int scans = GetScanNum(passes);
  const double passTime = GetPassTime();
  // A zero pass time gives no number of passes per flushing interval.
  if (passTime == 0.0) throw InvalidResource("{0} is zero.", RSCIDS32_PASS_TIME);
  const double perInterval = std::floor(interval / passTime);
  if (std::isnan(perInterval)) throw InvalidResource("{0} {1} is out of range.", "Passes per flushing", perInterval);
  // At least one flushing per scan; at most INT_MAX passes per flushing.
  const int per = perInterval < 1.0 ? 1 : perInterval >= INT_MAX ? INT_MAX : static_cast<int>(perInterval);
  return scans / per;
}

// LFP ------------------------------------------------------------------------

double C1Calculator_LFP::GetPrintLength() const {
  const double length = GetImageLength();
  const auto* pitch = Param<double>(RSCIDS32_LENGTH_REPEAT_PITCH);
  const auto* count = Param<int>(RSCIDS32_LENGTH_REPEAT_NUM);
  if (pitch == nullptr || count == nullptr) return length;
  return length + pitch->front() * static_cast<double>(static_cast<long long>(count->front()) - 1);
}

int C1Calculator_LFP::GetPassNum() const {
  const double length = GetPrintLength();
  return ToInt(std::ceil(length / GetFeed()), "Pass count");
}

double C1Calculator_LFP::GetPrintTime() const {
  const double width = GetImageWidth();
  const double extra = First<double>(RSCIDS32_CR_EXTRA_LENGTH, 0.0);
  const double speed = GetParamPerVsd(RSCIDS32_CR_SPEED);
  const int scans = GetScanNum(GetPassNum());
  return scans * ((width + extra) / speed);
}

int C1Calculator_LFP::GetPeriodFlNum() const {
  const double time = GetPrintTime();
  const auto* interval = Param<double>(RSCIDS32_PERIOD_FL_INTERVAL);
  // Without a flushing interval the number of flushings is undefined.
  if (interval == nullptr) throw InvalidResource("{0} is empty.", RSCIDS32_PERIOD_FL_INTERVAL);
  if (interval->front() == 0.0) throw InvalidResource("{0} is zero.", RSCIDS32_PERIOD_FL_INTERVAL);
  return ToInt(std::trunc(time / interval->front()), "Periodic flushing count");
}

// DTG ------------------------------------------------------------------------

int C1Calculator_DTG::GetPeriodFlJudgeNum() const {
  double interval, speed, width, margin, extra, turn;
  if constexpr (build::kOlder) {
    // The older build reads its inputs in this order and has no per-unit
    // turn time.
    interval = First<double>(RSCIDS32_PERIOD_FL_INTERVAL, 0.0);
    speed = GetParamPerVsd(RSCIDS32_CR_SPEED);
    width = GetImageWidth();
    margin = 2 * First<double>(RSCIDS32_JUDGE_MARGIN, 0.0);
    width = GetImageWidth();
    extra = First<double>(RSCIDS32_CR_EXTRA_LENGTH, 0.0);
    const double time1 = GetParamPerVsd(RSCIDS32_JUDGE_TIME1);
    turn = time1 + GetParamPerVsd(RSCIDS32_JUDGE_TIME2);
    speed = GetParamPerVsd(RSCIDS32_CR_SPEED);
  } else {
    const double time1 = GetParamPerVsd(RSCIDS32_JUDGE_TIME1);
    turn = time1 + GetParamPerVsd(RSCIDS32_JUDGE_TIME2);
    if (Param<double>(RSCIDS32_JUDGE_UNIT_TIME) != nullptr) {
      turn = GetParamPerUnit<double>(RSCIDS32_JUDGE_UNIT_TIME) * 1000.0;
    }
    interval = First<double>(RSCIDS32_PERIOD_FL_INTERVAL, 0.0);
    speed = GetParamPerVsd(RSCIDS32_CR_SPEED);
    width = GetImageWidth();
    margin = 2 * First<double>(RSCIDS32_JUDGE_MARGIN, 0.0);
    extra = First<double>(RSCIDS32_CR_EXTRA_LENGTH, 0.0);
  }
  const double numerator = (interval * speed + width) - margin;
  const double denominator = 2 * ((turn / 1000.0) * speed + (width + extra));
  return ToInt(std::trunc(numerator / denominator + 1.0), "Periodic flushing judge number");
}

int C1Calculator_DTG::GetPeriodFlNum() const {
  const int passes = GetPassNum();
  long long judge = GetPeriodFlJudgeNum();
  if (IsBiDirection()) judge *= 2;
  // Passes per flushing must be positive, or the count would divide by zero.
  if (judge <= 0) throw InvalidResource("Periodic flushing judge number {0} is invalid.", judge);
  return static_cast<int>(passes / judge + 1);
}

}  // namespace selvik
