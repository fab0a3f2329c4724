// The tool's command channel: whitespace-separated command words on the
// input, fields split at "," and percent-decoded, one reply per command on
// the output. The printer work goes through an operations interface, so the
// channel can be driven without printers.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "printerctl/discovery/SearchPrinter.h"

namespace ZRMarsk {

class URLDecoder {
 public:
  // "%" and the two characters after it, read as a hexadecimal number of
  // one or two digits, give one byte ("%41" is "A", "%4Zx" is byte 4 then
  // "x"); "+" gives a blank. A "%" with fewer than two characters after it,
  // or without a hexadecimal digit right after it, stays as it is. The
  // result ends at the first decoded zero byte.
  static std::string decode(const std::string& text);
  static std::string decode(const char* text);
};

// A reply field with ",", "%" and control bytes written as %XX, so a name
// can never forge fields or lines; the decoder reads it back unchanged.
std::string EncodeReplyField(const std::string& field);

using TokenList = std::vector<std::string>;

class IPrinterOps {
 public:
  virtual ~IPrinterOps() = default;
  virtual long ReadyCommand(const std::string& printerId) = 0;
  virtual long SendPrintfile(const std::string& printerId, const std::string& jobName, int copies,
                             const std::string& spoolPath, int layers, int sync, int jobId, int ignored) = 0;
  virtual bool Search(std::vector<PrinterVO>& printers) = 0;
  virtual long GetPrinterStatus(const std::string& printerId, std::vector<std::string>& status,
                                const std::string& statusInfoPath) = 0;
  virtual long HeadCleaning(const std::string& printerId) = 0;
  virtual long NozzleCheck(const std::string& printerId, int parameter) = 0;
  virtual long PrinterMonitoring(const std::string& folder, const std::string& printerId, int start) = 0;
  virtual long CancelCurrentPrinterJobWithName(const std::string& printerId) = 0;
};

// The operations of the real tool.
IPrinterOps& RealPrinterOps();

class CommandChannel {
 public:
  CommandChannel(IPrinterOps& ops, std::ostream& out) : ops_(ops), out_(out) {}

  static TokenList Tokens(const std::string& word);
  // Runs one command; unknown names give 5 and no reply.
  long doRun(TokenList& tokens);
  // Reads and runs words until the input ends.
  void Run(std::istream& in);

  long ReadyPrint(TokenList& t);
  long SendPrintfile(TokenList& t);
  long GetPrinterList(TokenList& t);
  long GetPrinterStatus(TokenList& t);
  long HeadCleaning(TokenList& t);
  long NozzleCheck(TokenList& t);
  long PrinterMonitoring(TokenList& t);
  long CancelCurrentPrinterJobWithName(TokenList& t);

 private:
  IPrinterOps& ops_;
  std::ostream& out_;
};

// atoi as the channel converts numbers: leading blanks and a sign, digits up
// to the first other character, 0 without any; clamped to the int range.
int ToNumber(const std::string& text);

}  // namespace ZRMarsk
