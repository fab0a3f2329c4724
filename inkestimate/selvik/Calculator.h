// Ink calculators: dot counts of each page become ink amounts per ink for the
// job. Every value is read from the instance's parameter store when needed,
// so a value set between two calls takes effect at the next call.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "inkestimate/selvik/AnParamId.h"
#include "inkestimate/selvik/ParamDict.h"

namespace selvik {

class Calculator {
 public:
  virtual ~Calculator() = default;
  virtual void CalcInkAmountPerPage() = 0;
  virtual void CalcInkAmountPerJob() = 0;
  virtual void AddDotCount(int inkCount, const std::uint64_t* dots) = 0;
  // A new job or page starts from nothing: counts and page sums that a failed
  // page or job end left behind must not flow into it.
  virtual void ClearJob() = 0;
  virtual void ClearPage() = 0;
};

class CalculatorFactory {
 public:
  // Picks the printer kind from ANIDS32_AN_CALCULATOR_TYPE (absent or 0, 1, 2).
  static std::unique_ptr<Calculator> CreateInstance(ParamDict& dict);
};

class C1Calculator : public Calculator {
 public:
  explicit C1Calculator(ParamDict& dict) : dict_(dict) {}
  ~C1Calculator() override = default;

  void CalcInkAmountPerPage() override;
  void CalcInkAmountPerJob() override;
  void AddDotCount(int inkCount, const std::uint64_t* dots) override;
  void ClearJob() override;
  void ClearPage() override;

  virtual double GetPrintLength() const = 0;
  virtual int GetPassNum() const = 0;
  virtual int GetPeriodFlNum() const = 0;

  // Shared lookups.
  int GetInkNum() const;
  int GetUnitNo() const;
  int GetVsd() const;
  template <typename T>
  T GetParamPerUnit(AnParamId id) const;
  double GetParamPerVsd(AnParamId id) const;
  int GetPrtResY() const;
  double GetImageWidth() const;
  double GetImageLength() const;
  template <typename T>
  std::vector<T> ParseMatrix(AnParamId matrix, AnParamId rowKeys, int rowKey, AnParamId columnKeys) const;
  std::vector<int> GetNozzleNums() const;
  std::vector<double> GetDotCountFactors() const;

  // Printed amount.
  std::vector<double> GetPrintInkAmount() const;
  double GetPrintCoefficient(int code) const;
  std::vector<double> GetAcValue(int code) const;

  // Flushing.
  std::vector<double> GetStartFlInkAmount() const;
  std::vector<double> GetPeriodFlInkAmount() const;
  std::vector<double> GetIntervalFlInkAmount() const;
  std::vector<double> GetNvtFlInkAmount() const;
  std::vector<double> GetStartFlSeg(int code) const;
  std::vector<double> GetPeriodFlSeg(int code) const;
  std::vector<double> GetIntervalFlSeg(int code) const;
  std::vector<double> GetNvtFlSeg(int code) const;
  double GetPassTime() const;
  int GetCrSpeedGroupNo() const;

  const std::vector<double>& DotCounts() const { return dotCounts_; }
  const std::vector<std::vector<double>>& PageAmounts() const { return pageAmounts_; }

 protected:
  // Feed of one pass in mm, and scans of a pass count (doubled unless the
  // host asked for bidirectional printing).
  double GetFeed() const;
  bool IsBiDirection() const;
  int GetScanNum(int passes) const;

  template <typename T>
  const std::vector<T>* Param(AnParamId id) const {
    return dict_.Find<T>(id);
  }
  // First value of a parameter, or the fallback when it is absent.
  template <typename T>
  T First(AnParamId id, T fallback) const {
    const auto* v = Param<T>(id);
    return v != nullptr ? v->front() : fallback;
  }
  // An integer result of a floating calculation; a value that is not finite or
  // does not fit comes from resource values that cannot describe a printer.
  static int ToInt(double value, std::string_view what);

 private:
  int UnitIndex() const;
  std::vector<double> SegmentOf(AnParamId matrix, int code) const;
  std::vector<double> FlInkAmount(AnParamId matrix, const std::function<double()>& times) const;
  std::vector<double> CountedFlInkAmount(AnParamId countId, AnParamId matrix) const;
  bool IsKind(int type) const;

  ParamDict& dict_;
  std::vector<double> dotCounts_;  // rows: RSCIDS32_DOT_SIZE_CODES, columns: resource inks
  std::vector<std::vector<double>> pageAmounts_;
};

class C1Calculator_DTF : public C1Calculator {
 public:
  using C1Calculator::C1Calculator;
  double GetPrintLength() const override;
  int GetPassNum() const override;
  int GetPeriodFlNum() const override;
};

class C1Calculator_LFP : public C1Calculator {
 public:
  using C1Calculator::C1Calculator;
  double GetPrintLength() const override;
  int GetPassNum() const override;
  int GetPeriodFlNum() const override;
  double GetPrintTime() const;
};

class C1Calculator_DTG : public C1Calculator_LFP {
 public:
  using C1Calculator_LFP::C1Calculator_LFP;
  int GetPeriodFlNum() const override;
  int GetPeriodFlJudgeNum() const;
};

}  // namespace selvik
