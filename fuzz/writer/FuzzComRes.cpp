// Command-resource files from the fuzzer: load, then send every phase type
// that occurs, with parameters of every kind, to a host that keeps nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/writer/CommandResource.h"
#include "render/writer/OutputSpooler.h"

namespace {

int Read(void*, int id, void** value, int* size_of_one, int* type) {
  static uint8_t text[] = {'A', 'B', 'C', 0};
  static int32_t ints[] = {0x1234, -1, 7};
  static uint8_t one[] = {0x7F};
  switch (id & 3) {
    case 0:
      return 0;
    case 1:
      *value = text;
      *size_of_one = 1;
      *type = -4;
      return 4;
    case 2:
      *value = ints;
      *size_of_one = 4;
      *type = -1;
      return 3;
    default:
      *value = one;
      *size_of_one = 1;
      *type = -2;
      return 1;
  }
}

int Host(void*, signed char* data, int size) {
  // Touch every byte the plug-in hands over.
  volatile signed char sink = 0;
  for (int i = 0; i < size; ++i) sink = static_cast<signed char>(sink ^ data[i]);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CCmd cmd;
  if (cmd.LoadResource(data, size, nullptr, &Read) == 0) return 0;
  COutputSpooler spooler(0, reinterpret_cast<void*>(&Host), nullptr);
  for (int phase = -2; phase < 16; ++phase) cmd.SendPhaseCommands(phase, &spooler);
  return 0;
}
