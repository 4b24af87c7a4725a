// Times, date texts and the orders of the result table.
//
//   - File times from any statx seconds and nanoseconds, and any file time
//     to local fields, a date-time value and a packed date: valid fields,
//     one order kept, no overflow.
//   - Date texts of any packed value, under the settings of a real locale
//     (app/DateText.h) or any settings at all: the text of the fields, the
//     midnight rule, the fallback for what is no date; the date part's
//     number orders as the date texts do.
//   - Sort keys (platform/Collation.h) of any bytes, for a real locale's
//     collator or the one the environment names: repeatable, equal for
//     equal texts, an order that is total (antisymmetric, transitive).
//   - Rows of any bytes sorted in each of the five orders (results/Sort.h):
//     every row kept, the same result from the rows in reverse, and each
//     pair of neighbours in order by the fields the header names, compared
//     as the grid's texts under the collator; rows equal in every field
//     keep their order.
//
// Input, read front to back (missing bytes read as 0): flags; a locale
// index (2 bytes); two statx times (8 + 4 bytes each); a file time (8); two
// packed times (4 each); date settings as export_rows reads them; a text
// for LC_ALL; then rows until the input ends: kind, folder, name, packed
// time (4), size (1 or 8). flags: bit 0 the date settings of a real locale,
// bits 1-2 the time zone, bit 3 the collator the environment names, bits
// 4-6 the order.
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DateTextInput.h"
#include "FuzzSupport.h"
#include "app/DateText.h"
#include "platform/Collation.h"
#include "platform/FileTime.h"
#include "platform/Locale.h"
#include "results/DateText.h"
#include "results/RowStore.h"
#include "results/Sort.h"

using namespace trawlix;

namespace {

const std::vector<QLocale>& Locales() {
  static const std::vector<QLocale> all = [] {
    std::vector<QLocale> v;
    for (const QLocale& l :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory))
      v.push_back(l);
    return v;
  }();
  return all;
}

const TCollator& CollatorFor(const std::string& name) {
  static std::map<std::string, std::unique_ptr<TCollator>> made;
  auto& c = made[name];
  if (!c) c = std::make_unique<TCollator>(name);
  return *c;
}

bool ValidFields(const TDateTimeFields& f) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (f.Month < 1 || f.Month > 12 || f.Day < 1) return false;
  const bool leap = (f.Year % 4 == 0 && f.Year % 100 != 0) || f.Year % 400 == 0;
  return f.Day <= kDays[f.Month - 1] + (f.Month == 2 && leap) && f.Hour >= 0 && f.Hour < 24 &&
         f.Minute >= 0 && f.Minute < 60 && f.Second >= 0 && f.Second < 60 && f.Millisecond >= 0 &&
         f.Millisecond < 1000;
}

std::string Fields(const TDateTimeFields& f) {
  return std::to_string(f.Year) + '-' + std::to_string(f.Month) + '-' + std::to_string(f.Day) +
         ' ' + std::to_string(f.Hour) + ':' + std::to_string(f.Minute) + ':' +
         std::to_string(f.Second) + '.' + std::to_string(f.Millisecond);
}

// statx seconds and nanoseconds to file times: one order kept, the exact
// value wherever it fits.
void CheckFileTimes(int64_t s1, uint32_t ns1, int64_t s2, uint32_t ns2) {
  ns1 %= 1000000000u;
  ns2 %= 1000000000u;
  const TFileTime a = UnixToFileTime(s1, ns1), b = UnixToFileTime(s2, ns2);
  if (s1 < s2 || (s1 == s2 && ns1 <= ns2))
    FUZZ_CHECK(a <= b, std::to_string(s1) + ' ' + std::to_string(s2));
  const __int128 exact = (static_cast<__int128>(s1) + 11644473600) * 10000000 + ns1 / 100;
  if (exact >= 0 && exact <= static_cast<__int128>(UINT64_MAX))
    FUZZ_CHECK(a == static_cast<TFileTime>(exact), std::to_string(s1));
}

