// Record types of a LUT resource. Every record begins with its 4-byte
// signature; the runs behind it are packed without padding, little-endian.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "halftone/calib/YRIPTagData.h"

// A signature as interfaces take it: the little-endian reading of its four
// characters in file order ("clut" is 0x74756C63).
constexpr std::uint32_t YRIPSig(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// The base record: the signature alone. Used for signatures without a layout
// of their own and as the probe that reads a record's signature.
class CYRIPRsrcTagBase : public CYRIPTagData {
 public:
  CYRIPRsrcTagBase();
  std::uint32_t Signature() const { return Element(0); }
  bool SetSignature(std::uint32_t sig) { return SetElement(0, 0, sig); }

  struct RunDef {
    std::uint32_t elementSize;
    std::uint32_t count;  // fixed count; ignored when callback is set
    CountCallback callback = nullptr;
  };

 protected:
  // Adds the runs behind the signature and writes the default signature.
  void Build(std::uint32_t sig, std::initializer_list<RunDef> runs);
};

class CYRIPRsrcTagTypeMediaId : public CYRIPRsrcTagBase { public: CYRIPRsrcTagTypeMediaId(); };
class CYRIPRsrcTagTypeTargetGamma : public CYRIPRsrcTagBase { public: CYRIPRsrcTagTypeTargetGamma(); };
class CYRIPRsrcTagTypeColorSpace : public CYRIPRsrcTagBase { public: CYRIPRsrcTagTypeColorSpace(); };
class CYRIPRsrcTagTypeEncodeDecode : public CYRIPRsrcTagBase { public: CYRIPRsrcTagTypeEncodeDecode(); };
class CYRIPRsrcTagTypeDoubleGamma : public CYRIPRsrcTagBase { public: CYRIPRsrcTagTypeDoubleGamma(); };
class CYRIPRsrcTagTypeModelCode : public CYRIPRsrcTagBase { public: CYRIPRsrcTagTypeModelCode(); };
class CYRIPRsrcTagTypeGammaConversionTable : public CYRIPRsrcTagBase { public: CYRIPRsrcTagTypeGammaConversionTable(); };
class CYRIPRsrcTagTypeGammaConversionTable16 : public CYRIPRsrcTagBase { public: CYRIPRsrcTagTypeGammaConversionTable16(); };
class CYRIPRsrcTagTypeChromaControl : public CYRIPRsrcTagBase { public: CYRIPRsrcTagTypeChromaControl(); };
class CYRIPRsrcTagTypeDensityControl : public CYRIPRsrcTagBase { public: CYRIPRsrcTagTypeDensityControl(); };
class CYRIPRsrcTagTypeHueControl : public CYRIPRsrcTagBase { public: CYRIPRsrcTagTypeHueControl(); };
class CYRIPRsrcTagTypeResolution : public CYRIPRsrcTagBase { public: CYRIPRsrcTagTypeResolution(); };
class CYRIPRsrcTagTypeResourceType : public CYRIPRsrcTagBase { public: CYRIPRsrcTagTypeResourceType(); };

class CYRIPRsrcTagTypeColorToneControl : public CYRIPRsrcTagBase {
 public:
  explicit CYRIPRsrcTagTypeColorToneControl(const char* unused = nullptr);
};

// Ink duty: the layout depends on the resource version (the header's four
// decimal digits); from 5100 on it carries N ink codes and N duties.
class CYRIPRsrcTagTypeInkDuty : public CYRIPRsrcTagBase {
 public:
  explicit CYRIPRsrcTagTypeInkDuty(const char* version, const char* unused = nullptr);
  std::int32_t Version() const { return version_; }

 private:
  std::int32_t version_ = 0;
};

// The colour-LUT family: inputChan, outputChan, a carried byte, gridCount,
// (four further runs for "egry" and "xmtp"), inkColorPosition, gridPoint and
// the table, grid node after grid node with the last input varying fastest.
class CYRIPRsrcColorTable : public CYRIPRsrcTagBase {
 public:
  struct Layout {
    std::uint32_t sig;
    bool mono;                   // one gridCount byte for all inputs
    std::uint8_t gridCountWidth; // 1, or 2 for "xmtp"
    bool inkPosition;
    bool further;                // the four further runs of "egry" and "xmtp"
    std::uint8_t pointWidth;
    std::uint8_t clutWidth;
  };

  std::uint8_t inputChan() const { return static_cast<std::uint8_t>(Element(1)); }
  std::uint8_t outputChan() const { return static_cast<std::uint8_t>(Element(2)); }
  std::uint32_t gridCount(int k) const;
  // Pointer to the grid points of input k (g[k] elements), or null.
  std::uint8_t* gridPoint(int k) const;
  // Pointer to the O values of grid node n, or null past the last node.
  std::uint8_t* clut(std::uint64_t n) const;
  std::uint64_t nodeCount() const;

  int gridCountRun() const { return 4; }
  int inkPositionRun() const { return layout_->inkPosition ? (layout_->further ? 9 : 5) : -1; }
  int gridPointRun() const { return layout_->mono ? 5 : inkPositionRun() + 1; }
  int clutRun() const { return gridPointRun() + 1; }
  const Layout& layout() const { return *layout_; }

 protected:
  explicit CYRIPRsrcColorTable(const Layout& layout);
  bool Recount(std::initializer_list<int> runs);

  const Layout* layout_;
};

// 8-bit and 16-bit colour tables with the setters that keep the runs in step.
class CYRIPRsrcColorTableEditable : public CYRIPRsrcColorTable {
 public:
  bool inputChan(std::uint8_t v);
  bool outputChan(std::uint8_t v);
  bool gridCount(int k, std::uint8_t v);
  using CYRIPRsrcColorTable::gridCount;
  using CYRIPRsrcColorTable::inputChan;
  using CYRIPRsrcColorTable::outputChan;

 protected:
  using CYRIPRsrcColorTable::CYRIPRsrcColorTable;
};

class CYRIPRsrcTagTypeColorLookupTable : public CYRIPRsrcColorTableEditable {
 public:
  explicit CYRIPRsrcTagTypeColorLookupTable(const char* unused = nullptr);
};
class CYRIPRsrcTagTypeColorLookupTable16 : public CYRIPRsrcColorTableEditable {
 public:
  explicit CYRIPRsrcTagTypeColorLookupTable16(const char* unused = nullptr);
};

class CYRIPRsrcMonochromeBase : public CYRIPRsrcColorTable {
 public:
  bool gridCount(std::uint8_t v);
  using CYRIPRsrcColorTable::gridCount;

 protected:
  using CYRIPRsrcColorTable::CYRIPRsrcColorTable;
};
class CYRIPRsrcTagTypeMonochromeTable : public CYRIPRsrcMonochromeBase {
 public:
  explicit CYRIPRsrcTagTypeMonochromeTable(const char* unused = nullptr);
};
class CYRIPRsrcTagTypeMonochromeTable16 : public CYRIPRsrcMonochromeBase {
 public:
  explicit CYRIPRsrcTagTypeMonochromeTable16(const char* unused = nullptr);
};
class CYRIPRsrcTagTypeEnhancedGrayTable : public CYRIPRsrcColorTable {
 public:
  explicit CYRIPRsrcTagTypeEnhancedGrayTable(const char* unused = nullptr);
};
class CYRIPRsrcTagTypeExtendedMonoTone : public CYRIPRsrcColorTable {
 public:
  explicit CYRIPRsrcTagTypeExtendedMonoTone(const char* unused = nullptr);
};

// The tag factory: a record object for a signature (version: the header's
// version field, used by "inkd"). Unknown signatures get the base record.
// Null when the record cannot be built.
std::unique_ptr<CYRIPRsrcTagBase> YRIPNewTagType(std::uint32_t sig, const char* version);
