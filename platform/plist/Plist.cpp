/*
 * Turns property-list XML into a tree of values and back, and puts files on disk so that their
 * name appears only once the content is complete, wherever the file system allows it. Reading goes
 * from a descriptor's bytes through libxml2 to a recursive walk that copies the nodes into values.
 * Writing appends the tree to a string, which is handed to the file writers. Those prefer an
 * unnamed file, then a temporary name beside the target, and flush the bytes before the name is
 * given. The writers share a mutex-guarded placement setting and an atomic progress hook, and
 * errno is carried across clean-up calls so that callers see the original failure.
 */
#include "platform/plist/Plist.h"
#include "platform/textconv/Codec.h"

#include <dirent.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>

namespace zr::plist {

// The pointer leads into the dictionary's own entry, so it holds only while that entry and this
// value exist unchanged.
const Value* Value::Find(const std::string& key) const {
  if (!IsDictionary()) return nullptr;
  const Dictionary& d = AsDictionary();
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

namespace {

// Bounds the recursion of both ReadNode and WriteNode. The outermost value has depth 0 and the
// test is "greater than", so depth 200 still passes and 201 fails, in reading as in writing.
constexpr int kMaxDepth = 200;

// Callers may pass a null error to say that they want no reason.
void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// ---- dates -----------------------------------------------------------------

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // therefore belong to the year before. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306
  // and doe 135080, and 4 * 146097 + 135080 - 719468 gives day 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down; yoe then
  // stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The month index runs from March = 0 to February = 11, and (153 * index + 2) / 5 is the number
  // of days before that month: 0 for March, 31 for April, 61 for May. Adding -3 to an unsigned
  // wraps around, but the sum comes out right because m is above 2 there.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras of 146097 days.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days before dividing by 365. On the last day of an era, doe
  // 146096, they give (146096 - 100 + 4 - 1) / 365 = 399; a plain division would give 400, a year
  // outside the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Indexes 10 and 11 are January and February, which fall in the next calendar year; the line
  // after next adds that year back.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Does no bounds check: the caller must know that pos + n lies within t, as ParseDate does after
// testing the length. Signs and blanks are refused, being no digits.
bool ReadFixed(std::string_view t, std::size_t pos, std::size_t n, unsigned& v) {
  v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = t[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// ---- reading ---------------------------------------------------------------

std::string NodeText(const xmlNode* node) {
  // Joins the direct text and CDATA children, so a comment in the middle leaves no gap: "ab", a
  // comment and "cd" read as "abcd". Other children are passed over silently, which is why
  // ReadNode calls LeafOnly first.
  std::string text;
  for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content != nullptr)
      text += reinterpret_cast<const char*>(c->content);
  }
  return text;
}

bool Named(const xmlNode* node, const char* name) {
  return xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool IsBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// Element children of a container; anything else but white space and
// comments is malformed.
bool Elements(const xmlNode* node, std::vector<const xmlNode*>& out) {
  // On false, out may already hold some children, so callers must drop it. CDATA sections, entity
  // references and processing instructions end in the default case, even when blank.
  for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
    switch (c->type) {
      case XML_ELEMENT_NODE: out.push_back(c); break;
      case XML_COMMENT_NODE: break;
      case XML_TEXT_NODE:
        if (c->content != nullptr && !IsBlank(reinterpret_cast<const char*>(c->content))) return false;
        break;
      default: return false;
    }
  }
  return true;
}

// Leaf elements hold only text.
bool LeafOnly(const xmlNode* node) {
  // An unexpanded entity reference is a node type of its own and fails here, so its text can't
  // silently vanish from a value.
  for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE && c->type != XML_COMMENT_NODE)
      return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The magnitude is gathered unsigned and the sign applied at the end, because the smallest int64
// has no positive counterpart. White space around the number is dropped, but none may stand
// between sign and digits.
bool ParseInteger(std::string_view text, std::int64_t& v) {
  text = Trim(text);
  if (text.empty()) return false;
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The prefix counts only when something follows it: "-0x10" gives -16, while a bare "0x" stays
  // decimal and fails on the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Catches a sign with nothing after it.
  if (text.empty()) return false;
  std::uint64_t mag = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Tests mag * base + d against the unsigned limit without computing it, since the product
    // itself could wrap. In decimal, 1844674407370955161 may still take a 5 but not a 6.
    if (mag > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / static_cast<unsigned>(base))
      return false;
    mag = mag * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  if (negative) {
    // One more than the largest int64 is allowed here, so -9223372036854775808 is accepted.
    // Subtracting from 0 in unsigned arithmetic avoids the signed overflow that negating this
    // magnitude would cause.
    if (mag > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return false;
    v = static_cast<std::int64_t>(0 - mag);
  } else {
    if (mag > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    v = static_cast<std::int64_t>(mag);
  }
  return true;
}

bool ParseReal(std::string_view text, double& v) {
  // strtod needs a terminated string, which a view doesn't promise, hence the copy.
  const std::string t(Trim(text));
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtod(t.c_str(), &end);
  // The whole text must have been consumed, so "1.5x" fails. strtod also takes "nan", "inf" and
  // "-inf", the spellings WriteNode uses.
  return end == t.c_str() + t.size();
}

// Picks the value type by element name and recurses for arrays and dictionaries. The innermost
// failure sets the reason; outer levels return nullopt without overwriting it. All content is
// copied, so the result doesn't depend on the XML document afterwards.
std::optional<Value> ReadNode(const xmlNode* node, int depth, std::string* error) {
  if (depth > kMaxDepth) {
    SetError(error, "nesting too deep");
    return std::nullopt;
  }
  if (Named(node, "string")) {
    if (!LeafOnly(node)) return SetError(error, "string holds elements"), std::nullopt;
    // The text is kept exactly, leading and trailing white space included, unlike numbers and
    // dates.
    return Value(NodeText(node));
  }
  if (Named(node, "integer")) {
    std::int64_t v = 0;
    if (!LeafOnly(node) || !ParseInteger(NodeText(node), v))
      return SetError(error, "bad integer"), std::nullopt;
    return Value(v);
  }
  if (Named(node, "real")) {
    double v = 0;
    if (!LeafOnly(node) || !ParseReal(NodeText(node), v)) return SetError(error, "bad real"), std::nullopt;
    return Value(v);
  }
  if (Named(node, "true") || Named(node, "false")) {
    if (node->children != nullptr && !LeafOnly(node)) return SetError(error, "bad boolean"), std::nullopt;
    // Both an empty element and one holding only white space are accepted.
    if (!IsBlank(NodeText(node))) return SetError(error, "bad boolean"), std::nullopt;
    return Value(Named(node, "true"));
  }
  if (Named(node, "data")) {
    Data d;
    if (!LeafOnly(node) || !zr::text::Base64Decode(NodeText(node), d)) return SetError(error, "bad data"), std::nullopt;
    return Value(std::move(d));
  }
  if (Named(node, "date")) {
    std::optional<Date> d;
    // Trim returns a view into the temporary string from NodeText. That string lives until the end
    // of this statement, long enough for ParseDate; storing the view for later use would leave it
    // dangling.
    if (LeafOnly(node)) d = ParseDate(Trim(NodeText(node)));
    if (!d) return SetError(error, "bad date"), std::nullopt;
    return Value(*d);
  }
  if (Named(node, "array")) {
    std::vector<const xmlNode*> kids;
    if (!Elements(node, kids)) return SetError(error, "text in array"), std::nullopt;
    Array a;
    a.reserve(kids.size());
    for (const xmlNode* k : kids) {
      std::optional<Value> v = ReadNode(k, depth + 1, error);
      if (!v) return std::nullopt;
      a.push_back(std::move(*v));
    }
    return Value(std::move(a));
  }
  if (Named(node, "dict")) {
    std::vector<const xmlNode*> kids;
    // Children must alternate between key and value, so an odd count means that one of them lacks
    // its partner.
    if (!Elements(node, kids) || kids.size() % 2 != 0)
      return SetError(error, "malformed dictionary"), std::nullopt;
    Dictionary d;
    for (std::size_t i = 0; i < kids.size(); i += 2) {
      if (!Named(kids[i], "key") || !LeafOnly(kids[i]))
        return SetError(error, "dictionary entry without key"), std::nullopt;
      std::string key = NodeText(kids[i]);
      // The value is read even when its key turns out to be a duplicate, so a malformed duplicate
      // still fails the whole list.
      std::optional<Value> v = ReadNode(kids[i + 1], depth + 1, error);
      if (!v) return std::nullopt;
      // The first of two equal keys is kept, as the platform reader does.
      d.emplace(std::move(key), std::move(*v));
    }
    return Value(std::move(d));
  }
  // Also reached by a known element in the wrong place, such as a key inside an array.
  SetError(error, std::string("unknown element ") + reinterpret_cast<const char*>(node->name));
  return std::nullopt;
}

// Lets a unique_ptr free the document, and with it every node, on each return path of Parse.
struct DocDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// ---- writing ---------------------------------------------------------------

bool ValidXmlText(std::string_view s) {
  // Control characters other than tab, line feed and carriage return, and
  // the two non-characters U+FFFE/U+FFFF, cannot appear in XML 1.0 text.
  return zr::text::ForEachCodePoint(s, [](std::uint32_t cp) {
    return !((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF);
  });
}

// Meant for element text only: quotes pass unescaped, which would not do inside an attribute.
// Escaping ">" keeps the sequence "]]>", which XML forbids in text, from appearing.
void AppendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A carriage return would be turned into a line feed by any reader.
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
}

// Appends to out as it goes and leaves the part written so far there on failure, so callers work
// on a scratch string. The depth is both the number of leading tabs and the recursion guard.
bool WriteNode(const Value& v, int depth, std::string& out, std::string* error) {
  if (depth > kMaxDepth) return SetError(error, "nesting too deep"), false;
  const std::string indent(static_cast<std::size_t>(depth), '\t');
  out += indent;
  switch (v.type()) {
    case Type::String:
      if (!ValidXmlText(v.AsString())) return SetError(error, "string not representable in XML"), false;
      out += "<string>";
      AppendEscaped(out, v.AsString());
      out += "</string>\n";
      return true;
    case Type::Data:
      out += "<data>" +
             zr::text::Base64Encode(std::string_view(reinterpret_cast<const char*>(v.AsData().data()), v.AsData().size())) +
             "</data>\n";
      return true;
    case Type::Integer:
      out += "<integer>" + std::to_string(v.AsInteger()) + "</integer>\n";
      return true;
    case Type::Real: {
      // Seventeen significant digits bring back the same double when read, at the price of longer
      // text: 0.1 is written as 0.10000000000000001. The special values are spelled out here to
      // fix their form.
      const double r = v.AsReal();
      char buf[40];
      if (std::isnan(r)) std::snprintf(buf, sizeof buf, "nan");
      else if (std::isinf(r)) std::snprintf(buf, sizeof buf, r > 0 ? "inf" : "-inf");
      else std::snprintf(buf, sizeof buf, "%.17g", r);
      out += std::string("<real>") + buf + "</real>\n";
      return true;
    }
    case Type::Boolean:
      out += v.AsBoolean() ? "<true/>\n" : "<false/>\n";
      return true;
    case Type::Date:
      out += "<date>" + FormatDate(v.AsDate()) + "</date>\n";
      return true;
    case Type::Array:
      if (v.AsArray().empty()) {
        out += "<array/>\n";
        return true;
      }
      out += "<array>\n";
      for (const Value& item : v.AsArray())
        if (!WriteNode(item, depth + 1, out, error)) return false;
      out += indent + "</array>\n";
      return true;
    case Type::Dictionary:
      if (v.AsDictionary().empty()) {
        out += "<dict/>\n";
        return true;
      }
      out += "<dict>\n";
      // The map iterates in key order, so equal dictionaries yield the same text whatever order
      // they were filled in.
      for (const auto& [key, item] : v.AsDictionary()) {
        if (!ValidXmlText(key)) return SetError(error, "key not representable in XML"), false;
        // The extra tab lines the key up with its value, which is written one level deeper.
        out += indent + "\t<key>";
        AppendEscaped(out, key);
        out += "</key>\n";
        if (!WriteNode(item, depth + 1, out, error)) return false;
      }
      out += indent + "</dict>\n";
      return true;
  }
  // Each enumerator returns from the switch; this only answers for a type outside the enumeration.
  return false;
}

// Atomic because a writer may load it while another thread sets it; null means no hook.
std::atomic<WriteProgressHook> g_hook{nullptr};

}  // namespace

std::string FormatDate(Date d) {
  // Rounds down for times before 1970, so secs stays within 0 to 86399. For -1 this gives day -1
  // and second 86399, which is 1969-12-31T23:59:59Z.
  const std::int64_t days = d.unixSeconds >= 0 ? d.unixSeconds / 86400 : -((-d.unixSeconds + 86399) / 86400);
  const std::int64_t secs = d.unixSeconds - days * 86400;
  std::int64_t y;
  unsigned m, day;
  CivilFromDays(days, y, m, day);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(y), m, day,
                static_cast<unsigned>(secs / 3600), static_cast<unsigned>(secs / 60 % 60),
                static_cast<unsigned>(secs % 60));
  return buf;
}

std::optional<Date> ParseDate(std::string_view t) {
  // Exactly "YYYY-MM-DDTHH:MM:SSZ".
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
      t[19] != 'Z')
    return std::nullopt;
  // Safe indexing rests on the length test above: each field read here lies within the 20
  // characters.
  unsigned y, mo, d, h, mi, s;
  if (!ReadFixed(t, 0, 4, y) || !ReadFixed(t, 5, 2, mo) || !ReadFixed(t, 8, 2, d) || !ReadFixed(t, 11, 2, h) ||
      !ReadFixed(t, 14, 2, mi) || !ReadFixed(t, 17, 2, s))
    return std::nullopt;
  // February is listed with 29 days; the leap-year test below turns the 29th away in other years.
  // It refuses 1900-02-29 and accepts 2000-02-29.
  static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return std::nullopt;
  // The day count is a signed 64-bit number, so the sum is computed in 64 bits and dates before
  // 1970 come out negative. 1970-01-02T00:00:01Z gives 1 * 86400 + 1 = 86401.
  return Date{DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s};
}

std::optional<Value> Parse(std::string_view xml, std::string* error) {
  // xmlReadMemory takes the length as an int, so a larger input would be cut or turned negative by
  // the cast.
  if (xml.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return SetError(error, "too large"), std::nullopt;
  // Sets up libxml2's global state exactly once, even when several threads make their first call
  // together.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  // No network, no external DTD, no entity substitution: an entity
  // reference stays a node of its own and is refused below.
  std::unique_ptr<xmlDoc, DocDeleter> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "plist",
                                                        nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR |
                                                                     XML_PARSE_NOWARNING));
  if (!doc) return SetError(error, "not well-formed XML"), std::nullopt;
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr || !Named(root, "plist")) return SetError(error, "no plist element"), std::nullopt;
  std::vector<const xmlNode*> kids;
  // An empty plist element is refused as well as one with several values.
  if (!Elements(root, kids) || kids.size() != 1) return SetError(error, "plist must hold one value"), std::nullopt;
  return ReadNode(kids[0], 0, error);
}

