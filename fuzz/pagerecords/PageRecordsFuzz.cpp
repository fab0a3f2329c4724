// Host page records built from the input: counts, codes, sizes and custom
// parameters are taken as they come (arrays always as long as their declared
// counts, as a host's would be), the print mode's limits and ink sets too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/pagerecords/CorvelStructCTRL.h"
#include "testkit/params/FakePrtInfoSet.h"
#include "fuzz/common/ByteReader.h"

namespace {
// Turns the input bytes into page records and hands them to a holder that copies them. Input draws
// numbers, codes and counts; the entry point first fills a fake parameter store, then builds
// image, conversion, group and colour-conversion records whose pointers lead into local vectors.
// Those vectors must stay alive and unmoved until CopyAPIStParams returns. Only when it answers 0
// is the holder copied and its conversion data asked for.
class Input : public zr::fuzz::ByteReader {
 public:
  using ByteReader::ByteReader;
  // Small values mostly, now and then an extreme one.
  int32_t Int() {
    // Ordinary bytes give -16 to 237; 0xFF and 0xFE each take a second byte and land within 255 of
    // the lowest or highest int32_t.
    int32_t b = Byte();
    if (b == 0xFF) return INT32_MIN + Byte();
    if (b == 0xFE) return INT32_MAX - Byte();
    return b - 16;
  }
  // Int() moved by d, saturating at the ends of the range.
  int32_t Near(int32_t d) {
    // The sum is made in 64 bits because Int() may already sit at an end of the range. With d =
    // 376, byte 0 gives 360 and byte 16 gives 376.
    const int64_t v = int64_t{Int()} + d;
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  }
  int32_t Code() {
    static const int32_t kCodes[] = {17, 50, 51, 52, 100, 101, 102, 201, 202, 203, 204, 218, 219, 220, 0, 3000, -1, 7};
    return kCodes[Byte() % (sizeof(kCodes) / sizeof(kCodes[0]))];
  }
  std::vector<int32_t> Codes(int n) {
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(Code());
    return v;
  }
  // A declared count and the length of the array behind it.
  int32_t Count() { return Byte() % 24 - 1; }
};

size_t Len(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  // Declared before the holder that is given its address, so it is destroyed after it.
  zr::testkit::FakePrtInfoSet store;
  store.SetInts(786, in.Codes(Len(in.Count())));
  store.SetInts(787, in.Codes(Len(in.Count())));
  // The remainder keeps the sign: -1 % 3 is -1, so the length here is 0, 1 or 2.
  store.SetInts(789, in.Codes(Len(in.Count() % 3)));
  store.SetInts(518, in.Codes(Len(in.Count())));
  store.SetInts(519, in.Codes(Len(in.Count())));
  store.SetInts(1595, in.Codes(Len(in.Count() % 4)));
  store.SetInts(1596, in.Codes(Len(in.Count() % 4)));
  for (PARAM_ID id : {278, 279, 280, 281, 282, 1299, 1300, 1568, 1566, 1567, 770, 791, 512, 513, 515, 529, 530})
    store.SetInt(id, in.Int());
  store.SetInts(284, {100, 101, 102, 201, 202, 203, 204, 218, 219, 220});
  store.SetInts(285, {1, -1, 2, -2, 3, -3, 4, -4, 8, 7});
  store.SetInts(298, {4});
  store.SetInts(286, {1, 2, 3, 4, 5, 6, 20});
  // These are the first fourteen entries of Code()'s table. Its last four, 0, 3000, -1 and 7, are
  // missing here, so drawn codes fall both inside and outside this list.
  store.SetInts(287, {17, 50, 51, 52, 100, 101, 102, 201, 202, 203, 204, 218, 219, 220});
  store.SetIntents({0, 1});
  for (ZRHR_PARAM_ID pub : {624, 625, 626, 627, 700}) store.SetPublic(pub, 1555);
  store.SetInts(1555, {0});

  CCorvelStructCTRL holder;
  holder.SetPrtInfoSet(&store);
  holder.SetOutputMode(in.Byte() % 8);
  holder.SetGeometricMode(in.Byte() % 4);

  const int32_t n_img = in.Count();
  std::vector<std::vector<int32_t>> ch(Len(n_img));
  // The spare element keeps data() pointing at a real record when the count is 0 or -1.
  std::vector<ZRHR_IMAGE_INFO> images(Len(n_img) + 1);
  for (size_t i = 0; i < Len(n_img); ++i) {
    const int32_t n = in.Count();
    ch[i] = in.Codes(Len(n));
    // A braced list is evaluated left to right, so the same input always fills the same fields.
    images[i] = {in.Near(376), in.Near(376), in.Int(), in.Int(), in.Int() % 10, n,
                 ch[i].empty() ? nullptr : ch[i].data(), in.Int()};
  }
  const int32_t n_conv = in.Count();
  std::vector<std::vector<int32_t>> inks(Len(n_conv));
  std::vector<std::vector<int32_t>> values(Len(n_conv));
  std::vector<std::vector<ZRHR_CUSTOM_PARAM>> customs(Len(n_conv));
  std::vector<ZRHR_CONVERT_INFO> convs(Len(n_conv) + 1);
  for (size_t i = 0; i < Len(n_conv); ++i) {
    const int32_t n = in.Count();
    inks[i] = in.Codes(Len(n));
    const int32_t nc = in.Count() % 4;
    // Sized before its address is taken. All custom parameters of one conversion share these 24
    // values, and their counts stop at 23.
    values[i].resize(24);
    for (auto& v : values[i]) v = in.Int();
    for (int32_t k = 0; k < nc; ++k)
      customs[i].push_back({620 + in.Byte() % 10, in.Byte() % 24, values[i].data()});
    // The pointer to customs[i] is taken after the last push_back, since growth could move the
    // elements.
    convs[i] = {in.Near(16), n, inks[i].empty() ? nullptr : inks[i].data(), in.Byte() % 2, nc,
                customs[i].empty() ? nullptr : customs[i].data()};
  }
  const int32_t n_grp = in.Count() % 5;
  std::vector<std::vector<int32_t>> g_inks(Len(n_grp)), g_conv(Len(n_grp));
  std::vector<ZRHR_OUT_GROUP_INFO> groups(Len(n_grp) + 1);
  for (size_t g = 0; g < Len(n_grp); ++g) {
    const int32_t ni = in.Count(), nc = in.Count();
    g_inks[g] = in.Codes(Len(ni));
    for (int32_t k = 0; k < nc; ++k) g_conv[g].push_back(in.Near(16));
    groups[g] = {ni, g_inks[g].empty() ? nullptr : g_inks[g].data(), nc, g_conv[g].empty() ? nullptr : g_conv[g].data()};
  }
  const int32_t n_ccc = in.Count() % 4;
  std::vector<std::vector<int32_t>> c_idx(Len(n_ccc)), c_val(Len(n_ccc));
  std::vector<ZRHR_COLOR_CONVERT_CH_INFO> cccs(Len(n_ccc) + 1);
  for (size_t r = 0; r < Len(n_ccc); ++r) {
    const int32_t n = in.Count();
    // Both arrays grow together, so the one count n fits each of them.
    for (int32_t k = 0; k < n; ++k) {
      c_idx[r].push_back(in.Near(16));
      // Dividing by 4 first leaves room for the added 0 to 510, so the sum cannot overflow.
      c_val[r].push_back(in.Int() / 4 + in.Byte() * 2);
    }
    cccs[r] = {in.Near(16), n, c_idx[r].empty() ? nullptr : c_idx[r].data(),
               c_val[r].empty() ? nullptr : c_val[r].data()};
  }
  ZRHR_BASE_INFO base{in.Int(), in.Int(), in.Int(), n_grp, groups.data(), n_ccc, cccs.data()};
  if (holder.CopyAPIStParams(&base, n_img, images.data(), n_conv, convs.data()) == 0) {
    // The copy is destroyed at the end of this block, before the holder it was made from.
    CCorvelStructCTRL copy(holder);
    (void)copy.GetConvInfo();
  }
  return 0;
}
