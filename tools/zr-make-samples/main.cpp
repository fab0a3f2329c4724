// zr-make-samples: writes the sample resources of the main job into a folder:
// the reference printer model's print-mode index ("pm.tdf"), a halftone
// resource stand-in ("ht.res"), an INI file that
// names it and the libraries to load, and a small RGB page image.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "testkit/pmindex/PmIndexModel.h"
#include "testkit/pmindex/RenderSample.h"

namespace {
void Usage() {
  std::fprintf(stderr,
               "usage: zr-make-samples OUT_FOLDER HALFTONE_LIB MICROWEAVE_LIB INK_LIB [WIDTH HEIGHT]\n");
}

// A colour sweep: red across, green down, blue on the diagonal.
bool WritePage(const std::string& path, int w, int h) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const char px[3] = {static_cast<char>(x * 255 / (w > 1 ? w - 1 : 1)),
                          static_cast<char>(y * 255 / (h > 1 ? h - 1 : 1)),
                          static_cast<char>(((x + y) * 4) & 0xFF)};
      out.write(px, 3);
    }
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 7) {
    Usage();
    return 2;
  }
  const std::string dir = argv[1];
  const int w = argc == 7 ? std::atoi(argv[5]) : 256;
  const int h = argc == 7 ? std::atoi(argv[6]) : 160;
  if (w < 1 || h < 1 || w > 20000 || h > 20000) {
    Usage();
    return 2;
  }
  try {
    zr::testkit::WritePmIndexFile(zr::testkit::SampleRenderModel(), dir + "/pm.tdf");
    // The halftone stage checks that its resource file carries the halftone
    // resource's signature before it binds the library.
    zr::testkit::PmIndexModel halftone = zr::testkit::SampleModel();
    halftone.signature = "JAR";
    zr::testkit::WritePmIndexFile(halftone, dir + "/ht.res");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zr-make-samples: %s\n", e.what());
    return 1;
  }
  std::ofstream ini(dir + "/sample.ini", std::ios::binary);
  ini << "// Sample rendering instance: print-mode index beside this file,\n"
      << "// libraries by absolute path.\n"
      << "PM=./pm.tdf\n"
      << "HR=./ht.res\n"
      << "HT=" << argv[2] << "\n"
      << "MW=" << argv[3] << "\n"
      << "AM=" << argv[4] << "\n"
      << "HT_ThreadNum=1\n";
  if (!ini || !WritePage(dir + "/page.pnm", w, h)) {
    std::fprintf(stderr, "zr-make-samples: cannot write into %s\n", dir.c_str());
    return 1;
  }
  std::printf("wrote %s/pm.tdf, %s/ht.res, %s/sample.ini and %s/page.pnm (%dx%d)\n", dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), w,
              h);
  return 0;
}