// Runs the real writer and measures its text, so it costs as much as serializing. The XML header
// and a dictionary entry's key line are not counted: true at depth 1 gives 9, a tab plus "<true/>"
// and a line feed. A result of 0 means the value can't be written.
std::size_t SerializedSize(const Value& value, int depth) {
  std::string text;
  return WriteNode(value, depth, text, nullptr) ? text.size() : 0;
}

bool Serialize(const Value& value, std::string& out, std::string* error) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  if (!WriteNode(value, 0, text, error)) return false;
  text += "</plist>\n";
  // Assigned only after success, so a failed call leaves the caller's string as it was.
  out = std::move(text);
  return true;
}

std::optional<Value> ReadDescriptor(int fd, std::string* error, std::size_t maxBytes) {
  struct stat st {};
  // The limit applies to the size of the whole file, even when the descriptor's position is
  // already past its start.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > maxBytes)
    return SetError(error, "not a regular file of acceptable size"), std::nullopt;
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SetError(error, "read failed"), std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    // The file may have grown since fstat, so the limit is checked again on the bytes really read.
    if (bytes.size() > maxBytes) return SetError(error, "file too large"), std::nullopt;
  }
  if (bytes.empty()) return SetError(error, "empty file"), std::nullopt;
  return Parse(bytes, error);
}

