/*
 * Holds the inputs of a LUT build behind an opaque handle and produces the result LUT on request.
 * Setting up an instance fixes the channel counts and ink codes, and a replacement LUT or an ink
 * function set later must fit them. A build parses the stored LUT afresh, lets the calibration and
 * ink passes change that parsed object as the mode asks, and serialises it into the result buffer.
 * The stored inputs stay as they were, so a build can be repeated with other settings. The caller
 * then fetches the result with a size query followed by a copy.
 */
#include "halftone/ycalib/YCALIBJobCtrl.h"

#include <cstring>
#include <new>

#include "halftone/rsccoder/YRIPCompress.h"
#include "halftone/ycalib/YCALIBApplyCtrl.h"
#include "halftone/ycalib/YCALIBGuard.h"

namespace {

template <typename F>
std::uint32_t Guard(F&& f) {
  return YCALIBGuard(YCALIB_ERR_MEMORY, YCALIB_ERR_UNEXPECTED, f);
}

void Assign(std::vector<std::uint8_t>& to, const void* data, std::uint32_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  to.assign(p, p + size);
}

}  // namespace

// Swapping with an empty vector gives the memory back, which clear() need not do. The instance
// ends as newly constructed, so the destructor's second call after YCALIB_DeleteInstance has no
// effect.
std::uint32_t CYCALIBJobCtrl::Finalize() {
  std::vector<std::uint8_t>().swap(lut_);
  std::vector<std::uint8_t>().swap(result_);
  std::vector<std::uint8_t>().swap(calib_);
  std::vector<_SYCALIB_INKVALUE_FUNC_INFO>().swap(inkFuncs_);
  outputs_ = inputs_ = width_ = 0;
  outputForm_ = 0;
  initialised_ = false;
  context_ = nullptr;
  return YCALIB_OK;
}

// Unwraps into a temporary, then parses that. The two tests differ because Decompress reports
// success as 0 and Read as a positive value.
std::uint32_t CYCALIBJobCtrl::ReadLUTResource(const std::uint8_t* data, std::uint32_t size, CYRIPLUTResource& lut) {
  if (data == nullptr || size == 0 || size > 0x7FFFFFFFu) return YCALIB_ERR_LUT;
  CYRIPMemData plain;
  if (CYRIPDecompress().Decompress(data, size, plain) != 0) return YCALIB_ERR_LUT;
  if (lut.Read(static_cast<std::int32_t>(plain.Size()), plain.Data()) <= 0) return YCALIB_ERR_LUT;
  return YCALIB_OK;
}

std::uint32_t CYCALIBJobCtrl::ReadLUTResource(CYRIPLUTResource& lut) const {
  if (lut_.empty()) return YCALIB_ERR_MISSING;
  // The cast loses nothing: lut_ is filled only after the static overload has accepted the same
  // size.
  return ReadLUTResource(lut_.data(), static_cast<std::uint32_t>(lut_.size()), lut);
}

// Starts from an empty state, so a failed second call also drops what the instance held. The
// parsed view is temporary; only its counts, width and ink codes are kept beside the raw bytes.
std::uint32_t CYCALIBJobCtrl::Initailize(const std::uint8_t* lut, std::uint32_t size, void* context) {
  Finalize();
  const std::uint32_t r = Guard([&]() -> std::uint32_t {
    CYRIPLUTResource view;
    const std::uint32_t code = ReadLUTResource(lut, size, view);
    if (code != YCALIB_OK) return code;
    Assign(lut_, lut, size);
    const int outputs = view.GetColorLUT_OutputChan();
    const int inputs = view.GetColorLUT_InputChan();
    if (outputs <= 0 || inputs < 0) return YCALIB_ERR_LUT;
    outputs_ = static_cast<std::uint32_t>(outputs);
    inputs_ = static_cast<std::uint32_t>(inputs);
    width_ = view.Width();
    const std::uint8_t* inks = view.GetColorLUT_InkColorPosition();
    if (inks == nullptr) return YCALIB_ERR_LUT;
    // Entry i describes output channel i and starts without a function. UpdateLUTResource relies
    // on this order.
    inkFuncs_.assign(outputs_, {0, 0, nullptr});
    for (std::uint32_t i = 0; i < outputs_; ++i) inkFuncs_[i] = {inks[i], static_cast<std::uint8_t>(i), nullptr};
    context_ = context;
    initialised_ = true;
    return YCALIB_OK;
  });
  // A failure after the copy, such as missing ink codes, would otherwise leave lut_ filled, and
  // Create looks at lut_, not at initialised_.
  if (r != YCALIB_OK) Finalize();
  return r;
}

