/*
 * Reads command words, runs the matching printer operation and writes its outcome as text. Run
 * splits the input into words, Tokens turns a word into decoded fields, and doRun picks a handler
 * by the first field. The handler checks the field count, converts numbers, calls ops_ and writes
 * and flushes the reply to out_. Its own return value is 0 even when the operation failed, because
 * the operation's code travels in the reply. Reply shapes differ: some end with the command name
 * and a newline, others have no line end.
 */
#include "printerctl/channel/CommandChannel.h"

#include <climits>
#include <cstdlib>
#include <istream>
#include <map>
#include <ostream>

#include "printerctl/ZRMarskCommon/StringTokenizer.h"
#include "printerctl/control/PrinterControl.h"

namespace ZRMarsk {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Stands in for the status list when there is none; like the list of a successful reply, it ends
// each field with a comma.
const char* const kStatusFailure = "-1,-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,";

using Handler = long (CommandChannel::*)(TokenList&);

// Built once, on the first call. The keys are compared exactly, including case, with the decoded
// first field, so a new command needs an entry here as well as a handler.
const std::map<std::string, Handler>& NativeProcessFunction() {
  static const std::map<std::string, Handler> table = {
      {"ReadyPrint", &CommandChannel::ReadyPrint},
      {"SendPrintfile", &CommandChannel::SendPrintfile},
      {"GetPrinterList", &CommandChannel::GetPrinterList},
      {"GetPrinterStatus", &CommandChannel::GetPrinterStatus},
      {"HeadCleaning", &CommandChannel::HeadCleaning},
      {"NozzleCheck", &CommandChannel::NozzleCheck},
      {"PrinterMonitoring", &CommandChannel::PrinterMonitoring},
      {"CancelCurrentPrinterJobWithName", &CommandChannel::CancelCurrentPrinterJobWithName},
  };
  return table;
}

class RealOps final : public IPrinterOps {
 public:
  long ReadyCommand(const std::string& id) override { return PrinterControl::ReadyCommand(id); }
  long SendPrintfile(const std::string& id, const std::string& name, int copies, const std::string& spool, int layers,
                     int sync, int jobId, int ignored) override {
    return PrinterControl::SendPrintfile(id, name, copies, spool, layers, sync, jobId, ignored);
  }
  bool Search(std::vector<PrinterVO>& printers) override { return ISearchPrinter().Search(printers); }
  long GetPrinterStatus(const std::string& id, std::vector<std::string>& status, const std::string& path) override {
    return PrinterControl::GetPrinterStatus(id, status, path);
  }
  long HeadCleaning(const std::string& id) override { return PrinterControl::HeadCleaning(id); }
  long NozzleCheck(const std::string& id, int parameter) override { return PrinterControl::NozzleCheck(id, parameter); }
  long PrinterMonitoring(const std::string& folder, const std::string& id, int start) override {
    return PrinterControl::PrinterMonitoring(folder, id, start);
  }
  long CancelCurrentPrinterJobWithName(const std::string& id) override {
    return PrinterControl::CancelCurrentPrinterJobWithName(id);
  }
};

}  // namespace

std::string URLDecoder::decode(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (std::size_t i = 0; text[i] != '\0';) {
    const char c = text[i];
    if (c == '%') {
      // The two characters after it are read as a hexadecimal number of one
      // or two digits ("%4Zx" is byte 4, then "x"). Fewer than two
      // characters after it, or no digit first: the "%" stays as it is.
      // The check of each stops at the terminator, so nothing past it is read.
      const bool two = text[i + 1] != '\0' && text[i + 2] != '\0';
      const int hi = two ? HexDigit(text[i + 1]) : -1;
      if (hi >= 0) {
        const int lo = HexDigit(text[i + 2]);
        const char byte = static_cast<char>(lo >= 0 ? hi << 4 | lo : hi);
        if (byte == '\0') break;  // the decoded text ends at a zero byte
        out += byte;
        i += 3;
        continue;
      }
      out += '%';
      ++i;
      continue;
    }
    out += c == '+' ? ' ' : c;
    ++i;
  }
  return out;
}

std::string URLDecoder::decode(const std::string& text) { return decode(text.c_str()); }

