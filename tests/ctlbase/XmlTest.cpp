/*
 * Checks the small XML document class, which keeps its content as text under one payload root.
 * Elements are appended and read back by name with conversion to the wanted type; arrays, escaping
 * and file access are covered as well. Damaged text is part of the contract here: the tests fix
 * what is returned when tags are missing, misplaced or followed by other text.
 */
#include <gtest/gtest.h>

#include "printerctl/ZRMarskCommon/ZRMarskXml.h"
#include "tests/ctlbase/TestDir.h"

namespace {

TEST(MarskXml, BuildsAFlatDocument) {
  ZRMarskXml doc;
  // The first element set on an empty document also creates the root; later ones go in before its
  // closing tag.
  doc.SetElement("count", 5);
  EXPECT_EQ(doc.xmlString(), "<payload><count>5</count></payload>");
  doc.SetElement("state", "OK");
  EXPECT_EQ(doc.xmlString(), "<payload><count>5</count><state>OK</state></payload>");
  // Setting a name again appends a second element instead of replacing the first. Reading finds
  // the first, so the value stays 5.
  doc.SetElement("count", 6L);
  EXPECT_EQ(doc.GetElement<int>("count"), 5);
  // 4000000000 is above 2147483647, so a conversion through a signed int would lose it.
  doc.SetElement("big", 4000000000u);
  EXPECT_EQ(doc.GetElement<unsigned int>("big"), 4000000000u);
  EXPECT_EQ(doc.GetElement<unsigned long>("big"), 4000000000ul);
}

TEST(MarskXml, ReadsWithConversion) {
  ZRMarskXml doc("<payload><n>12abc</n><t> a b </t><f>2.5x</f><e></e><bad>x1</bad></payload>");
  EXPECT_EQ(doc.GetElement<int>("n"), 12);
  EXPECT_EQ(doc.GetElement<long>("n"), 12);
  EXPECT_EQ(doc.GetElement<std::string>("t"), " a b ");
  EXPECT_FLOAT_EQ(doc.GetElement<float>("f"), 2.5f);
  EXPECT_EQ(doc.GetElement<int>("missing"), 0);
  EXPECT_EQ(doc.GetElement<std::string>("missing"), "");
  EXPECT_EQ(doc.GetElement<int>("e"), 0);
  EXPECT_EQ(doc.GetElement<int>("bad"), 0);
  // A missing closing tag lets the content run to the end of the text.
  ZRMarskXml open("<payload><v>tail");
  EXPECT_EQ(open.GetElement<std::string>("v"), "tail");
  // The closing tag in front of the opening one does not count. With none after it, the content
  // runs to the end and takes the root's closing tag along.
  ZRMarskXml before("</v><payload><v>x</payload>");
  EXPECT_EQ(before.GetElement<std::string>("v"), "x</payload>");
}

TEST(MarskXml, Arrays) {
  ZRMarskXml doc;
  doc.SetArrayElement("list", {"a", "b", "c"}, "item");
  EXPECT_EQ(doc.xmlString(), "<payload><list><item>a</item><item>b</item><item>c</item></list></payload>");
  // The items come back in reverse order of the text, last one first.
  EXPECT_EQ(doc.GetArrayElement("list", "item"), (std::deque<std::string>{"c", "b", "a"}));
  ZRMarskXml gap;
  gap.SetArrayElement("list", {"a", "", "c"}, "item");
  // An empty item ends the reading, so "c" is not reached.
  EXPECT_EQ(gap.GetArrayElement("list", "item"), (std::deque<std::string>{"a"}));
  EXPECT_TRUE(gap.GetArrayElement("none", "item").empty());
}

TEST(MarskXml, EscapingRoundTrips) {
  std::string t = "x<y & 'z'";
  EXPECT_EQ(ZRMarskXml::EncodeSafeXmlString(t), "x&lt;y&#160;&amp;&#160;&apos;z&apos;");
  EXPECT_EQ(ZRMarskXml::DecodeSafeXmlString(t), "x<y & 'z'");
  // Only one level is undone: the "&lt;" that appears must not be decoded again to "<".
  std::string amp = "&amp;lt;";
  EXPECT_EQ(ZRMarskXml::DecodeSafeXmlString(amp), "&lt;");
  const std::string all = "\"q\"\r>&#160;\n\t";
  std::string round = all;
  // Encoding works in place, so the result may be dropped. The sample holds a literal &#160;,
  // which would come back as a space if its ampersand were not encoded.
  ZRMarskXml::EncodeSafeXmlString(round);
  EXPECT_EQ(ZRMarskXml::DecodeSafeXmlString(round), all);
  std::string nbsp = "a\xC2\xA0" "b";
  EXPECT_EQ(ZRMarskXml::DecodeSafeXmlString(nbsp), "a b");
}

TEST(MarskXml, Files) {
  TestDir dir;
  // Line breaks of either kind are removed while reading.
  WriteText(dir / "two.xml", "<payload>\r\n</payload>\n");
  EXPECT_EQ(ZRMarskXml::ReadXML(dir / "two.xml").xmlString(), "<payload></payload>");
  EXPECT_EQ(ZRMarskXml::ReadXML(dir / "missing").xmlString(), "");
  ZRMarskXml doc;
  doc.SetElement("k", "v");
  doc.WriteXML(dir / "out.xml");
  EXPECT_EQ(ReadText(dir / "out.xml"), doc.xmlString());
  doc.WriteXML(dir / "no/such/out.xml");  // not written, nothing thrown
  ZRMarskXml copy(doc);
  copy.SetElement("k2", 1);
  EXPECT_NE(copy.xmlString(), doc.xmlString());
  copy = doc;
  EXPECT_EQ(copy.xmlString(), doc.xmlString());
  copy.Clear();
  EXPECT_EQ(copy.xmlString(), "");
  // Anything after the root's closing tag is dropped by the next append.
  ZRMarskXml trailing("<payload><a>1</a></payload>junk");
  trailing.SetElement("b", 2);
  EXPECT_EQ(trailing.xmlString(), "<payload><a>1</a><b>2</b></payload>");
}

}  // namespace
