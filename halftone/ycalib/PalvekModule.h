// The seven calls of the colour-management module that the calibration front
// class drives, as one table of operations. The table in force is the
// module's own interface; tests install tables of their own (to count calls,
// inject failures or compare with another engine) that honour the same
// contract: codes are the module's negative multiples of 100, 0 for success.
#pragma once
#include <cstdint>

struct PalvekProfileEntry {
  void* profile;
  std::uint32_t kind;
};

// Field order as the module's bitmap record.
struct PalvekBitmap {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t inRowBytes;
  std::uint32_t outRowBytes;
  std::uint32_t inFormat;
  std::uint32_t inChannels;
  std::uint32_t outFormat;
  std::uint32_t outChannels;
};

// Bitmap format codes used by calibration.
enum : std::uint32_t {
  kPalvekFormat3x8 = 0,
  kPalvekFormat3x16 = 4,
  kPalvekFormat4x8 = 9,
  kPalvekFormat4x16 = 11,
};

enum : std::int32_t {
  kPalvekNotProfile = -1000,
  kPalvekRefused = -1200,
  kPalvekBadStream = -1400,
  kPalvekNoMemory = -1800,
  kPalvekBadArgument = -2400,
  kPalvekOther = -3000,
};

struct PalvekModuleOps {
  // Opens a profile held in memory (the module's memory descriptor).
  std::int32_t (*openProfile)(const void* bytes, std::uint32_t size, void** profile);
  std::int32_t (*closeProfile)(void* profile);
  // options: the options record; its first word is the option flags.
  std::int32_t (*createObj)(const PalvekProfileEntry* entries, std::uint32_t count, std::uint32_t intent,
                            const std::uint32_t* options, void** object);
  std::int32_t (*freeObj)(void* object);
  std::int32_t (*beginMatch)(void* object, const PalvekBitmap* bitmap, std::uint32_t options, void** match);
  std::int32_t (*doMatch)(void* match, std::int32_t lines, const void* in, void* out);
  std::int32_t (*endMatch)(void* match);
};

// The table in force (never null).
const PalvekModuleOps* PalvekModule();
// Installs a table (null: the module's own); returns the one replaced.
// Not for use while a conversion runs.
const PalvekModuleOps* SetPalvekModule(const PalvekModuleOps* ops);
// The table over the colour-management module's own interface.
const PalvekModuleOps* PalvekCmmModule();