std::uint32_t CYCALIBJobCtrl::GetValue(std::int32_t id, std::int32_t* size, void* buffer) const {
  if (size == nullptr) return YCALIB_ERR_NULL;
  const std::uint8_t* data;
  std::size_t stored;
  switch (id) {
    case YCALIB_VALUE_LUT: data = lut_.data(), stored = lut_.size(); break;
    case YCALIB_VALUE_CALIB: data = calib_.data(), stored = calib_.size(); break;
    case YCALIB_VALUE_RESULT: data = result_.data(), stored = result_.size(); break;
    // A single member byte, so unlike the buffers it is never reported as missing.
    case YCALIB_VALUE_OUTPUT_FORM: data = &outputForm_, stored = 1; break;
    default: return YCALIB_ERR_ID;
  }
  if (stored == 0) return YCALIB_ERR_MISSING;
  if (buffer == nullptr) {
    *size = static_cast<std::int32_t>(stored);
    return YCALIB_OK;
  }
  // The size must match exactly; a larger buffer is refused too. For a 100-byte result, 120 gives
  // YCALIB_ERR_SIZE.
  if (*size < 0 || static_cast<std::size_t>(*size) != stored) return YCALIB_ERR_SIZE;
  std::memcpy(buffer, data, stored);
  return YCALIB_OK;
}

std::uint32_t CYCALIBJobCtrl::SetValue(std::int32_t id, std::int32_t ink, std::int32_t size, const void* data) {
  return Guard([&]() -> std::uint32_t {
    switch (id) {
      case YCALIB_VALUE_LUT:
        if (size == 0) return YCALIB_ERR_SIZE;
        if (size < 0 || data == nullptr) return YCALIB_ERR_LUT;
        return UpdateLUTResource(static_cast<const std::uint8_t*>(data), static_cast<std::uint32_t>(size));
      // Null restores form 0, the compressed one, but the size must still be 1. A change takes
      // effect at the next Create; an existing result keeps its form.
      case YCALIB_VALUE_OUTPUT_FORM: {
        if (size != 1) return YCALIB_ERR_SIZE;
        if (data == nullptr) {
          outputForm_ = 0;
          return YCALIB_OK;
        }
        const std::uint8_t form = *static_cast<const std::uint8_t*>(data);
        if (form >= 2) return YCALIB_ERR_FORM;
        outputForm_ = form;
        return YCALIB_OK;
      }
      case YCALIB_VALUE_CALIB:
        if (size < 0) return YCALIB_ERR_SIZE;
        return UpdateCalibResource(static_cast<const std::uint8_t*>(data), static_cast<std::uint32_t>(size));
      // Here `data` is the function's address itself, not a pointer to it. This is the one
      // identifier that uses `ink`.
      case YCALIB_VALUE_INK_FUNC:
        if (size != 8) return YCALIB_ERR_SIZE;
        return UpdateInkValueFunc(ink, data);
      default:
        return YCALIB_ERR_ID;
    }
  });
}

