// The layers of a stacked page's command stream. Each feed prints layer 0's
// passes, then layer 1's, and so on, each layer over the colours in one fixed
// order; the stream marks no layer, so an image whose colour (and head) does
// not come after the previous image's in that order, in the same feed,
// starts the next layer:
//
//   const auto layers = zr::testkit::mw::SplitLayers(d, {0x41, 0x42, 0x43, 0x40});
//   layers[k][colour]   // {raster, dot, value} of layer k's dots of that colour
//
// A layer whose colours in a feed all come after the previous layer's last
// colour cannot be told from it there; pages whose layers print the same
// colours per feed (the usual case: one page, several dithers) split exactly.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "testkit/microweave/CommandDecoder.h"

namespace zr::testkit::mw {

using Dots = std::set<std::tuple<std::int64_t, std::int64_t, int>>;
using ColourDots = std::map<int, Dots>;

// `order`: the colours in the order a layer prints them (colours it omits come
// after, by value); empty: the order learnt from the stream (StreamColourOrder).
// At least one layer is returned; every decoded dot lands in exactly one.
std::vector<ColourDots> SplitLayers(const CommandDecoder& d, const std::vector<int>& order = {});

// The order the stream prints its colours in within a layer, learnt from the
// passes of each feed up to its first repeated colour (layer 0's for sure):
// every colour of the stream, each after the colours seen before it there.
std::vector<int> StreamColourOrder(const CommandDecoder& d);

}  // namespace zr::testkit::mw
