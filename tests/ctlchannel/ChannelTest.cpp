// The command channel against a scripted set of printer operations.
#include <gtest/gtest.h>

#include <sstream>

#include "printerctl/ZRMarskCommon/StringTokenizer.h"
#include "printerctl/channel/CommandChannel.h"

using namespace ZRMarsk;

namespace {

// Writes each call down as text and returns a preset code, so a test can compare what the channel
// decoded and passed on with what it replied. The bars between arguments keep commas inside an
// argument recognisable.
class FakeOps : public IPrinterOps {
 public:
  std::vector<std::string> calls;
  long code = 0;
  bool found = true;
  std::vector<PrinterVO> printers;
  std::vector<std::string> status = {"4", "0", "1"};

  long ReadyCommand(const std::string& id) override { return Note("Ready(" + id + ")"); }
  long SendPrintfile(const std::string& id, const std::string& name, int copies, const std::string& spool, int layers,
                     int sync, int jobId, int ignored) override {
    return Note("Send(" + id + "|" + name + "|" + std::to_string(copies) + "|" + spool + "|" + std::to_string(layers) +
                "|" + std::to_string(sync) + "|" + std::to_string(jobId) + "|" + std::to_string(ignored) + ")");
  }
  bool Search(std::vector<PrinterVO>& out) override {
    calls.push_back("Search");
    // The list is filled only on success, so a failed search leaves the caller's list as it was
    // even when printers is set.
    if (found) out = printers;
    return found;
  }
  long GetPrinterStatus(const std::string& id, std::vector<std::string>& out, const std::string& path) override {
    // The list is filled even when code reports a failure, which lets a test show that the channel
    // does not print it then.
    out = status;
    return Note("Status(" + id + "|" + path + ")");
  }
  long HeadCleaning(const std::string& id) override { return Note("Clean(" + id + ")"); }
  long NozzleCheck(const std::string& id, int p) override { return Note("Nozzle(" + id + "|" + std::to_string(p) + ")"); }
  long PrinterMonitoring(const std::string& folder, const std::string& id, int start) override {
    return Note("Monitor(" + folder + "|" + id + "|" + std::to_string(start) + ")");
  }
  long CancelCurrentPrinterJobWithName(const std::string& id) override { return Note("Cancel(" + id + ")"); }

