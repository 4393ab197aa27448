// Values set for a run in a parameter file's text: what each type takes and refuses, which lines
// count as the list, and that the text loads as if the file had said so (the real loader reads it
// back).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/parameter_file.h"
#include "files/parameter_values.h"
#include "link/result_codes.h"
#include "tests/files/config_fixtures.h"
#include "tests/files/file_fixtures.h"
#include "tests/support/scripted_driver.h"

namespace velto::files {
namespace {

using testing::Bytes;

constexpr uint8_t kDevice = 0x05;

TEST(ParameterValues, EachTypeTakesWhatItsBytesHoldAndRefusesTheRest) {
  struct Case {
    int type;
    const char* value;
    bool fits;
  };
  const Case cases[] = {
      {0, "-32768", true},  {0, "32767", true},   {0, "32768", false}, {0, "12abc", false}, {0, "", false},
      {1, "65535", true},   {1, "-1", false},     {1, "65536", false}, {1, " 5", false},    {2, "FFFF", true},
      {2, "0x1F", true},    {2, "10000", false},  {2, "-1", false},    {3, "-128", true},   {3, "128", false},
      {4, "255", true},     {4, "300", false},    {5, "AB", true},     {5, "ABC", false},   {5, "0x1", false},
      {6, "-22.5", true},   {6, "0", true},       {6, "1e39", false},  {6, "1e-39", false}, {6, "nan", false},
      {6, "1.5x", false},   {136, "VR-0001", true}, {136, "VR-00001", false}, {129, "", true}, {129, "A", false},
      {128, "", false},     {7, "1", false},      {0x104, "200", true},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(ValueFitsType(c.type, c.value, &why), c.fits) << "type " << c.type << " value '" << c.value << "'";
    if (!c.fits) {
      EXPECT_NE(why.find("type"), std::string::npos) << why;
    }
  }
}

class SetValues : public ::testing::Test {
 protected:
  std::string header = testing::ParameterHeader(kDevice, 0x0100, 0x0200);
};

TEST_F(SetValues, TheNamedValueIsReplacedAndTheFileLoadsAsIfItSaidSo) {
  std::string text = header +
                     "* a comment between\n"
                     "\"Capacity\",\"2200\",\"mAh\",1\n"
                     "\"Cells\",\"3\",\"\",4\n"
                     "\"Serial\",\"VR-0001\",\"\",136\n"
                     "\"Cells\",\"9\",\"\",4\n";
  const std::string before = text;
  ASSERT_FALSE(SetParameterValues(text, {{"Serial", "VR-1042"}, {"Cells", "4"}, {"Capacity", "-"}}, nullptr));
  ASSERT_EQ(text, before);  // all or nothing
  ASSERT_TRUE(SetParameterValues(text, {{"Serial", "VR-1042"}, {"Cells", "4"}}, nullptr));
  // The first parameter of a name changes, units and codes stay.
  EXPECT_NE(text.find("\"Cells\",\"4\",\"\",4\n\"Serial\",\"VR-1042\",\"\",136\n\"Cells\",\"9\""), std::string::npos)
      << text;
  testing::TempDir dir;
  const std::string path = dir.Write("param.cfg", text);
  auto image = NewFlashImage();
  std::memset(image->DataFlashArea, 0xFF, sizeof image->DataFlashArea);
  testing::SetImageWord16(*image, kDevice, 0x0150);
  ASSERT_EQ(ApplyParameterFile(path.c_str(), image.get()), link::rc::kOk);
  EXPECT_EQ(velto::testing::ToHex(Bytes(image->DataFlashArea, image->DataFlashArea + 12)),
            velto::testing::ToHex(Bytes{0x08, 0x98, 0x04, 0x07, 'V', 'R', '-', '1', '0', '4', '2', 0x09}));
}

TEST_F(SetValues, RefusalsNameTheLineAndLeaveTheTextAsItWas) {
  const std::string original = header +
                               "\"Cells\",\"3\",\"\",4\n"
                               "\"Name\",\"ab\",\"\",140\n"
                               "\n"
                               "\"Late\",\"1\",\"\",4\n";
  struct Case {
    ParameterValue value;
    int line;  // of the file, its two comment lines counted; 0: no line has the name
    const char* says;
  };
  const Case cases[] = {
      {{"Cells", "256"}, 7, "does not fit"},
      {{"Cells", "4\"x"}, 7, "double quote"},
      {{"Name", "a\nb"}, 8, "line break"},
      {{"Nope", "1"}, 0, "no parameter 'Nope'"},
      {{"cells", "1"}, 0, "no parameter"},  // names are matched exactly
      {{"Late", "2"}, 0, "no parameter"},   // after the empty line that ends the list
      {{"Name", std::string(12, 'x')}, 8, "at most 11"},
  };
  for (const Case& c : cases) {
    std::string text = original;
    ValueRefusal refusal;
    EXPECT_FALSE(SetParameterValues(text, {{"Cells", "7"}, c.value}, &refusal)) << c.value.name;
    EXPECT_EQ(refusal.line, c.line) << c.value.name;
    EXPECT_NE(refusal.message.find(c.says), std::string::npos) << refusal.message;
    EXPECT_EQ(text, original);
  }
}

TEST_F(SetValues, ALineTheLoaderWouldSplitIsRefused) {
  // 102 characters besides the value: with a value of 23 and its line feed, the 126 the loader
  // reads as one line.
  const std::string unit(86, 'u');
  std::string text = header + "\"Text\",\"ab\",\"" + unit + "\",255\n";
  EXPECT_TRUE(SetParameterValues(text, {{"Text", std::string(23, 'c')}}, nullptr));
  ValueRefusal refusal;
  EXPECT_FALSE(SetParameterValues(text, {{"Text", std::string(24, 'c')}}, &refusal));
  EXPECT_NE(refusal.message.find("longer than 126"), std::string::npos) << refusal.message;
}

}  // namespace
}  // namespace velto::files