// A file time to local fields, a date-time value and a packed date, all of
// one moment.
void CheckLocalTime(TFileTime ft) {
  TDateTimeFields f;
  if (!FileTimeToLocalFields(ft, f)) {
    FUZZ_CHECK(FileTimeToDosDateTime(ft) == 0, std::to_string(ft));
    return;
  }
  FUZZ_CHECK(ValidFields(f), Fields(f));
  TDateTime value = 0;
  FUZZ_CHECK(TryFileTimeToLocalDateTime(ft, value) && std::isfinite(value), Fields(f));
  const TDateTimeFields back = DecodeDateTime(value);
  FUZZ_CHECK(back.Year == f.Year && back.Month == f.Month && back.Day == f.Day &&
                 back.Hour == f.Hour && back.Minute == f.Minute && back.Second == f.Second &&
                 back.Millisecond == f.Millisecond,
             Fields(f) + " / " + Fields(back));
  const int32_t packed = FileTimeToDosDateTime(ft);
  if (f.Year < 1980 || f.Year > 2107) {
    FUZZ_CHECK(packed == 0, Fields(f));
    return;
  }
  TDateTimeFields p;
  FUZZ_CHECK(DecodeDosDateTime(packed, p), Fields(f));
  FUZZ_CHECK(p.Year == f.Year && p.Month == f.Month && p.Day == f.Day && p.Hour == f.Hour &&
                 p.Minute == f.Minute && p.Second == f.Second / 2 * 2,
             Fields(f) + " / " + Fields(p));
}

// The date text of a packed value: the fields' text, the fallback for no
// date; and date parts order as their numbers.
void CheckDateTexts(const TDateTextFormat& format, int32_t p1, int32_t p2) {
  TDateTimeFields f1, f2;
  const bool v1 = DecodeDosDateTime(p1, f1), v2 = DecodeDosDateTime(p2, f2);
  const std::string t1 = format.Format(p1);
  if (!v1) {
    FUZZ_CHECK(t1 == kInvalidDateText, t1);
    return;
  }
  FUZZ_CHECK(ValidFields(f1), Fields(f1));
  FUZZ_CHECK(t1 == format.Format(f1.Year, f1.Month, f1.Day, f1.Hour, f1.Minute, f1.Second), t1);
  const std::string date1 = format.Format(f1.Year, f1.Month, f1.Day, 0, 0, 0);
  if (DateTextHasTime(p1))
    FUZZ_CHECK(t1 == date1 + ' ' + format.TimeText(f1.Hour, f1.Minute, f1.Second), t1);
  else
    FUZZ_CHECK(t1 == date1, t1);
  if (!v2) return;
  const std::string date2 = format.Format(f2.Year, f2.Month, f2.Day, 0, 0, 0);
  const uint32_t n1 = format.DatePartValue(f1.Year, f1.Month, f1.Day);
  const uint32_t n2 = format.DatePartValue(f2.Year, f2.Month, f2.Day);
  const int byText = date1.compare(date2), byNumber = n1 < n2 ? -1 : (n1 > n2 ? 1 : 0);
  FUZZ_CHECK((byText < 0 ? -1 : (byText > 0 ? 1 : 0)) == byNumber, date1 + " / " + date2);
}

void CheckKeys(const TCollator& c, const std::vector<std::string>& texts) {
  std::vector<std::string> keys;
  for (const std::string& t : texts) {
    const std::string k = c.SortKey(t);
    FUZZ_CHECK(c.SortKey(t) == k, t);
    std::string appended = "prefix";
    c.AppendSortKey(t, appended);
    FUZZ_CHECK(appended == "prefix" + k, t);
    // The key ends in a zero byte, or in the text's own bytes after one.
    const bool raw = k.size() > t.size() && k.compare(k.size() - t.size(), t.size(), t) == 0 &&
                     k[k.size() - t.size() - 1] == '\0';
    FUZZ_CHECK((!k.empty() && k.back() == '\0') || raw, t);
    keys.push_back(k);
  }
  for (size_t i = 0; i < texts.size(); ++i)
    for (size_t j = 0; j < texts.size(); ++j) {
      const int ij = c.Compare(texts[i], texts[j]), ji = c.Compare(texts[j], texts[i]);
      FUZZ_CHECK(ij == -ji && ij >= -1 && ij <= 1, texts[i] + " | " + texts[j]);
      if (texts[i] == texts[j]) FUZZ_CHECK(ij == 0 && keys[i] == keys[j], texts[i]);
      for (size_t k = 0; k < texts.size(); ++k)
        if (ij <= 0 && c.Compare(texts[j], texts[k]) <= 0)
          FUZZ_CHECK(c.Compare(texts[i], texts[k]) <= 0,
                     texts[i] + " | " + texts[j] + " | " + texts[k]);
    }
}

