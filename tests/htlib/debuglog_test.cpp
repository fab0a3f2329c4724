/*
 * Checks the halftone library's debug log by writing into a temporary folder and comparing the
 * files with the exact expected text or bytes. A LogFolder sets up the folder and level, SetLogPtr
 * ties a CHTDebugLog to it and fixes its file names, and the dump calls then write under those
 * names. Call blocks depend on order: a header call opens one, and a return call closes it and
 * brings the depth back to 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "halftone/engine/SlutBlock.h"
#include "halftone/htlib/HTDebugLog.h"
#include "tdff/support/Log.h"
#include "tests/htlib/HtFixtures.h"

namespace fs = std::filesystem;

namespace {

// dir is declared before log, so the folder exists when the log gets its path and is removed only
// after the log is destroyed.
struct LogFolder {
  TempDir dir;
  CLog log;
  explicit LogFolder(unsigned level) {
    EXPECT_EQ(log.SetDataPath(dir.path().c_str()), 1);
    log.SetLogLevel(static_cast<int>(level));
  }
};

}  // namespace

TEST(HTDebugLog, NewInstanceTakesFirstFreeTraceName) {
  LogFolder f(CHTDebugLog::kLevelTrace);
  const std::string prefix = f.log.GetPrefix();
  // The temporary streams close at once, leaving files that occupy the names. Trace and CMC files
  // are numbered apart: trace numbers 1 and 2 are taken, so 3 is next, while the CMC file gets 2.
  for (const char* name : {"API_HT1.log", "API_HT2.log", "CMC_C1.bin"}) std::ofstream(prefix + name) << "";
  CHTDebugLog trace;
  trace.SetLogPtr(&f.log);
  EXPECT_EQ(trace.GetTracePath(), prefix + "API_HT3.log");
  EXPECT_EQ(trace.GetBaseName(), prefix + "API_HT3");
  EXPECT_EQ(trace.GetCmcPath(), prefix + "CMC_C2.bin");
  // A second instance of the same process does not take the same name
  // before the first has written anything.
  CHTDebugLog other;
  other.SetLogPtr(&f.log);
  EXPECT_EQ(other.GetTracePath(), prefix + "API_HT4.log");
}

// Without the trace level a header neither creates the trace file nor changes the depth. The error
// text takes another way, into the error log of the CLog itself.
TEST(HTDebugLog, WithoutTraceLevelOnlyErrorsAreWritten) {
  LogFolder f(0x1);
  CHTDebugLog trace;
  trace.SetLogPtr(&f.log);
  trace.DumpAPI_Header("HTIF_StartPage");
  trace.DumpAPI_ReturnCode(0);
  trace.DumpErrSTR("HT: resource initialize error\n");
  EXPECT_FALSE(fs::exists(trace.GetTracePath()));
  EXPECT_EQ(trace.GetDepth(), 0);
  EXPECT_EQ(ReadAll(f.log.GetErrLogPath()), "HT: resource initialize error\n");
}

// A block: header and argument lines at the caller's depth, result lines
// beside them, arrays one tab in, the return code after.
TEST(HTDebugLog, CallBlockLayout) {
  LogFolder f(CHTDebugLog::kLevelTrace);
  CHTDebugLog trace;
  trace.SetLogPtr(&f.log);
  // The size is a result, so it is passed by pointer to the closing call and its line follows the
  // arguments.
  uint32_t size = 96;
  trace.DumpAPI_GetBufferSize("HTIF_GetOutputBufferSize", 3, 4);
  trace.DumpAPI_EndBufferSize(&size);
  trace.DumpAPI_ReturnCode(0);
  trace.DumpAPI_Header("HTIF_GetInkOrder");
  int32_t n = 3;
  int8_t order_bytes[] = {2, 0, 1};
  int8_t* order = order_bytes;
  // Takes the addresses of the count and of the array pointer, as an interface call returning both
  // would, and prints as many entries as the count says.
  trace.DumpAPI_EndInkOrder(&n, &order);
  // Return codes are printed in hex and then in decimal: A000000h is 10 times 16^6, or 167772160.
  trace.DumpAPI_ReturnCode(HTIF_ERR_PARAM);
  trace.DumpAPI_Header("HTIF_Terminate");
  trace.DumpAPI_Return();
  EXPECT_EQ(ReadAll(trace.GetTracePath()),
            "[HTIF_GetOutputBufferSize]\n"
            "\t Line = 3\n"
            "\t UseInkNum = 4\n"
            "\t pSize = 96\n"
            "\t return_code = 0h(0)\n\n"
            "[HTIF_GetInkOrder]\n"
            "\t pInkNum = 3\n"
            "\t ppInkOrder = { 2, 0, 1 }\n"
            "\t return_code = A000000h(167772160)\n\n"
            "[HTIF_Terminate]\n"
            "\t return\n\n");
  EXPECT_EQ(trace.GetDepth(), 0);
}

// The two numbers are the element count and the most to print: 4 elements with a limit of 2 give
// two values and an ellipsis. The last argument of the byte writer selects two-digit hex.
// 5000000000 does not fit in 32 bits, so it shows that the wide writer keeps the full value, and a
// null array prints NULL even with a count of 4. No block is open, so the lines have no leading
// tab.
TEST(HTDebugLog, ArrayWriters) {
  LogFolder f(CHTDebugLog::kLevelTrace);
  CHTDebugLog trace;
  trace.SetLogPtr(&f.log);
  const uint8_t bytes[] = {0x0A, 0xFF, 1};
  const int32_t ints[] = {-1, 2, 3, 4};
  const int64_t wide[] = {5000000000LL};
  trace.DumpParam_ArrayU8("printer_id", bytes, 3, 8, true);
  trace.DumpParam_ArrayU32("multi_duty", ints, 4, 2);
  trace.DumpParam_ArrayU64("dot_count", wide, 1, 8);
  trace.DumpParam_ArrayU32("calib_table", nullptr, 4, 8);
  EXPECT_EQ(ReadAll(trace.GetTracePath()),
            " printer_id = { 0Ah, FFh, 01h }\n"
            " multi_duty = { -1, 2... }\n"
            " dot_count = { 5000000000 }\n"
            " calib_table = NULL\n");
}

struct CmcCase {
  const char* name;
  std::vector<uint8_t> block;
  std::string written;
};

class HTDebugLogCmc : public ::testing::TestWithParam<CmcCase> {};

// The printer-id block's length counts one byte more than it carries.
TEST_P(HTDebugLogCmc, WritesOnlyWhatTheBlockHolds) {
  const CmcCase& c = GetParam();
  LogFolder f(CHTDebugLog::kLevelCmc);
  CHTDebugLog trace;
  trace.SetLogPtr(&f.log);
  trace.DumpData_CMC_C(c.block.data(), static_cast<int32_t>(c.block.size()));
  EXPECT_EQ(ReadAll(trace.GetCmcPath()), c.written);
}

// '0' is followed by a two-byte length, low byte first, and ' ' by a one-byte length; one more
// byte comes before the data. Length 3 therefore writes two bytes, and the C after them is left
// out. Lengths 0 and 1 carry nothing, and 0 must not wrap around when one is subtracted. A length
// of 65535 runs past the block and writes nothing, as does the form '1'.
INSTANTIATE_TEST_SUITE_P(
    Blocks, HTDebugLogCmc,
    ::testing::Values(CmcCase{"WideLength", {'0', 3, 0, 'x', 'A', 'B', 'C'}, "AB"},
                      CmcCase{"ByteLength", {' ', 3, 'x', 'A', 'B'}, "AB"},
                      CmcCase{"LengthZero", {'0', 0, 0, 'x', 'A'}, ""},
                      CmcCase{"LengthOne", {' ', 1, 'x', 'A'}, ""},
                      CmcCase{"PastTheBlock", {'0', 0xFF, 0xFF, 'x', 'A'}, ""},
                      CmcCase{"OtherForm", {'1', 3, 0, 'x', 'A', 'B'}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With logging off nothing is named, so nothing lands in the working folder.
TEST(HTDebugLog, NoNamesWithoutLogFolder) {
  // No data path is set, so the trace path is an empty string, not null. A dump that just added
  // its suffix to an empty base name would create _USC.bin in the current directory.
  CLog log;
  CHTDebugLog trace;
  trace.SetLogPtr(&log);
  EXPECT_STREQ(trace.GetTracePath(), "");
  const uint8_t data[] = {1};
  trace.DumpBinaryFile("_USC", data, 1);
  EXPECT_FALSE(fs::exists("_USC.bin"));
  EXPECT_FALSE(fs::exists("API_HT1_USC.bin"));
}

TEST(HTDebugLog, BinaryDumpBesideTrace) {
  LogFolder f(CHTDebugLog::kLevelTrace);
  CHTDebugLog trace;
  trace.SetLogPtr(&f.log);
  const uint8_t data[] = {1, 2, 3};
  trace.DumpBinaryFile("_CB", data, 3);
  // The file name is the trace name without .log, plus the suffix and .bin; the bytes are written
  // raw, with no text around them.
  EXPECT_EQ(ReadAll(std::string(trace.GetBaseName()) + "_CB.bin"), std::string("\x01\x02\x03", 3));
}

// The table block's summary record, field by field, with its matrix sizes
// (as many as the dither count names, at most 32).
TEST(HTDebugLog, SlutSummaryRecord) {
  LogFolder f(CHTDebugLog::kLevelTrace);
  CHTDebugLog trace;
  trace.SetLogPtr(&f.log);
  zr::hte::_QVS_CPR_SLUT_GENERALVALUE v{};
  v.SlutTotalSize = 70000;
  v.Dimension = 3;
  v.LutKind = 1;
  v.LutGrid = 17;
  v.LutGridOffset = 8;
  v.LutElementSize = 2;
  v.LutSize = 39332;
  v.LutSizePerColor = 9856;
  v.GridInformationSize = 62;
  v.GridTableSize = 1048;
  v.PreTableSize = 536;
  // Four used entries and 28 zeros: all 32 are expected in the output, with no ellipsis.
  for (uint32_t i = 0; i < 32; ++i) v.SmlSizePerColor[i] = i < 4 ? 3100 + i : 0;
  const uint32_t sizes[3] = {512, 2048, 128};
  v.DitherNum = 3;
  // The record only points at the sizes, so the array must outlive the dump; DitherNum tells how
  // many entries are read from it.
  v.DitherSize = sizes;
  v.DitherOffsetSizePerColor = 8;
  v.DitherIndexSizePerColor = 4;
  trace.DumpAPI_Header("QVS_CPR_GetSlutGeneralValue");
  trace.DumpQVS_CPR_SLUT_GENERALVALUE(&v);
  // A null record gives a single NULL line, and the block stays open for the return code.
  trace.DumpQVS_CPR_SLUT_GENERALVALUE(nullptr);
  trace.DumpAPI_ReturnCode(0);
  EXPECT_EQ(ReadAll(trace.GetTracePath()),
            "[QVS_CPR_GetSlutGeneralValue]\n"
            "\t\t slut_general_value\n"
            "\t\t\t SlutTotalSize = 70000, Dimension = 3, LutKind = 1, LutGrid = 17, LutGridOffset = 8, "
            "LutElementSize = 2\n"
            "\t\t\t LutSize = 39332, LutSizePerColor = 9856, GridInformationSize = 62, GridTableSize = 1048, "
            "PreTableSize = 536\n"
            "\t SmlSizePerColor = { 3100, 3101, 3102, 3103, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
            "0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }\n"
            "\t\t\t DitherNum = 3, DitherOffsetSizePerColor = 8, DitherIndexSizePerColor = 4\n"
            "\t DitherSize = { 512, 2048, 128 }\n"
            "\t\t slut_general_value = NULL\n"
            "\t return_code = 0h(0)\n\n");
}
