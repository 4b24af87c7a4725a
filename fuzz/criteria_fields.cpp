// The further search criteria as typed (app/CriteriaFields.h) into the
// finder's criteria (engine/SearchCriteria.h): any texts for the phrase,
// the sizes and the lists, any units, dates and switches.
//
//   - The fields are refused (CriteriaError) exactly when ApplyCriteria
//     throws, and a refusal leaves the criteria as they were.
//   - A size text gives the bytes an exact reading of the German decimal
//     number gives (whole bytes, the fraction cut off), or nothing.
//   - Accepted fields give criteria that say what the fields say: the size
//     bounds, the phrase's bytes and switches, the day bounds of the chosen
//     time stamp (a file passes when its local date lies between them), the
//     exclusion entries, the hidden switch.
//   - Accepted fields come back unchanged from the settings store.
//
// Input: two flag bytes, two dates (year as 2 bytes, month, day), a size
// (8 bytes) and a file time (8 bytes), then the phrase, the two size texts
// and the two lists, cut at NUL bytes.
//   byte 0: bits 0-1 unit of the smallest size, bits 2-3 of the largest,
//           bit 4 letter case, bit 5 whole words, bit 6 creation time,
//           bit 7 without hidden entries
//   byte 1: bit 0 the texts are UTF-16 (any code units) rather than UTF-8,
//           bit 1 a date "after", bit 2 a date "before"
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QSettings>
#include <QString>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/CriteriaFields.h"
#include "engine/SearchCriteria.h"
#include "platform/Errors.h"
#include "platform/FileTime.h"

using namespace trawlix;

namespace {

QString Text(std::string_view bytes, bool utf16) {
  if (!utf16) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QString s;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    s += QChar(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                     (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  return s;
}

std::string Bytes(const QString& s) { return s.toStdString(); }

// A size text read exactly, the German way: digits, "." only between groups
// of three digits after a first group of one to three (not beginning with
// 0), at most one "," before the fraction's digits, blanks around. A text
// that could be read two ways ("1,500": one group of three after the comma
// and no "." before it) is no number. The whole bytes of value x unit,
// nothing when there is no number or the bytes do not fit 63 bits.
FUZZ_NO_COVERAGE std::optional<int64_t> ReferenceSize(const QString& text, TSizeUnit unit) {
  const std::string t = text.trimmed().toStdString();
  static const std::regex kGerman("([1-9][0-9]{0,2}(\\.[0-9]{3})+|[0-9]*)(,[0-9]+)?");
  std::smatch m;
  if (t.empty() || !std::regex_match(t, m, kGerman)) return std::nullopt;
  const std::string wholeText = m[1].str(), fractionText = m[3].matched ? m[3].str().substr(1) : "";
  if (wholeText.empty() && fractionText.empty()) return std::nullopt;
  if (m[3].matched && wholeText.find('.') == std::string::npos && fractionText.size() == 3 &&
      !wholeText.empty() && wholeText.size() <= 3 && wholeText[0] != '0')
    return std::nullopt;  // "1,500": a thousand and a half, or fifteen hundred?
  static const int kShift[] = {0, 10, 20, 30};
  const int shift = kShift[static_cast<int>(unit)];
  unsigned __int128 whole = 0;
  std::vector<int> fraction;
  bool digits = false;
  for (const char ch : wholeText) {
    if (ch == '.') continue;
    digits = true;
    if ((whole = whole * 10 + static_cast<unsigned>(ch - '0')) > (unsigned __int128){1} << 64)
      return std::nullopt;  // far beyond 63 bits already
  }
  for (const char ch : fractionText) {
    digits = true;
    fraction.push_back(ch - '0');
  }
  if (!digits) return std::nullopt;
  // floor(0.f1f2f3... x 2^shift): the fraction doubled shift times, the
  // carries out of its first digit being the bits.
  uint64_t fracBytes = 0;
  for (int bit = 0; bit < shift; ++bit) {
    int carry = 0;
    for (size_t i = fraction.size(); i-- > 0;) {
      const int d = fraction[i] * 2 + carry;
      fraction[i] = d % 10;
      carry = d / 10;
    }
    fracBytes = fracBytes * 2 + static_cast<uint64_t>(carry);
  }
  const unsigned __int128 bytes = (whole << shift) + fracBytes;
  if (bytes > static_cast<unsigned __int128>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(bytes);
}

bool HasLoneSurrogate(const QString& s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i].isHighSurrogate()) {
      if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate()) return true;
      ++i;
    } else if (s[i].isLowSurrogate()) {
      return true;
    }
  }
  return false;
}

