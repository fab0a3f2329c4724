// Loads a container image from memory in both modes and runs every lookup
// over what it finds; the editor's copy is saved and loaded once more. Built
// once for each generation of the container.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tdff/container/TdffData.h"

namespace {

// The reader follows offsets wherever they point, so a damaged image can make
// a tree look endless (an OFFSET entry naming its own directory); every single
// lookup is bounded, and the walk bounds how many it makes.
int g_budget = 0;

void Walk(CTdffData& doc, std::vector<int>& dir, int depth) {
  if (depth > 6 || --g_budget < 0) return;
  unsigned int n = 0;
  if (doc.GetEntryCount(dir.data(), &n) != 0) return;
  std::vector<CEntryData> all;
#if ZR_TDFFQ3
  // The older generation's walk with a bound too small, just enough and ample.
  for (int bound : {static_cast<int>(dir.size()) - 1, static_cast<int>(dir.size()), 64}) {
    doc.GetValueAll(dir.data(), bound, all);
  }
#else
  doc.GetValueAll(dir.data(), all);
#endif
  for (unsigned int i = 0; i < n && i < 32; ++i) {
    int tag = 0;
    unsigned int type = 0, count = 0;
    if (doc.EnumTag(dir.data(), static_cast<int>(i), &tag, &type, &count) != 0) break;
    std::vector<int> entry(dir.begin(), dir.end() - 1);
    entry.push_back(tag);
    entry.push_back(-1);
    // Ask for the size first, then read into exactly that many elements.
    if (doc.GetValue(entry.data(), &type, &count, nullptr, 0) == TDFF_ERR_INSUFFICENT_BUFFER &&
        count <= 1 << 16) {
      const unsigned int size = CDirectoryEntry::GetTypeSize(type);
      std::vector<unsigned char> value(static_cast<std::size_t>(count) * (size ? size : 1));
      doc.GetValue(entry.data(), &type, &count, value.data(), count);
    }
    if (type == TDFF_TYPE_OFFSET) {
      ENTRY_POINT point;
      if (doc.GetEntryPoint(entry.data(), &point) == 0) {
        const int here[] = {-1};
        unsigned int m = 0;
        doc.GetEntryCount(here, &m, &point);
      }
      doc.GetValueAll(static_cast<int>(i), all, nullptr);
      Walk(doc, entry, depth + 1);
    }
  }
}

void WalkAll(CTdffData& doc) {
  g_budget = 200;
  std::vector<int> root = {-1};
  Walk(doc, root, 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so any read past the end is caught.
  std::vector<unsigned char> image(data, data + size);
  const unsigned int n = static_cast<unsigned int>(size);

  CTdffData reader;
  if (reader.Load(image.data(), n, 0) == 0) WalkAll(reader);

  CTdffData editor;
  if (editor.Load(image.data(), n, 1) == 0) {
    WalkAll(editor);
    unsigned int written = 0;
    if (editor.Save(nullptr, 0, &written, editor.GetEndian()) == TDFF_ERR_INSUFFICENT_BUFFER &&
        written <= (1u << 22)) {
      std::vector<unsigned char> again(written, 0);
      if (editor.Save(again.data(), written, &written, editor.GetEndian()) != 0) __builtin_trap();
      CTdffData reloaded;
      // What the editor wrote it must be able to read again.
      if (reloaded.Load(again.data(), written, 1) != 0) __builtin_trap();
    }
  }
  return 0;
}