// The ink functions already set stay tied to channels by position, so the new LUT must have the
// same ink codes in the same order: with 1, 2, 3 stored, 1, 3, 2 is refused. The checks come
// before the copy, so a refused LUT leaves the old one in place.
std::uint32_t CYCALIBJobCtrl::UpdateLUTResource(const std::uint8_t* data, std::uint32_t size) {
  if (!initialised_) return YCALIB_ERR_MISSING;
  CYRIPLUTResource view;
  const std::uint32_t r = ReadLUTResource(data, size, view);
  if (r != YCALIB_OK) return r;
  if (view.GetColorLUT_InputChan() != static_cast<int>(inputs_) ||
      view.GetColorLUT_OutputChan() != static_cast<int>(outputs_))
    return YCALIB_ERR_LUT;
  const std::uint8_t* inks = view.GetColorLUT_InkColorPosition();
  if (inks == nullptr) return YCALIB_ERR_LUT;
  for (std::uint32_t i = 0; i < outputs_; ++i)
    if (inks[i] != inkFuncs_[i].inkCode) return YCALIB_ERR_LUT;
  Assign(lut_, data, size);
  width_ = view.Width();
  return YCALIB_OK;
}

// Null data removes the calibration whatever the size. The bytes are not unwrapped here, so a
// damaged resource shows up only in Create with mode bit 0.
std::uint32_t CYCALIBJobCtrl::UpdateCalibResource(const std::uint8_t* data, std::uint32_t size) {
  if (data != nullptr && size == 0) return YCALIB_ERR_SIZE;
  std::vector<std::uint8_t>().swap(calib_);
  if (data == nullptr) return YCALIB_OK;
  Assign(calib_, data, size);
  return YCALIB_OK;
}

// The first channel with this ink code takes the function; null removes it. Codes are bytes, so an
// ink of 300 or -1 matches nothing.
std::uint32_t CYCALIBJobCtrl::UpdateInkValueFunc(std::int32_t ink, const void* function) {
  if (!initialised_) return YCALIB_ERR_MISSING;
  for (auto& e : inkFuncs_) {
    if (static_cast<std::int32_t>(e.inkCode) == ink) {
      e.function = reinterpret_cast<YCALIB_INKVALUE_FUNC>(const_cast<void*>(function));
      return YCALIB_OK;
    }
  }
  return YCALIB_ERR_INK;
}

std::uint32_t CYCALIBJobCtrl::Create(std::int32_t mode) {
  return Guard([&]() -> std::uint32_t {
    // The cast also rejects negative modes: -1 becomes 4294967295. Mode 0 is valid and only writes
    // the LUT out again.
    if (static_cast<std::uint32_t>(mode) > 3) return YCALIB_ERR_ID;
    CYRIPLUTResource lut;
    std::uint32_t r = ReadLUTResource(lut);
    if (r != YCALIB_OK) return r;
    const int inputs = lut.GetColorLUT_InputChan();
    if (inputs != 3 && inputs != 4) return YCALIB_ERR_LUT;
    // Calibration goes first, so the ink functions receive calibrated values. A failure in either
    // pass leaves the previous result untouched.
    if ((mode & 1) != 0 && (r = ApplyCalibResource(lut)) != YCALIB_OK) return r;
    if ((mode & 2) != 0 && (r = ReCalcInkValue(lut)) != YCALIB_OK) return r;
    return CreateResultLUTResource(lut);
  });
}

std::uint32_t CYCALIBJobCtrl::ApplyCalibResource(CYRIPLUTResource& lut) {
  if (calib_.empty()) return YCALIB_ERR_MISSING;
  CYRIPMemData plain;
  if (CYRIPDecompress().Decompress(calib_.data(), static_cast<std::uint32_t>(calib_.size()), plain) != 0)
    return YCALIB_ERR_CALIB;
  // Borrows the bytes of `plain`, which must therefore outlive it.
  CYCALIBApplyCtrl apply;
  std::uint32_t r = apply.Initialize(plain.Data(), plain.Size());
  if (r == 0) r = apply.Apply(lut);
  apply.Finalize();
  return r == 0 ? YCALIB_OK : YCALIB_ERR_CALIB;
}

std::uint32_t CYCALIBJobCtrl::ReCalcInkValue(CYRIPLUTResource& lut) {
  if (inkFuncs_.empty()) return YCALIB_ERR_MISSING;
  CYCALIBReCalcInkCtrl recalc;
  // Refuses a table without any function, so mode bit 1 fails until one has been set.
  std::uint32_t r = recalc.Initialize(inkFuncs_.data(), outputs_, context_);
  if (r == 0) r = recalc.Recalculation(lut);
  recalc.Finalize();
  return r == 0 ? YCALIB_OK : YCALIB_ERR_MISSING;
}