std::optional<Value> ReadFile(const std::string& path, std::string* error, std::size_t maxBytes) {
  // O_NONBLOCK keeps the open from hanging on a pipe without a writer; ReadDescriptor then refuses
  // it as no regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return SetError(error, std::string("cannot open: ") + std::strerror(errno)), std::nullopt;
  std::optional<Value> v = ReadDescriptor(fd, error, maxBytes);
  close(fd);
  return v;
}

// Applies to writers in the whole process; null switches the hook off.
void SetWriteProgressHook(WriteProgressHook hook) { g_hook.store(hook); }

namespace {

std::mutex g_placementMutex;
Placement g_placement;

// Hands out a copy, which each writer takes once at its start, so a change made meanwhile can't
// mix two settings within one write.
Placement CurrentPlacement() {
  std::lock_guard<std::mutex> lock(g_placementMutex);
  return g_placement;
}

struct Target {
  std::string dir;   // the folder, "." for a bare name
  std::string name;  // the last component
  // The temporary lies in the target's own folder because a rename or hard link can't cross file
  // systems. "/etc/a" gives "/etc/.a.XXXXXX", "/a" gives "/.a.XXXXXX" and "a" gives "./.a.XXXXXX".
  // RemoveStaleTemporaries depends on this form.
  std::string TempPattern() const { return (dir == "/" ? "" : dir) + "/." + name + ".XXXXXX"; }
};

bool Split(const std::string& path, Target& t, std::string* error) {
  // A trailing slash names a folder, which leaves no last component to write to.
  if (path.empty() || path.back() == '/') return SetError(error, "no file name"), false;
  const std::size_t slash = path.rfind('/');
  t.dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  t.name = slash == std::string::npos ? path : path.substr(slash + 1);
  return true;
}

// Fails the way a file system without hard links does.
int Link(const Placement& p, const char* from, const char* to, int flags) {
  // EPERM is among the errors NoHardLink recognises, so the callers take their fallback path.
  if (!p.hardLinks) return errno = EPERM, -1;
  return linkat(AT_FDCWD, from, AT_FDCWD, to, flags);
}

// Writes all bytes to fd and flushes them to disk.
bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Writing in pieces gives the hook a chance to run in mid-file. If each write is complete,
    // 100000 bytes make it report 65536 and then 100000.
    const std::size_t piece = std::min<std::size_t>(bytes.size() - done, 65536);
    const ssize_t n = write(fd, bytes.data() + done, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the caller's message.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
    if (WriteProgressHook hook = g_hook.load()) hook(done);
  }
  // The flush must come before the file gets its name; otherwise a crash could leave the name on
  // content that never reached the disk.
  return fsync(fd) == 0;
}

