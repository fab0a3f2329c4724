#include "testkit/microweave/LayerSplit.h"

#include <algorithm>
#include <utility>

namespace zr::testkit::mw {
namespace {

// Calls run(images) with each feed's leading passes up to (not including)
// the first pass whose colour and head the feed has printed already.
template <typename F>
void LeadingRuns(const CommandDecoder& d, F&& run) {
  std::vector<const DecodedImage*> lead;
  std::set<std::pair<int, int>> seen;
  std::int64_t feed = 0;
  bool open = false, closed = false;
  for (const DecodedImage& img : d.images) {
    if (!open || img.vpos != feed) {
      if (open) run(lead);
      lead.clear();
      seen.clear();
      feed = img.vpos;
      open = true;
      closed = false;
    }
    if (closed) continue;
    if (!seen.insert({img.colour, img.head}).second) {
      closed = true;
      continue;
    }
    lead.push_back(&img);
  }
  if (open) run(lead);
}

}  // namespace

std::vector<int> StreamColourOrder(const CommandDecoder& d) {
  // Colours in first appearance and "a before b" from consecutive passes.
  std::vector<int> colours;
  std::set<std::pair<int, int>> before;
  for (const DecodedImage& img : d.images)
    if (std::find(colours.begin(), colours.end(), img.colour) == colours.end()) colours.push_back(img.colour);
  LeadingRuns(d, [&](const std::vector<const DecodedImage*>& lead) {
    for (size_t i = 1; i < lead.size(); ++i)
      if (lead[i - 1]->colour != lead[i]->colour) before.insert({lead[i - 1]->colour, lead[i]->colour});
  });
  // Each step takes the earliest-seen colour nothing left must precede; a
  // contradiction (no such colour) falls back to first appearance.
  std::vector<int> order;
  std::vector<int> left = colours;
  while (!left.empty()) {
    auto next = std::find_if(left.begin(), left.end(), [&](int c) {
      return std::none_of(left.begin(), left.end(), [&](int a) { return before.count({a, c}) != 0; });
    });
    if (next == left.end()) next = left.begin();
    order.push_back(*next);
    left.erase(next);
  }
  return order;
}

std::vector<ColourDots> SplitLayers(const CommandDecoder& d, const std::vector<int>& order) {
  const std::vector<int> ranks = order.empty() ? StreamColourOrder(d) : order;
  const auto rank = [&ranks](int colour) -> std::int64_t {
    const auto at = std::find(ranks.begin(), ranks.end(), colour);
    return at != ranks.end() ? at - ranks.begin() : static_cast<std::int64_t>(ranks.size()) + colour;
  };
  std::vector<ColourDots> layers(1);
  std::int64_t feed = 0;
  std::pair<std::int64_t, int> last{};
  size_t layer = 0;
  bool first = true;
  for (const DecodedImage& img : d.images) {
    const std::pair<std::int64_t, int> key{rank(img.colour), img.head};
    if (first || img.vpos != feed) {
      feed = img.vpos;
      layer = 0;
      first = false;
    } else if (key <= last) {
      ++layer;
    }
    last = key;
    if (layers.size() <= layer) layers.resize(layer + 1);
    Dots& dots = layers[layer][img.colour];
    d.ForEachDot(img, [&dots](std::int64_t raster, std::int64_t dot, int v) { dots.insert({raster, dot, v}); });
  }
  return layers;
}

}  // namespace zr::testkit::mw