 private:
  long Note(const std::string& call) {
    calls.push_back(call);
    return code;
  }
};

// Feeds the whole input through a new channel and returns the reply text. The state of ops stays
// between calls, so recorded calls pile up until a test clears them.
std::string Drive(FakeOps& ops, const std::string& input) {
  std::ostringstream out;
  std::istringstream in(input);
  CommandChannel(ops, out).Run(in);
  return out.str();
}

TEST(Channel, DecodingAndSplitting) {
  struct Case {
    const char* field;
    const char* decoded;
  } cases[] = {
      {"ab%3Acd", "ab:cd"}, {"a+b", "a b"},     {"a%2Cb", "a,b"},   {"ab%00cd", "ab"}, {"%41%4a", "AJ"},
      {"a%", "a%"},         {"a%4", "a%4"},     {"%G1x", "%G1x"},   {"100%", "100%"},
      {"%%41", "%A"},       {"", ""},
      // One hexadecimal digit is a number too: the byte, then on after the
      // two characters read.
      {"%4Zx", "\x04" "x"}, {"%4Gx", "\x04" "x"}, {"%f+a", "\x0F" "a"}, {"%4%41", "\x04" "41"},
      {"a%0Zb", "a"},        {"%Z", "%Z"},         {"%+4", "% 4"},
  };
  // A zero byte ends the text, so "ab%00cd" gives "ab". In "%4%41" the escape reads "4%", takes
  // the one digit and skips both characters, which leaves "41" as plain text. In "%+4" no digit
  // follows, so the percent sign stays and the plus becomes a blank.
  for (const Case& c : cases) EXPECT_EQ(URLDecoder::decode(std::string(c.field)), c.decoded) << c.field;
  EXPECT_EQ(URLDecoder::decode(static_cast<const char*>(nullptr)), "");
  // A comma at the end adds no empty token, while one at the start or a doubled one does.
  EXPECT_EQ(CommandChannel::Tokens("a,b,"), (TokenList{"a", "b"}));
  EXPECT_EQ(CommandChannel::Tokens(",a"), (TokenList{"", "a"}));
  EXPECT_EQ(CommandChannel::Tokens("a,,b"), (TokenList{"a", "", "b"}));
  EXPECT_EQ(CommandChannel::Tokens(","), (TokenList{""}));
  // Splitting comes before decoding, so an encoded comma stays inside its field.
  EXPECT_EQ(CommandChannel::Tokens("R,a%2Cb"), (TokenList{"R", "a,b"}));
}

// The tokenizer of the command words and the status file: the delimiter is
// a whole string; the remaining text is what the next calls split.
TEST(Channel, Tokenizer) {
  struct Case {
    const char* text;
    const char* delimiter;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a,b", ",", {"a", "b"}},   {"a,b,", ",", {"a", "b"}},  {",a", ",", {"", "a"}},   {"a,,b", ",", {"a", "", "b"}},
      {",", ",", {""}},           {",,", ",", {"", ""}},      {"", ",", {}},           {"abc", "", {}},
      {"a::b:c", "::", {"a", "b:c"}}, {"a:::b", "::", {"a", ":b"}}, {"x", ",", {"x"}},
  };
  for (const Case& c : cases) {
    StringTokenizer t(c.text, c.delimiter);
    // Counting must not use up tokens; the loop below still has to find them all.
    EXPECT_EQ(t.countTokens(), static_cast<int>(c.tokens.size())) << c.text;
    std::vector<std::string> got;
    while (t.hasMoreTokens()) got.push_back(t.nextToken());
    EXPECT_EQ(got, c.tokens) << c.text;
    EXPECT_EQ(t.nextToken(), "") << c.text;
    // Without a delimiter nothing is taken: the text remains.
    EXPECT_EQ(t.getString(), std::string(c.delimiter).empty() ? c.text : "") << c.text;
  }
  StringTokenizer t("a,b,c", ",");
  EXPECT_EQ(t.nextToken(), "a");
  EXPECT_EQ(t.getString(), "b,c");
  // The count covers what is left, not the text the tokenizer started with.
  EXPECT_EQ(t.countTokens(), 2);
  StringTokenizer copy = t;
  EXPECT_EQ(copy.nextToken(), "b");
  EXPECT_EQ(t.getString(), "b,c");  // the copy is its own
  // set replaces both the text and the delimiter, and drops what was left of the old text.
  t.set("x;y", ";");
  EXPECT_EQ(t.nextToken(), "x");
  EXPECT_EQ(t.nextToken(), "y");
  EXPECT_FALSE(t.hasMoreTokens());
}

// Too few fields give a 5 and no call to the printer operations; extra fields are ignored. An
// empty field still counts, so "ReadyPrint,,x" calls Ready with an empty identifier. Words are
// split at blanks, tabs and line breaks, and an unknown word such as "Foo,1,2" gets no reply. The
// last field of SendPrintfile must be present, but arrives as 0 whatever it says.
TEST(Channel, RepliesAndShortWords) {
  FakeOps ops;
  struct Case {
    const char* input;
    const char* reply;
    std::vector<std::string> calls;
  } cases[] = {
      {"ReadyPrint", "5,ReadyPrint\n", {}},
      {"ReadyPrint,ab%3Acd", "0,ReadyPrint\n", {"Ready(ab:cd)"}},
      {"ReadyPrint,,x", "0,ReadyPrint\n", {"Ready()"}},
      {"SendPrintfile,a,b,c,d,e,f,g", "5", {}},
      {"SendPrintfile,P,J,2,/s.prn,3,1,77,x", "0,SendPrintfile\n", {"Send(P|J|2|/s.prn|3|1|77|0)"}},
      {"HeadCleaning", "5", {}},
      {"HeadCleaning,P", "0", {"Clean(P)"}},
      {"NozzleCheck,P", "5", {}},
      {"NozzleCheck,P,258", "0", {"Nozzle(P|258)"}},
      {"PrinterMonitoring,/f/,P", "5", {}},
      {"PrinterMonitoring,/f/,P,1", "0", {"Monitor(/f/|P|1)"}},
      {"CancelCurrentPrinterJobWithName", "5,CancelCurrentPrinterJobWithName\n", {}},
      {"GetPrinterStatus", "-1,-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,", {}},
      {"GetPrinterStatus,P,", "4,0,1,", {"Status(P|)"}},
      {"GetPrinterStatus,P,/tmp/S.txt", "4,0,1,", {"Status(P|/tmp/S.txt)"}},
      {"Foo,1,2 ReadyPrint,P", "0,ReadyPrint\n", {"Ready(P)"}},
      {"ReadyPrint,A  \n\t ReadyPrint,B", "0,ReadyPrint\n0,ReadyPrint\n", {"Ready(A)", "Ready(B)"}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    // Each row must see its own calls only, as ops is shared by the whole table.
    ops.calls.clear();
    EXPECT_EQ(Drive(ops, c.input), c.reply) << c.input;
    EXPECT_EQ(ops.calls, c.calls) << c.input;
  }
  // On a failure the status command prints a fixed row and hides the code, while ReadyPrint passes
  // the 9 on.
  ops.code = 9;
  EXPECT_EQ(Drive(ops, "GetPrinterStatus,P"), "-1,-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  EXPECT_EQ(Drive(ops, "ReadyPrint,P"), "9,ReadyPrint\n");
}

TEST(Channel, PrinterListFieldsCannotBeForged) {
  FakeOps ops;
  ops.printers = {{"USB001:PX-1", "PX-1"}, {"NET192:PX-1", "PX-1"}};
  // The reply is the number of printers, then three fields for each: the identifier and the name
  // twice.
  EXPECT_EQ(Drive(ops, "GetPrinterList"), "2,USB001:PX-1,PX-1,PX-1,NET192:PX-1,PX-1,PX-1");
  // A comma or line break in a name would look like the end of a field or of a reply, so they go
  // out as %2C and %0A. The percent sign must be encoded too, or decoding would not be exact. The
  // colon stays, as it separates nothing in the reply.
  ops.printers = {{"T:a,b\nX%", "a,b\nX%"}};
  const std::string reply = Drive(ops, "GetPrinterList,extra");
  EXPECT_EQ(reply, "1,T:a%2Cb%0AX%25,a%2Cb%0AX%25,a%2Cb%0AX%25");
  // The encoded identifier decodes back to the printer's own on the way in.
  EXPECT_EQ(URLDecoder::decode(std::string("T:a%2Cb%0AX%25")), "T:a,b\nX%");
  // The printers are still set, so the 0 comes from the failed search alone.
  ops.found = false;
  EXPECT_EQ(Drive(ops, "GetPrinterList"), "0");
  ops.status = {"3", "a,b", "x\ny"};
  EXPECT_EQ(Drive(ops, "GetPrinterStatus,P"), "3,a%2Cb,x%0Ay,");
}

TEST(Channel, Numbers) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"12", 12}, {" -7x", -7}, {"+3", 3}, {"x", 0}, {"", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  // Leading blanks and a sign are accepted and reading stops at the first other character, so "
  // -7x" gives -7. Text without a number gives 0, and values out of range stop at the limits of
  // int. The lowest is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
  for (const Case& c : cases) EXPECT_EQ(ToNumber(c.text), c.value) << c.text;
}

}  // namespace