struct TRowText {
  std::string folder, name, date, size;
  bool dated = false;  // a valid date
  int32_t time = 0;
  uint64_t bytes = 0;
  uint64_t id = 0;  // the row's place before the sort; 0 for a blank row
};

TRowText RowOf(const TRowStore& s, int r) {
  TRowText t{std::string(s.Folder(r)), std::string(s.Name(r)), s.CellText(r, TRowStore::colDate),
             s.CellText(r, TRowStore::colSize)};
  TDateTimeFields f;
  t.dated = s.HasTime(r) && DecodeDosDateTime(s.Time(r), f);
  t.time = s.Time(r);
  t.bytes = s.HasSize(r) ? s.Size(r) : 0;
  TFileIdentity identity;
  if (s.Identity(r, identity)) t.id = identity.Inode;
  return t;
}

template <class T>
int Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Two rows as the header of results/Sort.h orders them; texts compare
// under the collator. Without dateTexts the order of the date texts is not
// known: rows equal up to them count as equal.
int Compare(const TCollator& c, TSortOrder order, const TRowText& a, const TRowText& b,
            bool dateTexts) {
  auto text = [&](const std::string& x, const std::string& y) { return c.Compare(x, y); };
  constexpr int kUnknown = 2;
  auto date = [&] { return dateTexts ? text(a.date, b.date) : kUnknown; };
  auto dateValue = [&] {
    if (a.dated != b.dated) return Order(a.dated, b.dated);
    return a.dated ? Order(static_cast<uint32_t>(a.time), static_cast<uint32_t>(b.time)) : 0;
  };
  const int r = [&] {
    int v = 0;
    switch (order) {
      case TSortOrder::Folder:
        if ((v = text(a.folder, b.folder)) || (v = text(a.name, b.name)) || (v = date())) return v;
        return text(a.size, b.size);
      case TSortOrder::Name:
        if ((v = text(a.name, b.name)) || (v = date()) || (v = text(a.size, b.size))) return v;
        return text(a.folder, b.folder);
      case TSortOrder::Extension:
        if ((v = text(std::string(ExtensionKey(a.name)), std::string(ExtensionKey(b.name)))) ||
            (v = text(a.name, b.name)) || (v = date()) || (v = text(a.size, b.size)))
          return v;
        return text(a.folder, b.folder);
      case TSortOrder::Date:
        if ((v = dateValue()) || (v = text(a.size, b.size)) || (v = text(a.folder, b.folder)))
          return v;
        return text(a.name, b.name);
      case TSortOrder::Size:
        if ((v = Order(a.bytes, b.bytes)) || (v = text(a.folder, b.folder)) ||
            (v = text(a.name, b.name)))
          return v;
        return date();
    }
    return 0;
  }();
  return r == kUnknown ? 0 : r;
}

std::string Describe(const TRowText& t) {
  return t.folder + '|' + t.name + '|' + t.date + '|' + t.size + " #" + std::to_string(t.id);
}

