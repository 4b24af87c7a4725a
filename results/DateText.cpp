/*
 * Turns a date and time into text using the settings in s_. The date's three fields appear in the
 * order s_.order, joined by two separators and wrapped in a prefix and suffix. When
 * DateTextHasTime says so, a space and the time follow, in 12- or 24-hour form. Both Format
 * overloads go through AppendDate and AppendTime. The packed form is decoded first, and a failed
 * decode gives kInvalidDateText.
 */
#include "results/DateText.h"

#include "platform/FileTime.h"

namespace trawlix {

namespace {

// Writes only the last two decimal digits of a non-negative v: 2024 gives "24", 7 gives "07".
void AppendTwo(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + (v / 10) % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// Four digits modulo 10000: 2024 gives "2024", 987 gives "0987".
void AppendFour(std::string& out, int v) {
  AppendTwo(out, (v / 100) % 100);
  AppendTwo(out, v % 100);
}

}  // namespace

void TDateTextFormat::AppendDate(std::string& out, int year, int month, int day) const {
  out += s_.prefix;
  // Separators go only before the second and third fields, so none precedes the first.
  for (int i = 0; i < 3; ++i) {
    if (i == 1) out += s_.sep1;
    if (i == 2) out += s_.sep2;
    switch (s_.order[i]) {
      case TDateTextSettings::Day:
        AppendTwo(out, day);
        break;
      case TDateTextSettings::Month:
        AppendTwo(out, month);
        break;
      case TDateTextSettings::Year:
        AppendFour(out, year);
        break;
    }
  }
  out += s_.suffix;
}

// Packs the digits in the same field order as the text, so values compare like dates in that
// order: Year, Month, Day for 7 March 2024 gives 20240307.
uint32_t TDateTextFormat::DatePartValue(int year, int month, int day) const {
  uint32_t v = 0;
  for (const TDateTextSettings::Field f : s_.order) {
    switch (f) {
      case TDateTextSettings::Day:
        v = v * 100 + static_cast<uint32_t>(day);
        break;
      case TDateTextSettings::Month:
        v = v * 100 + static_cast<uint32_t>(month);
        break;
      case TDateTextSettings::Year:
        v = v * 10000 + static_cast<uint32_t>(year % 10000);
        break;
    }
  }
  return v;
}

std::string TDateTextFormat::TimeText(int hour, int minute, int second) const {
  std::string out;
  AppendTime(out, hour, minute, second);
  return out;
}

void TDateTextFormat::AppendTime(std::string& out, int hour, int minute, int second) const {
  int h = hour;
  // Midnight (0) and noon (12) both show as 12, and 13 shows as 1. The AM/PM text still comes from
  // the 24-hour value, so 0 gets amText.
  if (s_.twelveHour) {
    h = hour % 12;
    if (h == 0) h = 12;
  }
  const std::string& ampm = hour < 12 ? s_.amText : s_.pmText;
  if (s_.twelveHour && s_.ampmBefore) {
    out += ampm;
    out.push_back(' ');
  }
  // Without a leading zero, hour 9 is written as "9".
  if (s_.hourLeadingZero || h >= 10)
    AppendTwo(out, h);
  else
    out.push_back(static_cast<char>('0' + h));
  out += s_.timeSep;
  AppendTwo(out, minute);
  out += s_.timeSep;
  AppendTwo(out, second);
  if (s_.twelveHour && !s_.ampmBefore) {
    out.push_back(' ');
    out += ampm;
  }
}

std::string TDateTextFormat::Format(int year, int month, int day, int hour, int minute,
                                    int second) const {
  std::string out;
  out.reserve(32);
  AppendDate(out, year, month, day);
  if (!DateTextHasTime(hour, minute, second)) return out;
  out.push_back(' ');
  AppendTime(out, hour, minute, second);
  return out;
}

void TDateTextFormat::AppendFormat(std::string& out, int32_t packed) const {
  TDateTimeFields f;
  if (!DecodeDosDateTime(packed, f)) {
    out += kInvalidDateText;
    return;
  }
  AppendDate(out, f.Year, f.Month, f.Day);
  if (!DateTextHasTime(f.Hour, f.Minute, f.Second)) return;
  out.push_back(' ');
  AppendTime(out, f.Hour, f.Minute, f.Second);
}

std::string TDateTextFormat::Format(int32_t packed) const {
  std::string out;
  out.reserve(32);
  AppendFormat(out, packed);
  return out;
}

}  // namespace trawlix