void CheckSizes(const TCriteriaFields& f) {
  for (const QString* text : {&f.sizeMin, &f.sizeMax})
    for (const TSizeUnit unit : {TSizeUnit::Bytes, TSizeUnit::KB, TSizeUnit::MB, TSizeUnit::GB}) {
      const std::optional<int64_t> got = SizeInBytes(*text, unit);
      const std::optional<int64_t> want = ReferenceSize(*text, unit);
      if (got != want) {
        std::fprintf(stderr, "unit %d: %lld, exact reading %lld\n", static_cast<int>(unit),
                     got ? static_cast<long long>(*got) : -1LL,
                     want ? static_cast<long long>(*want) : -1LL);
        fuzz::Fail("a size text gives other bytes than its exact reading", Bytes(*text));
      }
    }
}

// Writes the fields to a settings file and reads them from a copy of it:
// Qt keeps what a store wrote in memory for every store of the same file,
// so only a file no store has seen yet is read from its bytes.
bool ThroughTheStore(const TCriteriaFields& f, TCriteriaFields& back) {
  static int counter = 0;
  const char* dir = std::getenv("TMPDIR");
  const QString base = QString::fromLocal8Bit(dir && *dir ? dir : "/tmp") +
                       QStringLiteral("/trawlix-fuzz-criteria-%1-%2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(++counter);
  const QString written = base + QStringLiteral("-w.conf"), read = base + QStringLiteral("-r.conf");
  {
    QSettings s(written, QSettings::IniFormat);
    WriteCriteriaSettings(s, f);
    s.sync();
    if (s.status() != QSettings::NoError) fuzz::Fail("the settings file cannot be written");
  }
  // Fields at their defaults write nothing, not even the file.
  if (QFile::exists(written) && !QFile::copy(written, read))
    fuzz::Fail("the settings file cannot be copied");
  QByteArray bytes;
  if (QFile file(read); file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  bool ok;
  {
    QSettings s(read, QSettings::IniFormat);
    ok = ReadCriteriaSettings(s, bytes, back).empty();
  }
  QFile::remove(written);
  QFile::remove(read);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 26 || size > 4096) return 0;
  const uint8_t b0 = data[0], b1 = data[1];
  auto number = [&](size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t{data[at + i]} << (8 * i);
    return v;
  };
  auto date = [&](size_t at) {
    return QDate(static_cast<int>(number(at, 2) % 10000), data[at + 2], data[at + 3]);
  };
  const auto fileSize = static_cast<int64_t>(number(10, 8));
  const TFileTime stamp = number(18, 8);
  const auto texts = fuzz::SplitInput(data + 26, size - 26, 5);
  const bool utf16 = b1 & 1;

  TCriteriaFields f;
  f.phrase = Text(texts[0], utf16);
  f.sizeMin = Text(texts[1], utf16);
  f.sizeMax = Text(texts[2], utf16);
  f.excludedFolders = Text(texts[3], utf16);
  f.excludedFiles = Text(texts[4], utf16);
  f.sizeMinUnit = static_cast<TSizeUnit>(b0 & 3);
  f.sizeMaxUnit = static_cast<TSizeUnit>((b0 >> 2) & 3);
  f.caseSensitive = b0 & 16;
  f.wholeWord = b0 & 32;
  f.dateKind = (b0 & 64) ? TDateKind::Created : TDateKind::Modified;
  f.withHidden = !(b0 & 128);
  if (b1 & 2) f.after = date(2);
  if (b1 & 4) f.before = date(6);

  CheckSizes(f);
  const std::optional<QString> error = CriteriaError(f);

  // Criteria set to something no field gives, to see a refusal keep them.
  TSearchCriteria c;
  c.Size().SetMin(7);
  c.Content().SetPhrase("unverändert");
  c.Files().SetExcluded({"/unverändert/"});
  c.TimeStamp().SetAccessedAfter(5);
  bool thrown = false;
  try {
    ApplyCriteria(f, c);
  } catch (const EConvertError& e) {
    thrown = true;
    FUZZ_CHECK(error && e.Message() == error->toStdString(), e.Message());
  }
  FUZZ_CHECK(thrown == error.has_value(), error ? Bytes(*error) : std::string("no error"));

  const int count = CriteriaCount(f);
  FUZZ_CHECK(count >= 0 && count <= 8, std::to_string(count));
  (void)CriteriaButtonCaption(f);
  const QString tip = CriteriaToolTip(f);

  if (thrown) {
    FUZZ_CHECK(c.Size().Min() == 7 && c.Content().Phrase() == "unverändert" &&
                   c.Files().Excluded() == std::vector<std::string>{"/unverändert/"} &&
                   c.TimeStamp().AccessedAfter() == 5,
               Bytes(*error));
    return 0;
  }

  // What the accepted fields must have made.
  FUZZ_CHECK(!HasLoneSurrogate(tip), Bytes(tip));
  const int64_t min = c.Size().Min(), max = c.Size().Max();
  FUZZ_CHECK(min == SizeInBytes(f.sizeMin, f.sizeMinUnit).value_or(0), Bytes(f.sizeMin));
  FUZZ_CHECK(max == SizeInBytes(f.sizeMax, f.sizeMaxUnit).value_or(0), Bytes(f.sizeMax));
  FUZZ_CHECK(min >= 0 && max >= 0 && (min == 0 || max == 0 || min <= max), Bytes(f.sizeMin));
  FUZZ_CHECK(c.Size().Matches(fileSize) ==
                 ((min == 0 || fileSize >= min) && (max == 0 || fileSize <= max)),
             std::to_string(fileSize));
  FUZZ_CHECK(c.Content().Phrase() == f.phrase.toLocal8Bit().toStdString(), Bytes(f.phrase));
  FUZZ_CHECK(c.Content().IgnoreCase() == !f.caseSensitive && c.Content().WholeWord() == f.wholeWord,
             Bytes(f.phrase));
  FUZZ_CHECK((c.AttributeEx().Hidden() == fsUnset) == !f.withHidden, "hidden");
  const std::vector<std::string> entries = ExcludedEntries(f);
  FUZZ_CHECK(c.Files().Excluded() == entries, Bytes(f.excludedFolders));
  for (const std::string& e : entries) FUZZ_CHECK(!e.empty(), Bytes(f.excludedFiles));

  // The day bounds: a file passes when its local date lies between the
  // dates, both days included; the other time stamp has no bound.
  const TDateTimeCriteria& t = c.TimeStamp();
  const bool created = f.dateKind == TDateKind::Created;
  FUZZ_CHECK(t.AccessedAfter() == 0 && t.AccessedBefore() == 0 &&
                 (created ? t.ModifiedAfter() == 0 && t.ModifiedBefore() == 0
                          : t.CreatedAfter() == 0 && t.CreatedBefore() == 0),
             "bounds");
  TDateTimeFields local;
  const bool converts = FileTimeToLocalFields(stamp, local);
  const QDate day = converts ? QDate(local.Year, local.Month, local.Day) : QDate();
  bool want = true;
  if (f.after.isValid() || f.before.isValid())
    want = converts && (!f.after.isValid() || day >= f.after) &&
           (!f.before.isValid() || day <= f.before);
  const TFileTime other = 0;
  const bool got = created ? t.Matches(stamp, other, other) : t.Matches(other, stamp, other);
  if (got != want) {
    std::fprintf(stderr, "stamp %llu local %d-%d-%d converts %d: passes %d, by the dates %d\n",
                 static_cast<unsigned long long>(stamp), local.Year, local.Month, local.Day,
                 converts, got, want);
    fuzz::Fail("a time stamp and the day bounds disagree");
  }

  // Through the settings store and back, unchanged.
  TCriteriaFields back;
  back.phrase = QStringLiteral("vorher");
  FUZZ_CHECK(ThroughTheStore(f, back), Bytes(f.phrase));
  FUZZ_CHECK(back == f, Bytes(f.phrase) + " | " + Bytes(f.excludedFiles));
  return 0;
}