// Closes fd after the writes that ok tells of; false when they or the close
// failed, errno then saying the first thing that went wrong.
bool Closed(int fd, bool ok) {
  // close may overwrite errno, so the value left by the failed write is put back. When the writes
  // went well and only close fails, its own errno stays.
  const int saved = errno;
  if (close(fd) != 0 && ok) return false;
  errno = saved;
  return ok;
}

// The content as an unnamed file of the folder; -1 where the file system
// has none (errno then says why).
int WriteUnnamed(const Placement& p, const Target& t, std::string_view bytes, mode_t mode) {
  if (!p.unnamedFiles) return errno = EOPNOTSUPP, -1;
  // A failure here returns -1, which sends the callers on to a named temporary, whereas -2 makes
  // them give up.
  const int fd = open(t.dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // fchmod sets the exact mode, which the umask would narrow if it were passed to open.
  if (!(fchmod(fd, mode) == 0 && WriteAll(fd, bytes))) {
    Closed(fd, false);
    return -2;  // a write error: no other way would do better
  }
  // The caller owns the descriptor; closing it before a name is given discards the content.
  return fd;
}

// Gives the unnamed file behind fd the name to; never replaces anything.
int NameUnnamed(const Placement& p, int fd, const std::string& to) {
  // Following this link leads linkat to the open file itself, which has no path of its own.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (Link(p, self.c_str(), to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT || !p.hardLinks) return -1;
  // No /proc: the descriptor itself (a privilege not every process has).
  return linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
}

// The content under a new temporary name beside the target; its name, or
// empty (errno says why).
std::string WriteNamed(const Target& t, std::string_view bytes, mode_t mode) {
  std::string temp = t.TempPattern();
  // mkostemp creates with O_EXCL: an existing name, link or not, is never used.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::string();
  // The arguments are evaluated before Closed runs, so mode, content and flush are done before the
  // descriptor is closed.
  if (!Closed(fd, fchmod(fd, mode) == 0 && WriteAll(fd, bytes))) {
    // unlink may change errno, and callers build their message from the value of the failed step.
    const int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return std::string();
  }
  return temp;
}

// A fresh temporary name beside the target for an unnamed file: tried
// until one is free.
int NameUnnamedAsTemporary(const Placement& p, int fd, const Target& t, std::string& temp) {
  // Shared by all threads, so simultaneous writers in one process start from different numbers.
  static std::atomic<unsigned> counter{0};
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = t.TempPattern();
    unsigned v = static_cast<unsigned>(getpid()) * 2654435761u ^ (counter.fetch_add(1) * 40503u) ^
                 static_cast<unsigned>(std::time(nullptr));
    // Overwrites the six X's with letters and digits, the only suffix characters
    // RemoveStaleTemporaries accepts. A clash with an existing name is harmless, since linking
    // then fails with EEXIST and the next attempt draws another.
    for (std::size_t i = temp.size() - 6; i < temp.size(); ++i) {
      temp[i] = kChars[v % 62];
      v = v / 62 + 0x9E3779B9u * (static_cast<unsigned>(i) + 1);
    }
    if (NameUnnamed(p, fd, temp) == 0) return 0;
    // Any other error would meet the next name too, so trying on is pointless.
    if (errno != EEXIST) return -1;
  }
  return errno = EEXIST, -1;
}

