/*
 * Checks how a packed date and time value becomes text for the German default, for other locales
 * and for the neutral C and POSIX locales. Pack builds the packed input from separate fields, and
 * each test compares TDateTextFormat::Format with the expected string. Invalid values, midnight
 * and the switch between 24-hour and 12-hour clocks are the edge cases covered.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/DateText.h"

namespace trawlix {
namespace {

// Packs the fields into one 32-bit value. The year counts from 1980 and starts at bit 25, the
// month at bit 21, the day at bit 16, the hour at bit 11 and the minute at bit 5. The seconds are
// halved into the low bits, so odd seconds lose their last second. For example,
// Pack(1980,1,1,9,5,0) gives 2097152+65536+18432+160 = 2181280.
int32_t Pack(int y, int mo, int d, int h, int mi, int s) {
  // The shifts are done on unsigned values so that year 2107 (127 << 25) can fill the top bit. The
  // cast then turns that value negative, and the "last year" case shows a negative value still
  // formats.
  return static_cast<int32_t>((static_cast<uint32_t>(y - 1980) << 25) |
                              (static_cast<uint32_t>(mo) << 21) | (static_cast<uint32_t>(d) << 16) |
                              (static_cast<uint32_t>(h) << 11) | (static_cast<uint32_t>(mi) << 5) |
                              static_cast<uint32_t>(s / 2));
}

TEST(DateText, GermanSettings) {
  const TDateTextFormat de = DateTextFormatFromLocale(QLocale(QLocale::German, QLocale::Germany));
  const struct {
    const char* name;
    int32_t packed;
    const char* text;
  } cases[] = {
      {"afternoon", Pack(2004, 12, 31, 13, 45, 10), "31.12.2004 13:45:10"},
      {"midnight has no time part", Pack(2004, 12, 31, 0, 0, 0), "31.12.2004"},
      {"one second past midnight", Pack(2004, 12, 31, 0, 0, 2), "31.12.2004 00:00:02"},
      {"first day", Pack(1980, 1, 1, 9, 5, 0), "01.01.1980 09:05:00"},
      {"last year", Pack(2107, 12, 31, 23, 59, 58), "31.12.2107 23:59:58"},
      {"zero packs before 1980", 0, "00.00.00 00:00:00"},
      {"month 13", Pack(2004, 13, 1, 0, 0, 0), "00.00.00 00:00:00"},
      {"30 February", Pack(2004, 2, 30, 0, 0, 0), "00.00.00 00:00:00"},
      {"29 February of a leap year", Pack(2004, 2, 29, 0, 0, 0), "29.02.2004"},
      {"hour 24", Pack(2004, 1, 1, 24, 0, 0), "00.00.00 00:00:00"},
      {"minute 60", Pack(2004, 1, 1, 1, 60, 0), "00.00.00 00:00:00"},
      {"seconds 60", Pack(2004, 1, 1, 1, 0, 60), "00.00.00 00:00:00"},
  };
  // Several cases encode fields that do not exist, such as month 13, 30 February, hour 24 or a
  // zero value with month and day 0. All of them expect the same fixed fallback text instead of a
  // rolled-over date.
  for (const auto& c : cases) EXPECT_EQ(de.Format(c.packed), c.text) << c.name;
  // The default format is the German one.
  EXPECT_EQ(TDateTextFormat().Format(Pack(2004, 12, 31, 13, 45, 10)), "31.12.2004 13:45:10");
}

TEST(DateText, OtherLocalesKeepOrderSeparatorsAndClockButFullYear) {
  const int32_t afternoon = Pack(2004, 3, 7, 13, 45, 10);
  const int32_t morning = Pack(2004, 3, 7, 9, 5, 0);
  const TDateTextFormat us =
      DateTextFormatFromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  // The US locale uses a 12-hour clock without a leading zero on the hour. The date keeps its
  // month-first order with a four-digit year.
  EXPECT_EQ(us.Format(afternoon), "03/07/2004 1:45:10 PM");
  EXPECT_EQ(us.Format(morning), "03/07/2004 9:05:00 AM");
  EXPECT_EQ(us.Format(Pack(2004, 3, 7, 0, 0, 0)), "03/07/2004");
  // 00:30 is still shown, as 12:30 AM, because only an exact midnight drops the time part.
  EXPECT_EQ(us.Format(Pack(2004, 3, 7, 0, 30, 0)), "03/07/2004 12:30:00 AM");
  const TDateTextFormat se = DateTextFormatFromLocale(QLocale(QLocale::Swedish, QLocale::Sweden));
  EXPECT_EQ(se.Format(afternoon), "2004-03-07 13:45:10");
  const TDateTextFormat gb =
      DateTextFormatFromLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
  EXPECT_EQ(gb.Format(morning), "07/03/2004 09:05:00");
  // The fallback text does not follow the locale.
  EXPECT_EQ(us.Format(0), "00.00.00 00:00:00");
}

TEST(DateText, CAndPosixLocalesCountAsGerman) {
  const char* saved = std::getenv("LC_ALL");
  // The old value is copied before setenv runs, because setenv may invalidate the pointer that
  // getenv returned.
  const std::string keep = saved ? saved : "";
  for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
    setenv("LC_ALL", name, 1);
    // UserTimeLocale is read again after each setenv, so each name in turn is what decides the
    // format.
    const TDateTextFormat f = DateTextFormatFromLocale(UserTimeLocale());
    EXPECT_EQ(f.Format(Pack(2004, 12, 31, 13, 45, 10)), "31.12.2004 13:45:10") << name;
  }
  // The earlier LC_ALL is put back, or unset if there was none, so later tests see the process's
  // own locale.
  if (saved)
    setenv("LC_ALL", keep.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

}  // namespace
}  // namespace trawlix
