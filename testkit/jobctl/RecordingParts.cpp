/*
 * Stands in for the halftone stage, the print-data writers and the raw dumps, turning calls into
 * text entries in one shared JobScript and answering with scripted results. The factory functions
 * at the end hand out RecordingStage and RecordingWriter objects, so code that creates its parts
 * through them drives the recorders instead. Halftone and RemainData fill the stage's output set,
 * which the caller can fetch and pass to the writer. Band arguments are copied into the script for
 * later checks. The script outlives the objects, so entries and settings carry over until Reset.
 */
#include "testkit/jobctl/RecordingParts.h"

#include <algorithm>
#include <new>

#include "render/jobctl/BufferWriter.h"
#include "render/pagerecords/CorvelStructCTRL.h"

namespace zr::testkit {

JobScript& Script() {
  // Built on first use and then shared by all recorders. Call appends to a plain vector without a
  // lock, so recorded calls must not overlap across threads.
  static JobScript script;
  return script;
}

// An entry shorter than the prefix compares unequal and is left out; an empty prefix returns the
// whole list.
std::vector<std::string> JobScript::Only(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

namespace {
// The downcast holds only for objects that really are RecordingStage, which is what both stage
// factories here create.
RecordingStage& Rec(CHalftoneData* s) { return *static_cast<RecordingStage*>(s); }

void KeepBand(JobScript::Band& band, int area_num, const ZRHR_AREA_INFO* areas, int bmp_num,
              const ZRHR_BANDBMP_INFO_2* bmps, int image_num, const ZRHR_IMAGE_INFO* images) {
  // Starting from an empty band keeps a null array from showing the previous call's data.
  band = JobScript::Band();
  if (areas != nullptr) band.areas.assign(areas, areas + area_num);
  if (bmps != nullptr) band.bmps.assign(bmps, bmps + bmp_num);
  if (images != nullptr) band.images.assign(images, images + image_num);
  for (int k = 0; k < bmp_num && bmps != nullptr; ++k) {
    // The channel count comes from the image with the same index as the bitmap. A bitmap without
    // one gets an empty plane list, and so no copied lines.
    const int n = k < image_num && images != nullptr ? images[k].data_ch_num : 0;
    band.planes.emplace_back();
    for (int c = 0; c < n && bmps[k].pp_bits != nullptr; ++c) band.planes.back().push_back(bmps[k].pp_bits[c]);
    // Added before the checks that may skip the copy, so planes[k] and lines[k] both belong to
    // bitmap k.
    band.lines.emplace_back();
    const int idx = bmps[k].area_info_index;
    if (areas == nullptr || idx < 0 || idx >= area_num || band.planes.back().empty()) continue;
    const int64_t rows = areas[idx].band_rect.bottom - areas[idx].band_rect.top;
    const uint8_t* first = band.planes.back()[0];
    // Reads rows times stride bytes from the first channel: a band from 100 to 116 with 64 bytes a
    // line copies 16 * 64 = 1024. The memory must really be that large, so keep_lines has to be
    // off for made-up pointers.
    if (Script().keep_lines && rows > 0 && bmps[k].bytes_for_next_line > 0)
      band.lines.back().assign(first, first + rows * bmps[k].bytes_for_next_line);
  }
}
}  // namespace

// ---- Stage slots.
int RecordingStage::StartPage(CCorvelStructCTRL* holder, int page_value) {
  // Only the pointer is kept, so a test may compare it later but can read through it only while
  // the holder lives.
  Script().stage_holder = holder;
  // Results are looked up by the whole recorded text, arguments included: a code for page value 2
  // must be scripted under "stage.StartPage(2)", not "stage.StartPage".
  return Script().Call("stage.StartPage(" + std::to_string(page_value) + ")");
}
int RecordingStage::EndPage(int terminate) {
  return Script().Call("stage.EndPage(" + std::to_string(terminate) + ")");
}
int RecordingStage::EndJob() { return Script().Call("stage.EndJob"); }
int RecordingStage::PrepareHalftonefw(int, ZRHR_AREA_INFO*, int, ZRHR_BANDBMP_INFO_2*, int, ZRHR_IMAGE_INFO*, int,
                                      void*) {
  return Script().Call("stage.PrepareHalftonefw");
}
int RecordingStage::RemainData() {
  // The set is filled before the scripted result is fetched, so it holds lines even when the call
  // reports an error. Halftone works the same way.
  Fill(Script().remain_lines);
  return Script().Call("stage.RemainData");
}
int RecordingStage::Halftone() {
  Fill(Script().band_lines);
  return Script().Call("stage.Halftone");
}
void RecordingStage::Fill(int lines) {
  // The line count is set even with no groups; in that case the records, position and buffer of an
  // earlier fill stay as they were.
  set_.line_num = lines;
  const int groups = Script().groups;
  if (groups < 1) return;
  // The cap keeps the inkCode index below HT_MAX_INK however long the scripted ink order is.
  const int inks = std::min(static_cast<int>(Script().ink_order.size()), int{HT_MAX_INK});
  const int line = 8;
  // One buffer serves all groups, and it is sized before any outputData pointer is taken because
  // resizing could move it. With 2 groups, 4 inks and 16 lines it holds 2 * 4 * 8 * 16 = 1024
  // bytes, and group 1 starts at byte 512. Counting at least one line keeps the size above zero
  // for an empty set.
  planes_.assign(static_cast<size_t>(groups) * inks * line * std::max(lines, 1), 0);
  // The pattern runs 1, 8, 15 and wraps at 256: byte 36 is 253 and byte 37 is 260 - 256 = 4. As 7
  // is odd, no value repeats within 256 neighbouring bytes, so a shifted read shows up.
  if (Script().patterned)
    for (size_t i = 0; i < planes_.size(); ++i) planes_[i] = static_cast<uint8_t>(i * 7 + 1);
  set_.v_pos = Script().set_v_pos;
  // Replacing the layer list drops the records of the previous fill, which would otherwise pile
  // up.
  set_.layers.assign(1, CHTOutputLayerElement{});
  for (int g = 0; g < groups; ++g) {
    HT_DO_OUTPUT_ST o{};
    o.outputData = planes_.data() + static_cast<size_t>(g) * inks * line * std::max(lines, 1);
    o.outputLineNum = lines;
    o.outputLineSize = inks * line;
    o.vPos = set_.v_pos;
    o.inkNum = inks;
    for (int k = 0; k < inks; ++k) o.inkCode[k] = Script().ink_order[static_cast<size_t>(k)];
    // With 16 lines this is 128, so four inks take up the group's 512 bytes exactly.
    o.inkOffset = line * std::max(lines, 1);
    set_.layers[0].group_output.push_back(o);
  }
}
int RecordingStage::GetColorConvertData(unsigned char*, const void*) {
  return Script().Call("stage.GetColorConvertData");
}
int RecordingStage::GetDoubleGamma(int*, int*, int*, int*, int) { return Script().Call("stage.GetDoubleGamma"); }
// Not recorded. The stage's own address serves as a non-null handle, and has_handle = false makes
// the lookup fail.
void* RecordingStage::GetHalftoneHandle(int, int) { return Script().has_handle ? this : nullptr; }
int RecordingStage::GetHalftoneInkOrder(int* ink_num, int* codes, signed char* flags, int, int*) {
  const auto& order = Script().ink_order;
  *ink_num = static_cast<int>(order.size());
  // The caller's codes and flags need room for one entry per ink, up to 20. They are written
  // whatever result is scripted.
  for (size_t i = 0; i < order.size() && i < 20; ++i) {
    codes[i] = order[i];
    flags[i] = 1;
  }
  // The inherited members get the same order as the caller.
  m_outputInkNum = *ink_num;
  for (size_t i = 0; i < order.size() && i < 20; ++i) m_outputInkCode[i] = order[i];
  return Script().Call("stage.GetHalftoneInkOrder");
}
int RecordingStage::ReleaseObjects() { return Script().Call("stage.ReleaseObjects"); }
int RecordingStage::LimitTotalInk(ZRHR_BANDBMP_INFO_2&, ZRHR_IMAGE_INFO, int pitch, int lines) {
  return Script().Call("stage.LimitTotalInk(" + std::to_string(pitch) + "," + std::to_string(lines) + ")");
}
int RecordingStage::LimitTotalInk(ZRHR_BANDBMP_INFO_2&, ZRHR_IMAGE_INFO&, int pitch, int lines) {
  // The "&" in the text tells this overload, which takes the image by reference, from the one that
  // takes it by value.
  return Script().Call("stage.LimitTotalInk&(" + std::to_string(pitch) + "," + std::to_string(lines) + ")");
}
// This and the next two slots succeed without leaving an entry in the call list.
int RecordingStage::ClearOutputHalftoneBuffer() { return 0; }
int RecordingStage::PrepareHalftoneBuffer(ZRHR_AREA_INFO&, ZRHR_IMAGE_INFO&, int) { return 0; }
int RecordingStage::SetDoHalftoneParameter(int, ZRHR_AREA_INFO*, int, ZRHR_BANDBMP_INFO_2*, int, ZRHR_IMAGE_INFO*,
                                           int) {
  return 0;
}
int RecordingStage::DbgLog_StartJob() { return 0; }

// ---- Writer slots.
int RecordingWriter::CreateInstance(int spool_type, void*, void*) {
  return Script().Call("writer.CreateInstance(" + std::to_string(spool_type) + ")");
}
int RecordingWriter::StartJob() { return Script().Call("writer.StartJob"); }
int RecordingWriter::StartPage(CCorvelStructCTRL* holder, int ink_num, int*, signed char*, void*, int page_value) {
  Script().writer_holder = holder;
  return Script().Call("writer.StartPage(" + std::to_string(ink_num) + "," + std::to_string(page_value) + ")");
}
int RecordingWriter::SetPreInitCommand() { return Script().Call("writer.SetPreInitCommand"); }
int RecordingWriter::EndPage(int terminate, int page_value) {
  return Script().Call("writer.EndPage(" + std::to_string(terminate) + "," + std::to_string(page_value) + ")");
}
int RecordingWriter::EndJob() { return Script().Call("writer.EndJob"); }
int RecordingWriter::DeleteInstance() { return Script().Call("writer.DeleteInstance"); }
int RecordingWriter::StartRepeatMode() { return Script().Call("writer.StartRepeatMode"); }
int RecordingWriter::DoRepeat() { return Script().Call("writer.DoRepeat"); }
int RecordingWriter::EndRepeatMode() { return Script().Call("writer.EndRepeatMode"); }
int RecordingWriter::PreStartPage(CCorvelStructCTRL*) { return Script().Call("writer.PreStartPage"); }
int RecordingWriter::CreatePrintData(CHTOutputSet& set, int ink_num, int*, int flush) {
  // The line count is read from the set at the time of the call, so a set emptied by
  // ClearOutputPending is recorded with 0 lines.
  return Script().Call("writer.CreatePrintData(" + std::to_string(set.line_num) + "," + std::to_string(ink_num) +
                       ",flush=" + std::to_string(flush) + ")");
}
int RecordingWriter::SkipVPos(int from_line, int to_line) {
  return Script().Call("writer.SkipVPos(" + std::to_string(from_line) + "," + std::to_string(to_line) + ")");
}
int RecordingWriter::SetBandOutArea(ZRHR_AREA_INFO* areas) {
  // Copies exactly one area, so the pointer must not be null.
  Script().band_out_area.assign(areas, areas + 1);
  return Script().Call("writer.SetBandOutArea");
}
int RecordingWriter::CreatePrintData(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                                     int image_num, ZRHR_IMAGE_INFO* images, int flag) {
  // The trailing flag is what separates this overload from the next. This one keeps its band in
  // handed, the other in rastel3, so neither overwrites the other.
  KeepBand(Script().handed, area_num, areas, bmp_num, bmps, image_num, images);
  return Script().Call("writer.BandRecords(" + std::to_string(area_num) + "," + std::to_string(bmp_num) + "," +
                       std::to_string(image_num) + ",flag=" + std::to_string(flag) + ")");
}
int RecordingWriter::CreatePrintData(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                                     int image_num, ZRHR_IMAGE_INFO* images) {
  KeepBand(Script().rastel3, area_num, areas, bmp_num, bmps, image_num, images);
  return Script().Call("writer.Rastel3Band");
}

}  // namespace zr::testkit

using zr::testkit::Rec;
using zr::testkit::Script;

// ---- The stage's non-virtual operations and creation.
int CHalftoneData::CreateInstance() { return Script().Call("stage.CreateInstance"); }
int CHalftoneData::DeleteInstance() { return Script().Call("stage.DeleteInstance"); }
int CHalftoneData::StartJob() { return Script().Call("stage.StartJob"); }
int CHalftoneData::PrepareHalftone(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps,
                                   int image_num, ZRHR_IMAGE_INFO* images, int conv_num,
                                   const BandReduction* reduction) {
  // Kept before the scripted result is known, so a failing call still shows what it was given.
  zr::testkit::KeepBand(Script().prepared, area_num, areas, bmp_num, bmps, image_num, images);
  // Lines from an earlier band are dropped, whatever the call then returns.
  Rec(this).set_.line_num = 0;
  const int r = Script().Call("stage.PrepareHalftone(" + std::to_string(conv_num) + ")");
  // A scripted failure returns here, so the reduction never runs after one.
  if (r != 0 || reduction == nullptr || reduction->run == nullptr) return r;
  // The bitmaps as the band's reduction leaves them.
  const int reduced = reduction->run(reduction->context);
  // The reduction may have changed the bitmaps, so a successful run replaces the first copy. If it
  // fails, prepared still shows the band as it came in, and the reduction's own code is returned.
  if (reduced == 0) zr::testkit::KeepBand(Script().prepared, area_num, areas, bmp_num, bmps, image_num, images);
  return reduced;
}
int CHalftoneData::PostHalftone(int, ZRHR_AREA_INFO*, int, ZRHR_BANDBMP_INFO_2*, int, ZRHR_IMAGE_INFO*, int) {
  return Script().Call("stage.PostHalftone");
}
int CHalftoneData::UpdateParam(int flag) { return Script().Call("stage.UpdateParam(" + std::to_string(flag) + ")"); }
int CHalftoneData::StartRepeatMode() { return Script().Call("stage.StartRepeatMode"); }
int CHalftoneData::DoRepeat() { return Script().Call("stage.DoRepeat"); }
int CHalftoneData::EndRepeatMode() { return Script().Call("stage.EndRepeatMode"); }
// These three setters accept their argument and neither keep nor record it.
void CHalftoneData::SetDebugLog(CDebugLog*) {}
void CHalftoneData::SetCorvelStruct(CCorvelStructCTRL*) {}
void CHalftoneData::SetPRTInfoSet(IPrtInfoSet*) {}

CHalftoneData* NewNormalHalftoneData() {
  // A scripted failure returns null before anything is recorded, so the call list shows only
  // creations that were attempted.
  if (Script().fail_new_stage) return nullptr;
  Script().Call("new NormalStage");
  return new (std::nothrow) zr::testkit::RecordingStage();
}
CStackedHalftoneData* NewStackedHalftoneData(signed char mode, signed char layered) {
  if (Script().fail_new_stage) return nullptr;
  // to_string promotes the signed char arguments to int, so they appear as numbers rather than
  // characters.
  Script().Call("new StackedStage(" + std::to_string(mode) + "," + std::to_string(layered) + ")");
  // The same class serves both factories because a stacked stage is also a CHalftoneData; only the
  // recorded text tells which one was asked for.
  return new (std::nothrow) zr::testkit::RecordingStage();
}

// ---- The writer's creation and parameter update.
CPrintData* CPrintData::Create(int spool_type, int, int*) {
  // One switch fails both writer factories.
  if (Script().fail_new_writer) return nullptr;
  Script().Call("new Writer(" + std::to_string(spool_type) + ")");
  return new (std::nothrow) zr::testkit::RecordingWriter();
}
// Recorded, unlike RecordingWriter's own UpdateParam, which just returns 0.
int CPrintData::UpdateParam(int flag) { return Script().Call("writer.UpdateParam(" + std::to_string(flag) + ")"); }
CRastel3PrintData* NewRastel3PrintData() {
  if (Script().fail_new_writer) return nullptr;
  Script().Call("new Rastel3Writer");
  return new (std::nothrow) zr::testkit::RecordingWriter();
}

// ---- Raw dumps.
CBufferWriter::CBufferWriter() = default;
CBufferWriter::~CBufferWriter() = default;
// There is no return value, so a result scripted for this name has no effect.
void CBufferWriter::Initialize(int on) { Script().Call("dump.Initialize(" + std::to_string(on) + ")"); }
int CBufferWriter::StartPageHalftoneData(char*, char* name, int res_x, int res_y, int width, int height, int ink_num,
                                         int*, int, int bits) {
  // The name must not be null, since a std::string is built from it. The text reads name,
  // resolution, size, ink count, bits, as in "dump.StartPage(a,360x360,100x200,4,2)".
  return Script().Call("dump.StartPage(" + std::string(name) + "," + std::to_string(res_x) + "x" +
                       std::to_string(res_y) + "," + std::to_string(width) + "x" + std::to_string(height) + "," +
                       std::to_string(ink_num) + "," + std::to_string(bits) + ")");
}
int CBufferWriter::EndPageHalftoneData() { return Script().Call("dump.EndPage"); }