// Returns false so that callers can report and leave in one statement. errno is set last because
// building the message might change it.
bool Placed(std::string* error, const char* what, int saved) {
  SetError(error, std::string(what) + std::strerror(saved));
  errno = saved;
  return false;
}

// These two tests separate "not possible on this file system", which leads to the next method,
// from real failures, which end the write. EEXIST is in neither, so a taken name never triggers a
// fallback.
bool NoExclusiveRename(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }
bool NoHardLink(int error) { return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == EXDEV || error == ENOENT; }

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  Target t;
  if (!Split(path, t, error)) return false;
  // Keep the permissions of a regular file being replaced; else owner only.
  mode_t mode = 0600;
  struct stat old {};
  // lstat looks at a symbolic link itself, so the mode of the link's target is not taken over.
  if (lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
  const Placement p = CurrentPlacement();
  std::string temp;
  const int fd = WriteUnnamed(p, t, bytes, mode);
  if (fd == -2) return Placed(error, "cannot write: ", errno);
  if (fd >= 0) {
    // Named only for the rename: the one moment a kill leaves a temporary.
    const bool named = NameUnnamedAsTemporary(p, fd, t, temp) == 0;
    // Kept before close can change it. Once named, the file outlives its descriptor.
    const int saved = errno;
    close(fd);
    if (!named && !NoHardLink(saved)) return Placed(error, "cannot write: ", saved);
    // After a failure temp still holds the last name tried, which is not this writer's file.
    // Clearing it prevents a rename of that name and selects the named route below.
    if (!named) temp.clear();
  }
  if (temp.empty()) {
    temp = WriteNamed(t, bytes, mode);
    if (temp.empty()) return Placed(error, "cannot write: ", errno);
  }
  // The first step that touches the target: every failure before it leaves the old file in place.
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    unlink(temp.c_str());
    return Placed(error, "cannot write: ", saved);
  }
  return true;
}

