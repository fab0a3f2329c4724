#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halftone/calib/YRIPTagData.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint64_t CountFromRun1(const CYRIPTagData* r, int) { return r ? r->Element(1) : 0; }

// signature-like fixed run, a count byte, a computed run of u16, a fixed tail
class Probe : public CYRIPTagData {
 public:
  Probe() {
    ResizeAllocTable(4);
    SetAllocTable(0, 4, 1, nullptr, nullptr);
    SetAllocTable(1, 1, 1, nullptr, nullptr);
    SetAllocTable(2, 2, 0, CountFromRun1, nullptr);
    SetAllocTable(3, 1, 2, nullptr, nullptr);
    CalcAllocTable(1);
  }
};

Bytes ProbeImage(std::uint8_t n) {
  Bytes b = {'p', 'r', 'b', 'e', n};
  for (int i = 0; i < n; ++i) {
    b.push_back(static_cast<std::uint8_t>(0x10 + i));
    b.push_back(0);
  }
  b.push_back(0xA1);
  b.push_back(0xA2);
  return b;
}

TEST(TagData, StreamingReadSizesComputedRuns) {
  const Bytes img = ProbeImage(3);
  Probe p;
  EXPECT_EQ(p.GetSize(), 7u);  // computed runs start empty
  ASSERT_EQ(p.ReadTagData(img.data(), 0, img.size() + 10), 1);
  EXPECT_EQ(p.GetSize(), img.size());
  EXPECT_EQ(p.GetAllocTableEod(-1), img.size());
  EXPECT_EQ(p.GetAllocTableOffset(3), 11u);
  EXPECT_EQ(p.Element(2, 2), 0x12u);
  Bytes out(p.GetSize());
  ASSERT_EQ(p.WriteTagData(out.data(), out.size()), 1);
  EXPECT_EQ(out, img);
  EXPECT_EQ(p.WriteTagData(out.data(), out.size() - 1), 0);  // bounded destination
  // The source must hold the whole record.
  Probe q;
  EXPECT_EQ(q.ReadTagData(img.data(), 0, img.size() - 1), 0);
  EXPECT_EQ(q.ReadTagData(nullptr, 0, 10), 0);
}

TEST(TagData, WholeImageReadKeepsItsLength) {
  Bytes img = ProbeImage(2);
  img.push_back(0x77);  // one byte more than the fields describe
  Probe p;
  ASSERT_EQ(p.ReadTagData(img.data(), static_cast<std::uint32_t>(img.size()), img.size()), 1);
  EXPECT_EQ(p.GetSize(), img.size());
  Bytes out(img.size());
  ASSERT_EQ(p.WriteTagData(out.data(), out.size()), 1);
  EXPECT_EQ(out, img);
  // Fewer bytes than the fields describe: size n, fields behind read 0.
  Probe q;
  const Bytes head = {'p', 'r', 'b', 'e', 2, 0x33};
  ASSERT_EQ(q.ReadTagData(head.data(), static_cast<std::uint32_t>(head.size()), head.size()), 1);
  EXPECT_EQ(q.GetSize(), 6u);
  EXPECT_GE(q.Capacity(), 11u);
  EXPECT_EQ(q.Element(2, 1), 0u);
  EXPECT_EQ(q.ReadTagData(head.data(), 7, head.size()), 0);  // n beyond the source
}