std::uint32_t CYCALIBJobCtrl::CreateResultLUTResource(CYRIPLUTResource& lut) {
  std::uint32_t size = 0;
  if (lut.GetResourceSize(&size) != 1 || size == 0 || size > 0x7FFFFFFFu) return YCALIB_ERR_LUT;
  // The old result is released before the new buffer is allocated; from here on a failure loses
  // it.
  std::vector<std::uint8_t>().swap(result_);
  try {
    result_.resize(size);
  } catch (const std::bad_alloc&) {
    return YCALIB_ERR_MEMORY;
  }
  if (lut.Write(result_.data(), size, 0) != 1) {
    // A half-written image is no result.
    std::vector<std::uint8_t>().swap(result_);
    return YCALIB_ERR_LUT;
  }
  return outputForm_ == 1 ? YCALIB_OK : CompressLUTResource();
}

// Swaps the plain image in result_ for its wrapped form. The signed cast holds because
// CreateResultLUTResource limits the size to 0x7FFFFFFF.
std::uint32_t CYCALIBJobCtrl::CompressLUTResource() {
  if (result_.empty()) return YCALIB_ERR_LUT;
  CYRIPMemData wrapped;
  if (CYRIPCompress().Compress(result_.data(), static_cast<std::int32_t>(result_.size()), wrapped) != 0)
    return YCALIB_ERR_LUT;
  std::vector<std::uint8_t>().swap(result_);
  if (wrapped.Size() == 0) return YCALIB_ERR_MEMORY;
  Assign(result_, wrapped.Data(), wrapped.Size());
  return YCALIB_OK;
}

// ---------------------------------------------------------------- C interface

namespace {

CYCALIBJobCtrl* Job(void* handle) { return static_cast<CYCALIBJobCtrl*>(handle); }

}  // namespace

// The LUT bytes are copied, while `context` is kept as a pointer and handed to the ink functions.
// The handle is nulled first, so after a failure it can still go to YCALIB_DeleteInstance.
std::uint32_t YCALIB_CreateInstance(void** handle, unsigned int size, unsigned char* lut, void* context) {
  if (handle == nullptr) return YCALIB_ERR_NULL;
  *handle = nullptr;
  return Guard([&]() -> std::uint32_t {
    auto* job = new (std::nothrow) CYCALIBJobCtrl();
    if (job == nullptr) return YCALIB_ERR_MEMORY;
    const std::uint32_t r = job->Initailize(lut, size, context);
    if (r != YCALIB_OK) {
      delete job;
      return r;
    }
    *handle = job;
    return YCALIB_OK;
  });
}

// Nulls the caller's handle, so a repeated call through the same variable succeeds and does
// nothing.
std::uint32_t YCALIB_DeleteInstance(void** handle) {
  if (handle == nullptr) return YCALIB_ERR_NULL;
  if (*handle == nullptr) return YCALIB_OK;
  CYCALIBJobCtrl* job = Job(*handle);
  job->Finalize();
  delete job;
  *handle = nullptr;
  return YCALIB_OK;
}

std::uint32_t YCALIB_SetValue(void* handle, int id, int ink, unsigned int size, const void* data) {
  if (handle == nullptr) return YCALIB_ERR_NULL;
  // Keeps the signed cast below from going negative: 0x80000000 would become -2147483648.
  if (size > 0x7FFFFFFFu) return YCALIB_ERR_SIZE;
  return Guard([&] { return Job(handle)->SetValue(id, ink, static_cast<std::int32_t>(size), data); });
}

std::uint32_t YCALIB_GetValue(void* handle, int id, int* size, void* buffer) {
  if (handle == nullptr) return YCALIB_ERR_NULL;
  return Guard([&] { return Job(handle)->GetValue(id, size, buffer); });
}

std::uint32_t YCALIB_Create(void* handle, int mode) {
  if (handle == nullptr) return YCALIB_ERR_NULL;
  return Guard([&] { return Job(handle)->Create(mode); });
}