// The percent sign is encoded too, since the decoder would otherwise take one in the data for an
// escape. A comma is byte 0x2C, whose halves 2 and 12 give "%2C".
std::string EncodeReplyField(const std::string& field) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up are not negative: they would otherwise count as control
  // bytes and index kHex below its start.
  for (unsigned char c : field) {
    if (c == ',' || c == '%' || c < 0x20 || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int ToNumber(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Stopping one above INT_MAX keeps long input from overflowing v and still leaves room for
    // INT_MIN. "-3000000000" is held at 2147483648 and becomes -2147483648; without the sign the
    // later check lowers it to 2147483647.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

IPrinterOps& RealPrinterOps() {
  static RealOps ops;
  return ops;
}

// Splitting comes before decoding, so a comma sent as "%2C" stays inside its field.
TokenList CommandChannel::Tokens(const std::string& word) {
  TokenList tokens;
  StringTokenizer t(word, ",");
  while (t.hasMoreTokens()) tokens.push_back(URLDecoder::decode(t.nextToken()));
  return tokens;
}

long CommandChannel::doRun(TokenList& tokens) {
  if (tokens.empty()) return kTooFewFields;
  const auto& table = NativeProcessFunction();
  const auto it = table.find(tokens[0]);
  if (it == table.end()) return kTooFewFields;
  return (this->*(it->second))(tokens);
}

// Blanks and line ends both separate commands, so a blank inside a field has to arrive as "+" or
// "%20". The result of doRun is dropped, and an unknown command is passed over without ending the
// loop.
void CommandChannel::Run(std::istream& in) {
  std::string word;
  while (in >> word) {
    TokenList tokens = Tokens(word);
    if (tokens.empty()) continue;
    doRun(tokens);
  }
}

long CommandChannel::ReadyPrint(TokenList& t) {
  const long code = t.size() < 2 ? static_cast<long>(kTooFewFields) : ops_.ReadyCommand(t[1]);
  out_ << code << ",ReadyPrint\n" << std::flush;
  return 0;
}

// Needs the command name and eight arguments. "SendPrintfile,p1,job,2,/tmp/a,1,0,7,0" asks for 2
// copies of /tmp/a with layers 1, sync 0 and job id 7.
long CommandChannel::SendPrintfile(TokenList& t) {
  if (t.size() < 9) {
    out_ << kTooFewFields << std::flush;
    return 0;
  }
  const long code = ops_.SendPrintfile(t[1], t[2], ToNumber(t[3]), t[4], ToNumber(t[5]), ToNumber(t[6]),
                                       ToNumber(t[7]), ToNumber(t[8]));
  out_ << code << ",SendPrintfile\n" << std::flush;
  return 0;
}

long CommandChannel::GetPrinterList(TokenList&) {
  std::vector<PrinterVO> printers;
  // A failed search may have left entries behind; clearing them makes the reply a plain "0".
  if (!ops_.Search(printers)) printers.clear();
  out_ << printers.size();
  for (const PrinterVO& p : printers) {
    // The name fills both the second and the third field of an entry. One printer "u1" named "A,B"
    // gives "1,u1,A%2CB,A%2CB".
    const std::string name = EncodeReplyField(p.name);
    out_ << ',' << EncodeReplyField(p.identifier) << ',' << name << ',' << name;
  }
  out_ << std::flush;
  return 0;
}

// The third field, a path, is optional and is passed on as an empty string when absent. Any code
// other than 0 is replaced by the fixed failure list, so the code itself does not show in the
// reply.
long CommandChannel::GetPrinterStatus(TokenList& t) {
  std::vector<std::string> status;
  const long code = t.size() < 2 ? static_cast<long>(kTooFewFields) : ops_.GetPrinterStatus(t[1], status, t.size() >= 3 ? t[2] : "");
  if (code != 0) {
    out_ << kStatusFailure << std::flush;
    return 0;
  }
  for (const std::string& field : status) out_ << EncodeReplyField(field) << ',';
  out_ << std::flush;
  return 0;
}

namespace {
// The handlers that turn a thrown result code (or any exception) into their reply.
template <typename Operation>
long Guarded(Operation op) {
  // Nothing thrown by op gets past this point, so the handler still writes a reply and the command
  // loop goes on.
  try {
    return op();
  } catch (DORRAN_ERR_CODE code) {
    return code;
  } catch (...) {
    return kOtherException;
  }
}
}  // namespace

long CommandChannel::HeadCleaning(TokenList& t) {
  const long code = Guarded([&]() -> long {
    if (t.size() < 2) throw kTooFewFields;
    return ops_.HeadCleaning(t[1]);
  });
  out_ << code << std::flush;
  return 0;
}

long CommandChannel::NozzleCheck(TokenList& t) {
  const long code = Guarded([&]() -> long {
    if (t.size() < 3) throw kTooFewFields;
    return ops_.NozzleCheck(t[1], ToNumber(t[2]));
  });
  out_ << code << std::flush;
  return 0;
}

long CommandChannel::PrinterMonitoring(TokenList& t) {
  const long code = Guarded([&]() -> long {
    if (t.size() < 4) throw kTooFewFields;
    // The folder comes first here and the printer identifier second, unlike the other commands
    // that name a printer.
    return ops_.PrinterMonitoring(t[1], t[2], ToNumber(t[3]));
  });
  out_ << code << std::flush;
  return 0;
}

long CommandChannel::CancelCurrentPrinterJobWithName(TokenList& t) {
  const long code = Guarded([&]() -> long {
    if (t.size() < 2) return kTooFewFields;
    return ops_.CancelCurrentPrinterJobWithName(t[1]);
  });
  out_ << code << ",CancelCurrentPrinterJobWithName\n" << std::flush;
  return 0;
}

}  // namespace ZRMarsk