// Tries in turn linking an unnamed file, an exclusive rename of a named temporary, a hard link to
// it, and last a direct exclusive create. Each of them fails when the name is taken, so no order
// of events overwrites an existing file.
bool WriteFileNew(const std::string& path, std::string_view bytes, std::string* error) {
  Target t;
  if (!Split(path, t, error)) return false;
  const Placement p = CurrentPlacement();
  const int fd = WriteUnnamed(p, t, bytes, 0600);
  if (fd == -2) return Placed(error, "cannot write: ", errno);
  if (fd >= 0) {
    // Linking never replaces: a taken name (also a link) fails with EEXIST.
    const bool placed = NameUnnamed(p, fd, path) == 0;
    const int saved = errno;
    close(fd);
    if (placed) return true;
    // The content is written afresh under a temporary name only when linking is impossible here; a
    // taken name is reported at once.
    if (!NoHardLink(saved)) return Placed(error, "cannot place: ", saved);
  }
  const std::string temp = WriteNamed(t, bytes, 0600);
  if (temp.empty()) return Placed(error, "cannot write: ", errno);
  int saved = 0;
  if (p.exclusiveRename) {
    // On success the temporary name is gone with the rename, so nothing is left to remove.
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
    saved = errno;
  } else {
    // Imitates the error of a file system without exclusive rename, so the hard link is tried
    // next.
    saved = EINVAL;
  }
  if (NoExclusiveRename(saved)) {
    if (Link(p, temp.c_str(), path.c_str(), 0) == 0) {
      // Both names lead to the same file now; removing the temporary one leaves the target whole.
      unlink(temp.c_str());
      return true;
    }
    saved = errno;
  }
  unlink(temp.c_str());
  if (saved == EEXIST || !NoHardLink(saved)) return Placed(error, "cannot place: ", saved);
  // Neither hard links nor an exclusive rename: created exclusively under
  // its own name (never through a link) and written there.
  const int direct = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (direct < 0) return Placed(error, "cannot place: ", errno);
  // Removing path on failure is allowed because the exclusive create proved that this call made
  // the file.
  if (!Closed(direct, WriteAll(direct, bytes))) {
    saved = errno;
    unlink(path.c_str());
    return Placed(error, "cannot write: ", saved);
  }
  return true;
}

