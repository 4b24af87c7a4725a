// The record of an entry in the trash: the percent-encoding of its path,
// which must give back every byte, and the record's lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/Trash.h"

namespace trawlix {
namespace {

TEST(TrashInfoPath, EncodesEveryByteAndDecodesBack) {
  const struct {
    const char* what;
    std::string bytes, encoded;
  } cases[] = {
      {"plain", "/home/u/a-b_c.d~e", "/home/u/a-b_c.d~e"},
      {"space", "/a b", "/a%20b"},
      {"percent", "/100%", "/100%25"},
      {"percent and hex digits", "/%41", "/%2541"},
      {"newline and tab", "/zeile\nzwei\t", "/zeile%0Azwei%09"},
      {"UTF-8", "/b\xc3\xa4r", "/b%C3%A4r"},
      {"not UTF-8", "/caf\xe9\xff\x80", "/caf%E9%FF%80"},
      {"a nul byte", std::string("/a\0b", 4), "/a%00b"},
      {"reserved characters of URIs",
       "/?#[]@!$&'()*+,;=:", "/%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%3A"},
      {"relative", "sub/f.bin", "sub/f.bin"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EncodeTrashInfoPath(c.bytes), c.encoded);
    std::string back;
    ASSERT_TRUE(DecodeTrashInfoPath(c.encoded, back));
    EXPECT_EQ(back, c.bytes);
  }
  // Every byte value, alone and in a row, comes back.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string back;
  ASSERT_TRUE(DecodeTrashInfoPath(EncodeTrashInfoPath(all), back));
  EXPECT_EQ(back, all);
}

TEST(TrashInfoPath, DecodingTakesEitherCaseAndRefusesABrokenEscape) {
  std::string bytes;
  ASSERT_TRUE(DecodeTrashInfoPath("/a%c3%A4%2f", bytes));
  EXPECT_EQ(bytes, "/a\xc3\xa4/");
  ASSERT_TRUE(DecodeTrashInfoPath("/not escaped: \xe4", bytes));
  EXPECT_EQ(bytes, "/not escaped: \xe4");
  for (const char* broken : {"%", "/a%", "/a%4", "/a%4g", "/a%g4", "%%41"})
    EXPECT_FALSE(DecodeTrashInfoPath(broken, bytes)) << broken;
  // An escape cut by the end of the text, with hex digits right behind that
  // end (a value read out of a longer line): nothing beyond it is read.
  const std::string line = "/a%41%4142";
  for (const size_t cut : {3, 4, 6, 7})
    EXPECT_FALSE(DecodeTrashInfoPath(std::string_view(line).substr(0, cut), bytes)) << cut;
  ASSERT_TRUE(DecodeTrashInfoPath(std::string_view(line).substr(0, 5), bytes));
  EXPECT_EQ(bytes, "/aA");
}

// Local time, in the zone of Berlin whatever the machine says: 2004-08-31
// 22:32:08 CEST.
TEST(TrashInfoText, HoldsThePathAndTheLocalDeletionDate) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  EXPECT_EQ(TrashInfoText("/home/u/b\xe4r 1.txt", 1093984328),
            "[Trash Info]\nPath=/home/u/b%E4r%201.txt\nDeletionDate=2004-08-31T22:32:08\n");
  EXPECT_EQ(TrashInfoText("sub/f", 1104534000),
            "[Trash Info]\nPath=sub/f\nDeletionDate=2005-01-01T00:00:00\n");
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace trawlix
