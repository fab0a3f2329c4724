// Job and page state machine of an instance. A refused call returns 4 and
// changes nothing; an accepted one may move the instance to another state.
#pragma once
#include <cstdint>

namespace selvik {

class Selvik;

class SelvikState {
 public:
  static constexpr std::int32_t kNotAllowed = 4;

  virtual ~SelvikState() = default;
  virtual std::int32_t StartJob(Selvik&) { return kNotAllowed; }
  virtual std::int32_t EndJob(Selvik&) { return kNotAllowed; }
  virtual std::int32_t StartPage(Selvik&) { return kNotAllowed; }
  virtual std::int32_t EndPage(Selvik&) { return kNotAllowed; }
  virtual std::int32_t SetValue(Selvik&) { return 0; }
  virtual std::int32_t GetValue(Selvik&) { return 0; }
  virtual std::int32_t AddDotCount(Selvik&) { return kNotAllowed; }
  virtual std::int32_t StartRepeatMode(Selvik&) { return kNotAllowed; }
  virtual std::int32_t EndRepeatMode(Selvik&) { return kNotAllowed; }

 protected:
  static void ChangeState(Selvik& instance, SelvikState* next);
};

// Stateless process-wide singletons; creation on first use is thread-safe.
class SelvikState_Init : public SelvikState {
 public:
  static SelvikState* Instance();
  std::int32_t StartJob(Selvik&) override;
};

class SelvikState_Job : public SelvikState {
 public:
  static SelvikState* Instance();
  std::int32_t EndJob(Selvik&) override;
  std::int32_t StartPage(Selvik&) override;
  std::int32_t StartRepeatMode(Selvik&) override;
};

class SelvikState_Page : public SelvikState {
 public:
  static SelvikState* Instance();
  std::int32_t EndPage(Selvik&) override;
  std::int32_t AddDotCount(Selvik&) override { return 0; }
};

class SelvikState_RepMode : public SelvikState {
 public:
  static SelvikState* Instance();
  std::int32_t StartPage(Selvik&) override;
  std::int32_t EndRepeatMode(Selvik&) override;
};

class SelvikState_RepPage : public SelvikState {
 public:
  static SelvikState* Instance();
  std::int32_t EndPage(Selvik&) override;
  std::int32_t AddDotCount(Selvik&) override { return 0; }
};

}  // namespace selvik