int RemoveStaleTemporaries(const std::string& path, uid_t owner, std::int64_t olderThanSeconds) {
  Target t;
  if (!Split(path, t, nullptr)) return 0;
  DIR* dir = opendir(t.dir.c_str());
  if (dir == nullptr) return 0;
  // For "/etc/a" the prefix is ".a." and a match has exactly 9 characters, so temporaries of a
  // target such as "a.b" don't fit.
  const std::string prefix = "." + t.name + ".";
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  for (dirent* e; (e = readdir(dir)) != nullptr;) {
    const std::string n = e->d_name;
    if (n.size() != prefix.size() + 6 || n.compare(0, prefix.size(), prefix) != 0) continue;
    bool suffix = true;
    for (std::size_t i = prefix.size(); i < n.size(); ++i)
      suffix = suffix && std::isalnum(static_cast<unsigned char>(n[i])) != 0;
    if (!suffix) continue;
    struct stat st {};
    // The entry is examined relative to the open folder and without following links, so a link
    // with a fitting name is left alone.
    if (fstatat(dirfd(dir), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner)
      continue;
    // The age limit spares the temporary of a writer still at work. A file exactly at the limit
    // stays, as does one with a time in the future.
    if (now - st.st_mtime <= olderThanSeconds) continue;
    if (unlinkat(dirfd(dir), n.c_str(), 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

// Affects writers that start afterwards; one already under way keeps the copy it took.
void SetPlacementForTesting(const Placement& placement) {
  std::lock_guard<std::mutex> lock(g_placementMutex);
  g_placement = placement;
}

bool WriteFile(const std::string& path, const Value& value, std::string* error) {
  std::string text;
  // The whole text is built first, so a value that can't be represented leaves the existing file
  // untouched.
  if (!Serialize(value, text, error)) return false;
  return WriteFileAtomic(path, text, error);
}

}  // namespace zr::plist
