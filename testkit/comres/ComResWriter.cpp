/*
 * Serialises a command-resource model into bytes and, on request, into a file. Elements come from
 * factory functions that set the kind and the fields it needs and leave the rest at their
 * defaults. The writer walks phases, commands and elements in order and puts a count before each
 * list, so the bytes can be read forwards without offsets.
 */
#include "testkit/comres/ComResWriter.h"

#include <fstream>
#include <stdexcept>

namespace zr::testkit {
namespace {

// Low byte first whatever the host's order: 0x01020304 becomes 04 03 02 01.
void Int(std::vector<uint8_t>& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(u >> (8 * k)));
}

}  // namespace

ComResElement ComResElement::Direct(std::vector<uint8_t> b, int32_t out_type) {
  ComResElement e;
  e.kind = 0;
  e.bytes = std::move(b);
  e.out_type = out_type;
  return e;
}

ComResElement ComResElement::Repeat(std::vector<uint8_t> b, int32_t count) {
  ComResElement e;
  e.kind = 3;
  e.bytes = std::move(b);
  e.repeat = count;
  return e;
}

ComResElement ComResElement::Reference(int32_t id, int32_t type, int32_t order, int32_t length, int8_t fixed,
                                       int8_t fill, int32_t out_type) {
  ComResElement e;
  e.kind = 1;
  e.param_id = id;
  e.data_type = type;
  e.byte_order = order;
  e.length = length;
  e.fixed = fixed;
  e.fill = fill;
  e.out_type = out_type;
  return e;
}

ComResElement ComResElement::Calc(int32_t calc, int32_t type, int32_t first, int32_t last, int32_t order) {
  ComResElement e;
  e.kind = 2;
  e.calc = calc;
  e.data_type = type;
  e.first = first;
  e.last = last;
  e.byte_order = order;
  return e;
}

std::vector<uint8_t> WriteComRes(const ComResFile& file) {
  std::vector<uint8_t> out = {'C', 'O', 'M', 'R', 'E', 'S', '_'};
  std::string version = file.version;
  // The field takes exactly three bytes: a shorter version is padded with spaces, a longer one
  // cut. The tests below use the unpadded text.
  version.resize(3, ' ');
  out.insert(out.end(), version.begin(), version.end());
  const bool out_type = file.version == "101" || file.version == "110";
  const bool order = file.version == "110";
  Int(out, static_cast<int32_t>(file.phases.size()));
  for (const ComResPhase& p : file.phases) {
    Int(out, p.type);
    Int(out, static_cast<int32_t>(p.commands.size()));
    for (const ComResCommand& c : p.commands) {
      Int(out, static_cast<int32_t>(c.size()));
      for (const ComResElement& e : c) {
        // The element header takes 16 bytes for 110, 12 for 101 and 8 otherwise, so a direct
        // element of 3 bytes takes 16 + 4 + 3 = 23 in version 110.
        Int(out, e.kind);
        Int(out, e.data_type);
        if (out_type) Int(out, e.out_type);
        if (order) Int(out, e.byte_order);
        switch (e.kind) {
          case 0:
            Int(out, static_cast<int32_t>(e.bytes.size()));
            out.insert(out.end(), e.bytes.begin(), e.bytes.end());
            break;
          case 1:
            Int(out, e.param_id);
            Int(out, e.length);
            out.push_back(static_cast<uint8_t>(e.fixed));
            out.push_back(static_cast<uint8_t>(e.fill));
            break;
          case 2:
            Int(out, e.calc);
            Int(out, e.first);
            Int(out, e.last);
            break;
          // Kind 3 and any unlisted kind. The size counts one copy of the bytes; the repeat count
          // is stored, not expanded.
          default:
            Int(out, static_cast<int32_t>(e.bytes.size()));
            Int(out, e.repeat);
            out.insert(out.end(), e.bytes.begin(), e.bytes.end());
            break;
        }
      }
    }
  }
  return out;
}

void WriteComResFile(const ComResFile& file, const std::string& path) {
  const std::vector<uint8_t> bytes = WriteComRes(file);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends here, since writing to a failed stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace zr::testkit
