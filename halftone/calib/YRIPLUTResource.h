// The view of one LUT resource that the calibration controllers work with:
// one consistent set of either 8-bit or 16-bit colour tables, the colour table
// and its geometry, a rewritten colour table taken back, the whole set
// converted between the two widths, and the resource written into memory.
//
// Results are 1 for success and 0 for failure unless said otherwise; nothing
// throws to the caller.
#pragma once
#include <cstdint>
#include <memory>

#include "halftone/calib/YRIPQvsResource.h"

class CYRIPLUTResource {
 public:
  CYRIPLUTResource();
  virtual ~CYRIPLUTResource();
  CYRIPLUTResource(const CYRIPLUTResource&) = delete;
  CYRIPLUTResource& operator=(const CYRIPLUTResource&) = delete;

  // Parses the bytes and checks the table set; on failure the object is
  // empty again.
  int Read(std::int32_t size, const std::uint8_t* data);
  // Sizes the image and assigns the record offsets that Write uses.
  int GetResourceSize(std::uint32_t* size);
  // Mode 0 writes the tables as they are; mode 1 first converts a 16-bit set
  // to 8 bits, mode 2 an 8-bit set to 16 bits. In modes 1 and 2 the image is
  // laid out anew after the conversion, and the write is refused when it no
  // longer fits `size`: the converted set stays, so GetResourceSize then
  // tells the size for a mode-0 write.
  int Write(std::uint8_t* buffer, std::uint32_t size, int mode);

  // 1 for the 8-bit colour table, 2 for the 16-bit one, 0 when nothing valid is loaded.
  std::uint32_t Width() const { return width_; }
  std::uint32_t ResourceType() const { return type_; }

  // Geometry of the colour table of the current width; -1 or null on failure.
  int GetColorLUT_InputChan() const;
  int GetColorLUT_OutputChan() const;
  int GetColorLUT_GridCount(int input) const;
  const std::uint8_t* GetColorLUT_InkColorPosition() const;
  int GetColorLUT_GridPoint(int input, int index) const;
  // The whole table as stored values (node after node, the outputs of a node
  // together); null unless the table has 3 or 4 inputs. Valid until the
  // cache is dropped.
  const std::int32_t* GetColorLUT_clut();
  // The cached values of grid node n; null past the last node.
  const std::int32_t* GetColorLUT_clut(std::uint64_t node);
  // Number of values GetColorLUT_clut() hands out (0 when it would fail).
  std::uint64_t ColorLUTValueCount() const;
  // Stores every value's low 8 or 16 bits; drops the cache.
  int SetColorLUT_clut(const std::int32_t* values);

  int ChangeResource8to16();
  int ChangeResource16to8();
  int ChangeCLUTtoWLUT();
  int ChangeWLUTtoCLUT();
  int ChangeMLUTtoWMLT();
  int ChangeWMLTtoMLUT();
  int ChangeCGRYtoWGRY();
  int ChangeWGRYtoCGRY();
  int ChangeGMCNtoWGCN();
  int ChangeWGCNtoGMCN();

  void _MemFree();
  const CYRIPQvsResource& Resource() const { return resource_; }
  CYRIPQvsResource& Resource() { return resource_; }

 private:
  int CheckQVSResource() const;
  int _GetValue();
  int _WriteBinary(std::uint8_t* buffer, std::uint32_t size, int mode);
  void Empty();
  CYRIPRsrcColorTable* Table() const;
  int ConvertColourTable(std::uint32_t from, std::uint32_t to, bool gray);
  int ConvertMono(std::uint32_t from, std::uint32_t to);
  int ConvertGamma(std::uint32_t from, std::uint32_t to);
  int ConvertSet(bool to16);

  std::uint32_t type_ = 0;
  std::uint32_t width_ = 0;
  std::unique_ptr<std::int32_t[]> cache_;
  std::uint64_t cacheCount_ = 0;
  CYRIPQvsResource resource_;
};
