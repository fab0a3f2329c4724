/*
 * Exercises the layers below the connection: IOHandler as the port on a plug-in, MakeKIOPortInfo
 * and the printer search built on it, the SNMP packet builder, and the conversion between values
 * and CF trees. The tests stage a simulated plug-in in a temporary folder, make calls, and compare
 * return codes with the events the plug-in recorded. Captures are numbered by prefix, "connection"
 * for ports and "info" for discovery. Ports sit in inner scopes where their destruction must come
 * before a check. The SNMP tests need no plug-in and check the packet with openssl and with a
 * small reader of their own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/cfvalue/CFTree.h"
#include "platform/plugin/PlugInHost.h"
#include "printerctl/ZRMarskCommon/StdUtil.h"
#include "printerctl/discovery/SearchPrinter.h"
#include "printerctl/kio/KPlugin.h"
#include "testkit/simprinter/Stage.h"

namespace fs = std::filesystem;
using zr::plist::Array;
using zr::plist::Data;
using zr::plist::Dictionary;
using zr::plist::Value;

namespace {

// Owns a fresh temporary directory and deletes it with its contents when destroyed.
class Folder {
 public:
  Folder() {
    std::string t = (fs::temp_directory_path() / "zrkio.XXXXXX").string();
    path_ = mkdtemp(t.data());
  }
  ~Folder() { fs::remove_all(path_); }
  // Joins the names only; nothing is created on disk.
  std::string operator/(const std::string& n) const { return path_ + "/" + n; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<std::string> Ops(const Array& events) {
  std::vector<std::string> ops;
  for (const Value& e : events) ops.push_back(e.Find("Op")->AsString());
  return ops;
}

// Shared setup for port and discovery tests: the module folder and the user settings both point
// into program_, and nothing is staged until a test asks for it.
class Kio : public ::testing::Test {
 protected:
  void SetUp() override {
    ZRMarsk::StdUtilMac::SetModuleDirForTesting(program_.path());
    setenv("XDG_CONFIG_HOME", (program_ / "config").c_str(), 1);
    fs::create_directories(capture_);
  }
  void TearDown() override {
    // Undone after each test, since the setting is global and the folder is about to be deleted.
    ZRMarsk::StdUtilMac::SetModuleDirForTesting("");
    EXPECT_EQ(zr::plugin::LoadedBundleCount(), 0);  // no module left loaded
  }
  // Any scenario needs the capture folder, including those written later over a staged bundle, or
  // Capture would have nothing to read.
  Dictionary Scenario(Dictionary extra = {}) {
    extra.emplace("CaptureFolder", Value(capture_));
    return extra;
  }
  // Returns the path of the staged bundle, which is what IOHandler takes.
  std::string Stage(Dictionary extra = {}, zr::testkit::StageOptions options = {}) {
    return zr::testkit::StageSimPrinter(program_.path(), Value(Scenario(std::move(extra))), options);
  }
  Array Capture(const char* prefix, int n) { return zr::testkit::ReadCapture(capture_, prefix, n); }

  Folder program_;
  // Initialised from program_, so it must stay declared after it.
  std::string capture_ = program_ / "capture";
};

// Whatever goes wrong while loading, the port object can still be used: its operations answer -1,
// Close answers 0, and the module is unloaded again.
TEST_F(Kio, LoaderFailuresLeaveAnInertPort) {
  struct Case {
    const char* name;
    bool stage;
    zr::testkit::StageOptions options;
    Dictionary scenario;
  } cases[] = {
      {"missing bundle", false, {}, {}},
      {"no factory for the type", true, {"KIO/BS/KIOP.plugin", false}, {}},
      {"factory symbol missing", true, {"KIO/BS/KIOP.plugin", true, "NoSuchFactory"}, {}},
      {"interface refused", true, {}, {{"RefuseInterfaces", Value(true)}}},
      {"initialise failing", true, {}, {{"InitializeResult", Value(5)}, {"InfoInitializeResult", Value(5)}}},
  };
  for (const Case& c : cases) {
    // Clears the bundle of the previous case, which would otherwise be found by a case that stages
    // differently.
    fs::remove_all(program_ / "KIO");
    // Replaced by Stage's result when a bundle is staged; the first case keeps this path, where
    // nothing exists.
    std::string bundle = program_ / "KIO/BS/KIOP.plugin";
    if (c.stage) bundle = Stage(c.scenario, c.options);
    {
      // The scope destroys port and info before the bundle count is taken.
      Data address{1, 2};
      IOHandler port(&address, nullptr, nullptr, bundle.c_str(), 0);
      EXPECT_EQ(port.IOCTL(5, 0), -1) << c.name;
      EXPECT_EQ(port.Open(), -1) << c.name;
      EXPECT_EQ(port.Cancel(), -1) << c.name;
      std::int64_t n = 1;
      EXPECT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>("x"), &n), -1) << c.name;
      EXPECT_EQ(port.Close(), 0) << c.name;
      MakeKIOPortInfo info(Value(Dictionary{{"InfoKIOPluginPath", Value(bundle)}}));
      // The discovery side fails on the same broken bundles, reporting false where the port
      // reports -1.
      EXPECT_FALSE(info.GetList()) << c.name;
    }
    EXPECT_EQ(zr::plugin::LoadedBundleCount(), 0) << c.name;
  }
}

TEST_F(Kio, EmptyPathAndNeverOpenedPort) {
  {
    // With an empty path there is no plug-in to forward to, and each operation has to notice that
    // itself.
    IOHandler port(nullptr, nullptr, nullptr, "", 0);
    char text[KIO_STATUS_TEXT_SIZE];
    std::int64_t n = 0;
    ControlElement el{};
    KIOXInfo info;
    std::uint8_t b = 0;
    EXPECT_EQ(port.Open(), -1);
    EXPECT_EQ(port.Cancel(), -1);
    EXPECT_EQ(port.IOCTL(5, 0), -1);
    EXPECT_EQ(port.Write(&b, &n), -1);
    EXPECT_EQ(port.Flush(0), -1);
    EXPECT_EQ(port.Tab(), -1);
    EXPECT_EQ(port.Read(&b, &n), -1);
    EXPECT_EQ(port.Status(text, sizeof text), -1);
    EXPECT_EQ(port.GetInfo(&info), -1);
    EXPECT_EQ(port.Control(&el), -1);
    EXPECT_EQ(port.Close(), 0);
  }
  const std::string bundle = Stage();
  {
    IOHandler port(nullptr, nullptr, nullptr, bundle.c_str(), 0);
    EXPECT_TRUE(port.Initialised());
    EXPECT_EQ(port.Close(), 0);
  }
  // Initialize comes from the constructor, Terminate and Release from the destructor. The explicit
  // Close left no event, since the port was never opened.
  EXPECT_EQ(Ops(Capture("connection", 0)), (std::vector<std::string>{"Initialize", "Terminate", "Release"}));
}

int32_t NoteStatus(void* context, int32_t code, const char*) {
  *static_cast<int32_t*>(context) = code;
  return 0;
}

// Follows one port from construction to destruction and compares the plug-in's event order, then
// builds a second port with a last argument of 1.
TEST_F(Kio, PortCallsReachThePlugInInOrder) {
  const std::string bundle = Stage();
  int32_t seen = 0;
  {
    const Data address{0xA1, 0xB2};
    IOHandler port(&address, NoteStatus, &seen, bundle.c_str(), 0);
    EXPECT_EQ(port.IOCTL(5, 0), 0);
    EXPECT_EQ(port.IOCTL(500, 0), 0);
    ASSERT_EQ(port.Open(), 0);
    // In and out: the number of bytes offered, then the number the plug-in took.
    std::int64_t n = 3;
    EXPECT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>("abc"), &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(port.Flush(0), 0);
  }
  const Array events = Capture("connection", 0);
  // The test never calls Close, so the Close, Terminate and Release at the end come from the
  // destructor, in that order.
  EXPECT_EQ(Ops(events), (std::vector<std::string>{"Initialize", "ControlCode", "ControlCode", "Open", "Write", "Flush",
                                                   "Close", "Terminate", "Release"}));
  // A last constructor argument of 0 gives mode 2 with the callback passed on.
  EXPECT_EQ(events[0].Find("Mode")->AsInteger(), 2);
  EXPECT_TRUE(events[0].Find("HasCallback")->AsBoolean());
  EXPECT_EQ(events[0].Find("Address")->AsData(), (Data{0xA1, 0xB2}));
  EXPECT_EQ(events[0].Find("BundlePath")->AsString(), bundle);
  EXPECT_EQ(events[1].Find("Code")->AsInteger(), 5);
  EXPECT_EQ(events[2].Find("Code")->AsInteger(), 500);
  {
    IOHandler port(nullptr, NoteStatus, &seen, bundle.c_str(), 1);
  }
  const Array modeThree = Capture("connection", 1);
  EXPECT_EQ(modeThree[0].Find("Mode")->AsInteger(), 3);
  // With 1 the mode is 3 and no callback reaches the plug-in, although NoteStatus was supplied.
  EXPECT_FALSE(modeThree[0].Find("HasCallback")->AsBoolean());
}

// Filled from the plug-in's callback thread and read by the test, hence the mutex.
struct Seen {
  std::mutex mu;
  std::vector<std::pair<int32_t, std::string>> calls;
};
int32_t Record(void* context, int32_t code, const char* text) {
  auto* s = static_cast<Seen*>(context);
  std::lock_guard<std::mutex> lock(s->mu);
  // A missing text is recorded as "<null>" to tell it apart from an empty one.
  s->calls.emplace_back(code, text != nullptr ? text : "<null>");
  return 0;
}

TEST_F(Kio, FaultKnobsOfTheSimulatedPrinter) {
  const std::string bundle = Stage({{"WriteMaxPiece", Value(4)}, {"ZeroWrites", Value(1)}, {"WriteFailAfter", Value(10)},
                                    {"StatusCallbacks", Value(Array{Value(Dictionary{{"Code", Value(-1000)}}),
                                                                    Value(Dictionary{{"Code", Value(7)},
                                                                                     {"Text", Value(Data{'o', 'k'})},
                                                                                     {"DelayMs", Value(5)}})})}});
  Seen seen;
  {
    IOHandler port(nullptr, Record, &seen, bundle.c_str(), 0);
    ASSERT_EQ(port.Open(), 0);
    const std::uint8_t bytes[16] = {};
    std::vector<std::pair<int32_t, std::int64_t>> writes;
    // Offers 16 bytes each time without advancing, so the results show only how the plug-in limits
    // them.
    for (int i = 0; i < 5; ++i) {
      std::int64_t n = 16;
      const int32_t r = port.Write(bytes, &n);
      writes.emplace_back(r, n);
    }
    // The first write takes nothing, the next two take 4 each. That makes 8, so the fourth can
    // take only 2 before the limit of 10 and fails with n = 2; the fifth fails with 0.
    EXPECT_EQ(writes, (std::vector<std::pair<int32_t, std::int64_t>>{{0, 0}, {0, 4}, {0, 4}, {-1, 2}, {-1, 0}}));
    for (int i = 0; i < 200; ++i) {
      {
        // Held only for the look at the size; sleeping with the lock would keep Record from adding
        // the second call.
        std::lock_guard<std::mutex> lock(seen.mu);
        if (seen.calls.size() == 2) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }  // the callback thread is joined before the module goes
  // Needs no lock, because destroying the port has joined the thread that wrote here.
  ASSERT_EQ(seen.calls.size(), 2u);
  EXPECT_EQ(seen.calls[0], (std::pair<int32_t, std::string>{-1000, "<null>"}));
  EXPECT_EQ(seen.calls[1], (std::pair<int32_t, std::string>{7, "ok"}));

  const std::string blocking = Stage({{"BlockWritesUntilCancel", Value(true)}});
  IOHandler port(nullptr, nullptr, nullptr, blocking.c_str(), 0);
  ASSERT_EQ(port.Open(), 0);
  std::thread canceller([&] {
    // Gives the write below time to block first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    port.Cancel();
  });
  const auto t0 = std::chrono::steady_clock::now();
  std::int64_t n = 1;
  // Blocks until Cancel and then fails; the time check shows that it was released and did not wait
  // out some long limit.
  EXPECT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>("x"), &n), -1);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

// Builds a packet for one command. The port gets an empty path because CreateSNMPCommand works
// without a plug-in. On failure the result is empty and only the code tells why.
std::vector<std::uint8_t> Snmp(const std::vector<std::uint8_t>& command, std::int32_t* result = nullptr) {
  // The room the builder's packet must fit in; the largest accepted packet is held against this
  // number further down.
  std::vector<std::uint8_t> out(300);
  std::int64_t size = 0;
  IOHandler port(nullptr, nullptr, nullptr, "", 0);
  const std::int32_t r = port.CreateSNMPCommand(command.data(), static_cast<std::int64_t>(command.size()),
                                                out.data(), &size);
  if (result != nullptr) *result = r;
  out.resize(r == 0 ? static_cast<std::size_t>(size) : 0);
  return out;
}

// Saves the packet and returns what openssl prints about it. Its error output is joined in, which
// is why callers search the text for "error".
std::string AsnParse(const std::vector<std::uint8_t>& der, const std::string& file) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(der.data()),
                                              static_cast<std::streamsize>(der.size()));
  FILE* p = popen(("openssl asn1parse -inform DER -in '" + file + "' 2>&1").c_str(), "r");
  std::string out;
  char buf[512];
  while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr) out += buf;
  if (p != nullptr) pclose(p);
  return out;
}

TEST_F(Kio, SnmpPacketDecodesWithOpenssl) {
  std::int32_t r = -1;
  const std::vector<std::uint8_t> message = Snmp({0x6C, 0x62, 0x04, 0x00, 0x00, 0x01, 0x00, 0x01}, &r);
  ASSERT_EQ(r, 0);
  const std::string parsed = AsnParse(message, program_ / "m.der");
  // The payload 0B 08 00 08 6C 62 04 00 00 01 00 01 follows the fixed prefix.
  EXPECT_NE(parsed.find(":1.3.6.1.4.1.32473.1.2.2.40.1.1.2.11.8.0.8.108.98.4.0.0.1.0.1"), std::string::npos) << parsed;
  // The community string and the NULL value in the binding show that the rest of the packet is
  // readable too, not just the identifier.
  EXPECT_NE(parsed.find(":public"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("NULL"), std::string::npos) << parsed;
  EXPECT_EQ(parsed.find("error"), std::string::npos) << parsed;

  // The remote-mode entry and exit sequences are not part of the payload.
  std::vector<std::uint8_t> wrapped = {0x1B, 0x40, 0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 0x52, 0x45, 0x4D, 0x4F, 0x54,
                                       0x45, 0x31, 0x6C, 0x62, 0x04, 0x00, 0x00, 0x01, 0x00, 0x01, 0x1B, 0x00, 0x00, 0x00};
  // The same 8-byte command sits between 15 bytes of entry and 4 of exit; both must be stripped
  // for the packets to be equal.
  EXPECT_EQ(Snmp(wrapped), message);

  Snmp(std::vector<std::uint8_t>(200, 1), &r);
  // Too long a command is refused, not cut short.
  EXPECT_EQ(r, -1);
  // The largest accepted commands, with bytes that take one or two octets.
  std::size_t largest = 0;
  // Payload bytes are coded in base 128: 0x01 takes one octet, 0xFF takes two, 81 7F. The longest
  // accepted command therefore depends on the byte values.
  for (std::uint8_t fill : {std::uint8_t{0x01}, std::uint8_t{0xFF}}) {
    for (std::size_t n = 0; n < 200; ++n) {
      const std::vector<std::uint8_t> m = Snmp(std::vector<std::uint8_t>(n, fill), &r);
      // Refused lengths are fine here; the loop looks only for the largest packet that was
      // accepted.
      if (r != 0) continue;
      largest = std::max(largest, m.size());
    }
  }
  EXPECT_LE(largest, 300u);
  // Guards the check above, which a builder that refused everything but short commands would also
  // pass.
  EXPECT_GT(largest, 200u);
}

// A reader of the BER the builder writes, apart from it: tag, definite
// length (one byte below 128, else 0x81 or 0x82 and the length bytes),
// content; the object identifier's arcs in base 128.
struct Ber {
  // A reference, so the reader must not outlive the packet it reads.
  const std::vector<std::uint8_t>& bytes;
  // On success at moves past the element, and start and length describe its content. To go inside,
  // a caller sets end to start + length and at to start. On failure none of the three is changed.
  bool Read(std::size_t& at, std::size_t end, std::uint8_t tag, std::size_t& start, std::size_t& length) const {
    // Tag and length byte must both lie before end, and the tag must be the expected one.
    if (at + 2 > end || bytes[at] != tag) return false;
    std::size_t n = bytes[at + 1];
    std::size_t head = 2;
    if (n == 0x81 || n == 0x82) {
      // The low bits give the number of length bytes: one for 0x81, two for 0x82.
      const std::size_t digits = n & 0x7F;
      if (at + 2 + digits > end) return false;
      n = 0;
      // High byte first: 82 01 2C reads as 300.
      for (std::size_t i = 0; i < digits; ++i) n = n << 8 | bytes[at + 2 + i];
      // The long form only where the short one cannot hold the length.
      if (n < 128 || (digits == 2 && n < 256)) return false;
      head += digits;
    } else if (n >= 0x80) {
      // Refuses 0x80, the indefinite form, and lengths of more than two bytes.
      return false;
    }
    start = at + head;
    length = n;
    // The content may not run past the enclosing element.
    if (start + length > end) return false;
    at = start + length;
    return true;
  }
};

TEST_F(Kio, SnmpLongFormLengthsReadBack) {
  // Commands whose packet needs lengths of 128 and more: 150 bytes that
  // take one octet each, 95 that take two, and the largest the builder
  // takes of each kind.
  struct Case {
    std::size_t n;
    std::uint8_t fill;
  } cases[] = {{150, 0x01}, {95, 0xFF}, {190, 0x7F}, {98, 0x80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " bytes of " + std::to_string(c.fill));
    const std::vector<std::uint8_t> command(c.n, c.fill);
    std::int32_t r = -1;
    const std::vector<std::uint8_t> m = Snmp(command, &r);
    ASSERT_EQ(r, 0);
    // Built only after the packet is complete, since it refers to m.
    const Ber ber{m};
    std::size_t at = 0, start = 0, length = 0;
    ASSERT_TRUE(ber.Read(at, m.size(), 0x30, start, length));  // message
    // The outer sequence covers the whole packet, with no bytes after it.
    EXPECT_EQ(at, m.size());
    // From here on end is narrowed at each level, so an inner element that overruns its parent
    // fails to read.
    std::size_t end = start + length;
    at = start;
    ASSERT_TRUE(ber.Read(at, end, 0x02, start, length));  // version 0
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(m[start], 0);
    ASSERT_TRUE(ber.Read(at, end, 0x04, start, length));  // community
    EXPECT_EQ(std::string(m.begin() + static_cast<std::ptrdiff_t>(start),
                          m.begin() + static_cast<std::ptrdiff_t>(start + length)),
              "public");
    ASSERT_TRUE(ber.Read(at, end, 0xA0, start, length));  // GetRequest
    // The request is the last element of the message.
    EXPECT_EQ(at, end);
    end = start + length;
    at = start;
    // The three integers of a GetRequest in order: the request number 2, then error status and
    // error index, both 0.
    for (int want : {2, 0, 0}) {
      ASSERT_TRUE(ber.Read(at, end, 0x02, start, length));
      EXPECT_EQ(m[start], want);
    }
    ASSERT_TRUE(ber.Read(at, end, 0x30, start, length));  // bindings
    end = start + length;
    at = start;
    ASSERT_TRUE(ber.Read(at, end, 0x30, start, length));  // one binding
    end = start + length;
    at = start;
    ASSERT_TRUE(ber.Read(at, end, 0x06, start, length));  // the object identifier
    std::vector<std::uint32_t> arcs;
    // Each octet adds seven bits, and a clear high bit ends the arc. 81 FD 59 becomes 32473, and
    // 81 7F becomes 255.
    for (std::size_t i = start, v = 0; i < start + length; ++i) {
      v = v << 7 | (m[i] & 0x7F);
      if ((m[i] & 0x80) == 0) {
        arcs.push_back(static_cast<std::uint32_t>(v));
        v = 0;
      }
    }
    // Starts at 9 so that the 0 expected below can only come from Read.
    std::size_t nullAt = at, nullStart = 0, nullLength = 9;
    ASSERT_TRUE(ber.Read(nullAt, end, 0x05, nullStart, nullLength));
    EXPECT_EQ(nullLength, 0u);
    // The NULL closes the binding, so nothing may follow it.
    EXPECT_EQ(nullAt, end);
    // 1.3.6.1.4.1 (first octet 43), the enterprise, 1.2.2.40.1.1.2, then one
    // arc per payload byte: L + 3, 8, L >> 8, L, the command.
    std::vector<std::uint32_t> expect = {43, 6, 1, 4, 1, 32473, 1, 2, 2, 40, 1, 1, 2,
                                         static_cast<std::uint32_t>((c.n + 3) & 0xFF), 8,
                                         static_cast<std::uint32_t>(c.n >> 8), static_cast<std::uint32_t>(c.n & 0xFF)};
    // For the 150-byte case the arcs before the command are 153, 8, 0 and 150.
    expect.insert(expect.end(), c.n, c.fill);
    EXPECT_EQ(arcs, expect);
    // And a peer reads it as well-formed.
    const std::string parsed = AsnParse(m, program_ / "long.der");
    EXPECT_EQ(parsed.find("error"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("OBJECT"), std::string::npos) << parsed;
  }
}

// ---- discovery -----------------------------------------------------------------

Value Printer(const std::string& target, const std::string& name, Data address) {
  return zr::testkit::PrinterEntry(target, name, std::move(address));
}

// One entry of the supported list: the name is matched against an identifier, and the attribute is
// passed on to the plug-in.
Value Model(const std::string& name, const std::string& attribute) {
  return Value(Dictionary{{"InfoPrinterName", Value(name)}, {"InfoAttribute", Value(attribute)}});
}

// Adds the supported list to the port fixture. Tests that never call Support run without the file,
// which SearchFailures uses for its first case.
class Discovery : public Kio {
 protected:
  void Support(Array models) {
    // Replaces the file, so a later call sets a new list and does not extend the old one.
    zr::plist::WriteFile(program_ / "SupportPrinterList.xml", Value(Dictionary{{"InfoPrinterList", Value(models)}}));
  }
};

TEST_F(Discovery, SearchListsAndSavesPrinters) {
  Support({Model("PX-1", "a")});
  Stage({{"Printers", Value(Array{Printer("USB001", "PX-1", {1}), Printer("NET192", "PX-1", {2})})}});
  // Starts with a stale entry, which a successful search has to replace and not append to.
  std::vector<ZRMarsk::PrinterVO> found = {{"old", "old"}};
  ASSERT_TRUE(ZRMarsk::ISearchPrinter().Search(found));
  // An identifier is the target and the printer name joined by ":", in the order the plug-in
  // listed them.
  EXPECT_EQ(found, (std::vector<ZRMarsk::PrinterVO>{{"USB001:PX-1", "PX-1"}, {"NET192:PX-1", "PX-1"}}));
  // The request carried the supported list and the plug-in path.
  const Array info = Capture("info", 0);
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info[0].Find("Request")->Find("InfoKIOPluginPath")->AsString(), program_ / "KIO/BS/KIOP.plugin");
  // Saved in the user defaults; Python's plistlib reads it back.
  const std::string saved = program_ / "config/zrprint/zrmarsk.printerctl.plist";
  FILE* p = popen(("python3 -c \"import plistlib;d=plistlib.load(open('" + saved +
                   "','rb'));print(','.join(x['InfoTargetName'] for x in d['infoPrinterList']))\"")
                      .c_str(),
                  "r");
  char buf[256] = {};
  ASSERT_NE(p, nullptr);
  ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
  pclose(p);
  // The defaults keep the plug-in's own entries, so the target name is stored without the printer
  // name.
  EXPECT_STREQ(buf, "USB001,NET192\n");
}

TEST_F(Discovery, SearchFailures) {
  std::vector<ZRMarsk::PrinterVO> found = {{"kept", "kept"}};
  // The printer is there from the start, so the first two failures can only come from the
  // supported list.
  Stage({{"Printers", Value(Array{Printer("USB001", "PX-1", {1})})}});
  EXPECT_FALSE(ZRMarsk::ISearchPrinter().Search(found));  // no supported list
  zr::plist::WriteFile(program_ / "SupportPrinterList.xml", Value(Array{}));
  EXPECT_FALSE(ZRMarsk::ISearchPrinter().Search(found));  // not a dictionary
  Support({Model("PX-1", "a")});
  // Changes the behaviour of the bundle already staged: first no list at all, then one whose list
  // entry is a string.
  zr::testkit::WriteScenario(program_ / "KIO/BS/KIOP.plugin", Value(Scenario({{"NoList", Value(true)}})));
  EXPECT_FALSE(ZRMarsk::ISearchPrinter().Search(found));
  zr::testkit::WriteScenario(program_ / "KIO/BS/KIOP.plugin",
                             Value(Scenario({{"RawList", Value(Dictionary{{"InfoPrinterList", Value("x")}})}})));
  EXPECT_FALSE(ZRMarsk::ISearchPrinter().Search(found));
  // Four failed searches leave the caller's list as it was.
  EXPECT_EQ(found, (std::vector<ZRMarsk::PrinterVO>{{"kept", "kept"}}));
}

TEST_F(Discovery, ResolvesIdentifiersToAddresses) {
  // The second model is called just "X", to fit the printer "X:Y" on target NET looked up below.
  Support({Model("PX-1", "a"), Model("X", "b")});
  Stage({{"Printers", Value(Array{Printer("USB001", "PX-1", {1}), Printer("NET192", "PX-1", {2}),
                                  Printer("NET", "X:Y", {3})})}});
  Data address;
  ASSERT_TRUE(ZRMarsk::CreatePrinterAddress("NET192:PX-1", address));
  EXPECT_EQ(address, (Data{2}));
  // Two ":": the model is matched on the first two parts, the address on the whole.
  ASSERT_TRUE(ZRMarsk::CreatePrinterAddress("NET:X:Y", address));
  EXPECT_EQ(address, (Data{3}));
  // Without a ":" the identifier cannot be split.
  EXPECT_FALSE(ZRMarsk::CreatePrinterAddress("NET192PX-1", address));
  EXPECT_FALSE(ZRMarsk::CreatePrinterAddress("NET193:PX-1", address));  // not in the plug-in's list
  EXPECT_FALSE(ZRMarsk::CreatePrinterAddress("NET192:PX-2", address));  // no such model
  // The resolve request names the target and the model's attribute.
  const Value request = *Capture("info", 0).at(0).Find("Request");
  EXPECT_EQ(request.Find("InfoPrinter")->Find("InfoTargetName")->AsString(), "NET192");
  EXPECT_EQ(request.Find("InfoPrinter")->Find("InfoAttribute")->AsString(), "a");
}

TEST_F(Discovery, SecondModelOnlyWhenTheFirstGivesNoList) {
  // Two models share a name and differ in their attribute, so the captured requests show which of
  // them was asked.
  Support({Model("PX-1", "first"), Model("PX-1", "second")});
  // The plug-in gives no list for the attribute "first", which forces the lookup on to the second
  // model.
  Stage({{"Printers", Value(Array{Printer("USB001", "PX-1", {9})})}, {"NoListForAttribute", Value("first")}});
  Data address;
  ASSERT_TRUE(ZRMarsk::CreatePrinterAddress("USB001:PX-1", address));
  EXPECT_EQ(address, (Data{9}));
  EXPECT_EQ(Capture("info", 0).at(0).Find("Request")->Find("InfoPrinter")->Find("InfoAttribute")->AsString(), "first");
  EXPECT_EQ(Capture("info", 1).at(0).Find("Request")->Find("InfoPrinter")->Find("InfoAttribute")->AsString(), "second");
  // When the first gives a list, the second is never asked.
  zr::testkit::WriteScenario(program_ / "KIO/BS/KIOP.plugin",
                             Value(Scenario({{"Printers", Value(Array{Printer("USB001", "PX-1", {9})})}})));
  // Emptying the folder starts the numbering at 0 again, so an info capture 1 could only come from
  // asking the second model.
  fs::remove_all(capture_);
  fs::create_directories(capture_);
  ASSERT_TRUE(ZRMarsk::CreatePrinterAddress("USB001:PX-1", address));
  EXPECT_TRUE(Capture("info", 1).empty());
}

TEST(PrinterLists, WrongTypesAndLongNames) {
  // 1,024 characters is one too many and 1,023 is the longest name accepted; a longer one is
  // skipped, not cut.
  const std::string longName(1024, 'n');
  const std::string edgeName(1023, 'n');
  const Value list(Array{
      Value("not a dictionary entry"),
      Value(Dictionary{{"InfoPrinterName", Value(5)}, {"InfoTargetName", Value("T")}}),
      Printer("T", longName, {1}),
      Printer("T", longName + "x", {2}),  // the same 1,023-byte prefix: never one identifier
      Printer("T", edgeName, {3}),
      Printer("T", "ok", {4}),
      Value(Dictionary{{"InfoPrinterName", Value("noaddr")}, {"InfoTargetName", Value("T")}}),
  });
  // Unusable entries are passed over and the rest keep their order. An entry without an address is
  // still listed.
  EXPECT_EQ(ZRMarsk::getPrinterList(list),
            (std::vector<ZRMarsk::PrinterVO>{{"T:" + edgeName, edgeName}, {"T:ok", "ok"}, {"T:noaddr", "noaddr"}}));
  EXPECT_TRUE(ZRMarsk::getPrinterList(Value("x")).empty());
  // The lookup stops at the first entry without both names.
  EXPECT_EQ(ZRMarsk::nameToAddress(list, "T:ok"), nullptr);
  // The same kind of list without broken entries, with three named T:ok: addresses 4 and 5, then
  // one whose address is not data.
  const Value clean(Array{Printer("T", longName, {1}), Printer("T", edgeName, {3}), Printer("T", "ok", {4}),
                          Printer("T", "ok", {5}),
                          Value(Dictionary{{"InfoPrinterName", Value("ok")}, {"InfoTargetName", Value("T")},
                                           {"InfoAddress", Value("not data")}})});
  ASSERT_NE(ZRMarsk::nameToAddress(clean, "T:ok"), nullptr);
  EXPECT_EQ(*ZRMarsk::nameToAddress(clean, "T:ok"), (Data{5}));  // the last match with an address
  EXPECT_EQ(*ZRMarsk::nameToAddress(clean, "T:" + edgeName), (Data{3}));
  // The over-long name is not found even when it is asked for in full.
  EXPECT_EQ(ZRMarsk::nameToAddress(clean, "T:" + longName), nullptr);
  EXPECT_EQ(ZRMarsk::nameToAddress(Value(Array{}), "T:ok"), nullptr);
}

TEST(CFTrees, RoundTripAndDamage) {
  // One value of each scalar kind, nested in an array inside a dictionary, so the conversion has
  // to descend two levels.
  const Value v(Dictionary{{"a", Value(Array{Value(1), Value(2.5), Value(true), Value(Data{0, 1}),
                                             Value(zr::plist::Date{86400}), Value("s")})}});
  zr::cf::Tree tree(v);
  std::optional<Value> back = zr::cf::ToValue(tree.root());
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == v);
  ZRCFValue bad{};
  // Not a known type, so the conversion gives no value.
  bad.type = 99;
  EXPECT_FALSE(zr::cf::ToValue(&bad));
  bad.type = ZRCF_ARRAY;
  // Announces three items while the item pointer is still null from the initialisation.
  bad.length = 3;  // items missing
  EXPECT_FALSE(zr::cf::ToValue(&bad));
  ZRCFValue key{};
  key.type = ZRCF_INTEGER;
  ZRCFValue item{};
  ZRCFValue dict{};
  dict.type = ZRCF_DICTIONARY;
  // One pair with both pointers set, so the integer key is what is wrong with it.
  dict.length = 1;
  dict.keys = &key;
  dict.items = &item;
  EXPECT_FALSE(zr::cf::ToValue(&dict));  // a key that is no string
  EXPECT_FALSE(zr::cf::ToValue(nullptr));
}

}  // namespace