TEST(TagData, DataBufferIsBoundedIncludingTheElement) {
  Probe p;
  const std::uint32_t cap = p.Capacity();
  EXPECT_NE(p.GetDataBuffer(cap), nullptr);  // just behind the buffer
  EXPECT_EQ(p.GetDataBuffer(cap + 1), nullptr);
  EXPECT_NE(p.GetDataBuffer(cap - 2, 2), nullptr);
  EXPECT_EQ(p.GetDataBuffer(cap - 1, 2), nullptr);
  EXPECT_EQ(p.GetDataBuffer(2, 2, 1, 2), p.GetDataBuffer(5, 0));
  EXPECT_EQ(p.GetDataBuffer(2, 3, 1, 2), nullptr);
  EXPECT_EQ(p.GetDataBuffer(0x80000000u, 2, 0, 1), nullptr);  // would wrap in 32 bits
  EXPECT_EQ(p.GetDataBuffer(0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(p.Element(9), 0u);
  EXPECT_FALSE(p.SetElement(3, 2, 1));
  CYRIPTagData empty;
  EXPECT_EQ(empty.GetDataBuffer(0), nullptr);
}

TEST(TagData, RecountMovesTheRunsBehind) {
  const Bytes img = ProbeImage(3);
  Probe p;
  ASSERT_EQ(p.ReadTagData(img.data(), 0, img.size()), 1);
  EXPECT_EQ(p.SetAllocTableCount(1, 0), 1);  // fixed run: nothing changes
  EXPECT_EQ(p.GetSize(), img.size());
  p.SetElement(1, 0, 1);
  ASSERT_EQ(p.SetAllocTableCount(2, 0), 1);  // shrink to one element
  EXPECT_EQ(p.GetSize(), 4u + 1 + 2 + 2);
  EXPECT_EQ(p.Element(2, 0), 0x10u);
  EXPECT_EQ(p.Element(3, 0), 0xA1u);
  EXPECT_EQ(p.Element(3, 1), 0xA2u);
  p.SetElement(1, 0, 4);
  ASSERT_EQ(p.SetAllocTableCount(2, 0), 1);  // grow: the tail moves, new elements are the caller's
  EXPECT_EQ(p.GetSize(), 4u + 1 + 8 + 2);
  EXPECT_EQ(p.Element(3, 0), 0xA1u);
  EXPECT_EQ(p.Element(3, 1), 0xA2u);
  EXPECT_EQ(p.SetAllocTableCount(9, 0), 0);
}

class SwappedProbe : public Probe {
 public:
  SwappedProbe() { SetByteOrderFlag(1); }
};

TEST(TagData, ByteOrderFlagSwapsWideElementsOnly) {
  const Bytes img = ProbeImage(2);  // u16 elements 0x0010 and 0x0011
  Probe plain;
  ASSERT_EQ(plain.ReadTagData(img.data(), 0, img.size()), 1);
  Bytes out(img.size());
  EXPECT_EQ(plain.ConvertByteOrder(out.data(), 0), 1);
  ASSERT_EQ(plain.WriteTagData(out.data(), out.size()), 1);
  EXPECT_EQ(out, img);  // flag 0: bytes as held
  EXPECT_EQ(plain.ConvertByteOrder(nullptr, 0), 0);

  SwappedProbe swapped;
  ASSERT_EQ(swapped.ReadTagData(img.data(), 0, img.size()), 1);
  EXPECT_EQ(swapped.Element(2, 0), 0x1000u);  // held reversed
  EXPECT_EQ(swapped.Element(0), 0x70726265u);  // the 4-byte signature too
  ASSERT_EQ(swapped.WriteTagData(out.data(), out.size()), 1);
  EXPECT_EQ(out, img);  // written back in file order
}

TEST(TagData, CompareCopyAndTrim) {
  Probe a, b;
  const Bytes ia = ProbeImage(1), ib = ProbeImage(2);
  ASSERT_EQ(a.ReadTagData(ia.data(), 0, ia.size()), 1);
  ASSERT_EQ(b.ReadTagData(ib.data(), 0, ib.size()), 1);
  EXPECT_EQ(a.CompareTagData(b), -1);  // shorter first, whatever the bytes
  EXPECT_EQ(b.CompareTagData(a), 1);
  Probe c;
  c = b;
  EXPECT_EQ(c.CompareTagData(b), 0);
  EXPECT_EQ(c.GetAllocTableCount(2), 2u);
  Probe& self = c;
  c = self;  // assigned to itself: unchanged
  EXPECT_EQ(c.GetSize(), ib.size());
  ASSERT_EQ(b.ResizeTagBuffer(3), 1);
  EXPECT_EQ(b.DietBuffer(), 1);
  EXPECT_EQ(b.Capacity(), 3u);
  ASSERT_EQ(b.ResizeTagBuffer(0), 1);
  EXPECT_EQ(b.DietBuffer(), 1);
  EXPECT_EQ(b.GetDataBuffer(0), nullptr);
}

}  // namespace
