// Date text settings read from a fuzz input: the order of the fields, the
// clock and every text around them.
#pragma once

#include "FuzzSupport.h"
#include "results/DateText.h"

namespace trawlix::fuzz {

inline TDateTextSettings ReadDateTextSettings(TReader& in) {
  // The six rows are every ordering of Day, Month and Year, so the order byte below always selects
  // a valid one: a byte of 200 gives 200 % 6 = 2, which is Month, Day, Year.
  static const TDateTextSettings::Field kOrders[6][3] = {
      {TDateTextSettings::Day, TDateTextSettings::Month, TDateTextSettings::Year},
      {TDateTextSettings::Day, TDateTextSettings::Year, TDateTextSettings::Month},
      {TDateTextSettings::Month, TDateTextSettings::Day, TDateTextSettings::Year},
      {TDateTextSettings::Month, TDateTextSettings::Year, TDateTextSettings::Day},
      {TDateTextSettings::Year, TDateTextSettings::Month, TDateTextSettings::Day},
      {TDateTextSettings::Year, TDateTextSettings::Day, TDateTextSettings::Month}};
  TDateTextSettings settings;
  const uint8_t order = in.Byte() % 6;
  for (int i = 0; i < 3; ++i) settings.order[i] = kOrders[order][i];
  // Only the low three bits count, each switching one setting. For example, 5 (binary 101) gives a
  // leading zero and the am/pm text before the time, on a 24-hour clock.
  const uint8_t clock = in.Byte();
  settings.hourLeadingZero = clock & 1;
  settings.twelveHour = clock & 2;
  settings.ampmBefore = clock & 4;
  // The texts are read in this fixed order. Each is clipped to the bytes left, and once the input
  // is used up it is empty.
  for (std::string* text : {&settings.prefix, &settings.sep1, &settings.sep2, &settings.suffix,
                            &settings.timeSep, &settings.amText, &settings.pmText})
    *text = in.Text();
  return settings;
}

}  // namespace trawlix::fuzz