void CheckSort(const TCollator& c, const TDateTextFormat& format, TSortOrder order,
               const std::vector<TRowText>& rows, bool dateTexts) {
  TRowStore forward, backward;
  forward.SetDateFormat(&format);
  backward.SetDateFormat(&format);
  const int n = static_cast<int>(rows.size());
  for (int i = 0; i < n; ++i) {
    const TRowText& r = rows[static_cast<size_t>(i)];
    const TFileIdentity identity{1, static_cast<uint64_t>(i + 1), r.bytes, 0};
    forward.SetRow(i + 1, r.folder, r.name, r.time, identity);
    backward.SetRow(n - i, r.folder, r.name, r.time, identity);
    if (r.id == 0) {
      forward.ClearRow(i + 1);
      backward.ClearRow(n - i);
    }
  }
  forward.SetFileCount(n);
  backward.SetFileCount(n);
  SortRows(forward, order, c);
  SortRows(backward, order, c);

  std::vector<std::string> seen, expected;
  for (int r = 1; r <= n; ++r) {
    const TRowText a = RowOf(forward, r), b = RowOf(backward, r);
    // Rows that tie in every field may stand either way round in the two;
    // their texts may not differ.
    FUZZ_CHECK(Compare(c, order, a, b, dateTexts) == 0, Describe(a) + " / " + Describe(b));
    seen.push_back(Describe(a));
    if (r > 1) {
      const TRowText prev = RowOf(forward, r - 1);
      const int cmp = Compare(c, order, prev, a, dateTexts);
      if (cmp > 0 || (cmp == 0 && prev.id && a.id && prev.id > a.id && dateTexts))
        fuzz::Fail("neighbours out of order", Describe(prev) + " / " + Describe(a));
    }
  }
  for (int r = 1; r <= n; ++r) expected.push_back(Describe(RowOf(forward, r)));
  std::vector<std::string> original;
  TRowStore unsorted;
  unsorted.SetDateFormat(&format);
  for (int i = 0; i < n; ++i) {
    const TRowText& r = rows[static_cast<size_t>(i)];
    unsorted.SetRow(i + 1, r.folder, r.name, r.time, {1, static_cast<uint64_t>(i + 1), r.bytes, 0});
    if (r.id == 0) unsorted.ClearRow(i + 1);
    original.push_back(Describe(RowOf(unsorted, i + 1)));
  }
  std::sort(seen.begin(), seen.end());
  std::sort(original.begin(), original.end());
  FUZZ_CHECK(seen == original, "a row was lost or made up");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "Europe/Berlin", 1);
  LocalTimeZoneChanged();
  Locales();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  fuzz::TReader in(data, size);
  const uint8_t flags = in.Byte();
  static const char* const kZones[] = {"Europe/Berlin", "UTC", "America/St_Johns",
                                       "Australia/Lord_Howe"};
  static int zone = 0;
  if (((flags >> 1) & 3) != zone) {
    zone = (flags >> 1) & 3;
    setenv("TZ", kZones[zone], 1);
    LocalTimeZoneChanged();
  }
  const QLocale& locale = Locales()[in.Number<uint16_t>() % Locales().size()];

  const auto s1 = in.Number<int64_t>();
  const auto ns1 = in.Number<uint32_t>();
  const auto s2 = in.Number<int64_t>();
  const auto ns2 = in.Number<uint32_t>();
  CheckFileTimes(s1, ns1, s2, ns2);
  CheckLocalTime(in.Number<uint64_t>());

  const auto p1 = in.Number<int32_t>(), p2 = in.Number<int32_t>();
  const TDateTextSettings settings = fuzz::ReadDateTextSettings(in);
  const bool real = flags & 1;
  const TDateTextFormat format =
      real ? DateTextFormatFromLocale(locale) : TDateTextFormat(settings);
  CheckDateTexts(format, p1, p2);

  // The collator: a real locale's, or the one the environment names.
  std::string name = locale.name().toStdString();
  const std::string environment = in.Text();
  if (flags & 8) {
    const std::string value = environment.substr(0, environment.find('\0'));
    setenv("LC_ALL", value.c_str(), 1);
    const TEffectiveLocale collate = EffectiveLocale(TLocaleCategory::Collate);
    const TEffectiveLocale time = EffectiveLocale(TLocaleCategory::Time);
    unsetenv("LC_ALL");
    FUZZ_CHECK(collate.name == time.name && collate.neutral == time.neutral, value);
    FUZZ_CHECK(!collate.name.empty() && collate.name.find_first_of(".@") == std::string::npos,
               value);
    FUZZ_CHECK(!collate.neutral || collate.name == "de_DE", value);
    name = collate.name;
  }
  const TCollator& collator = CollatorFor(name);

  std::vector<TRowText> rows;
  std::vector<std::string> texts;
  while (!in.AtEnd() && rows.size() < 24) {
    const uint8_t kind = in.Byte();
    TRowText r;
    r.folder = in.Text();
    r.name = in.Text();
    r.time = in.Number<int32_t>();
    r.bytes = (kind & 2) ? in.Number<uint64_t>() : in.Byte();
    r.id = (kind & 1) ? 0 : rows.size() + 1;
    if (texts.size() < 6) {
      texts.push_back(r.folder);
      texts.push_back(r.name);
    }
    rows.push_back(std::move(r));
  }
  CheckKeys(collator, texts);
  // The date texts order as the grid shows them only where the settings
  // are a real locale's; any settings still give one repeatable order.
  CheckSort(collator, format, static_cast<TSortOrder>(((flags >> 4) & 7) % 5), rows, real);
  return 0;
}
