#include "app/CriteriaFields.h"

#include <QFile>
#include <QSettings>
#include <QVariant>
#include <limits>
#include <set>
#include <vector>

#include "app/DateText.h"
#include "app/Formatting.h"
#include "app/Messages.h"
#include "engine/SearchCriteria.h"
#include "platform/EntryList.h"
#include "platform/Errors.h"

namespace trawlix {

namespace {

constexpr int64_t kUnitBytes[] = {1, 1024, 1024 * 1024, 1024 * 1024 * 1024};
const char* const kUnitNames[] = {"Bytes", "KB", "MB", "GB"};

// Day 0 of the finder's date-time values.
const QDate kDayZero(1899, 12, 30);

const char* const kMin = "mindestens";
const char* const kMax = "höchstens";
const char* const kAfter = "nach";
const char* const kBefore = "vor";

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

enum class TNumber { Empty, Bad, NotGerman, Ambiguous, TooLarge, Ok };

struct TSize {
  TNumber kind = TNumber::Empty;
  int64_t bytes = 0;
  QString asThousands, asDecimal;  // the two readings of an ambiguous text
};

bool IsDigit(QChar ch) { return ch >= u'0' && ch <= u'9'; }

// A size text, the German way: digits, "." only between groups of three
// digits after a first group of one to three (not beginning with 0), one
// "," before the fraction's digits; blanks around it allowed. The bytes are
// the whole bytes of the value, the fraction cut off.
TSize ParseSize(const QString& text, TSizeUnit unit) {
  const QString t = text.trimmed();
  TSize size;
  if (t.isEmpty()) return size;
  size.kind = TNumber::Bad;
  bool digits = false;
  for (const QChar ch : t) {
    if (!IsDigit(ch) && ch != u'.' && ch != u',') return size;
    digits = digits || IsDigit(ch);
  }
  if (!digits || t.count(u',') > 1) return size;
  const qsizetype comma = t.indexOf(u',');
  QString whole = comma < 0 ? t : t.left(comma);
  const QString fraction = comma < 0 ? QString() : t.mid(comma + 1);
  size.kind = TNumber::NotGerman;
  if (comma >= 0 && (fraction.isEmpty() || fraction.contains(u'.'))) return size;
  if (whole.contains(u'.')) {
    const QStringList groups = whole.split(u'.');
    if (groups[0].isEmpty() || groups[0].size() > 3 || groups[0][0] == u'0') return size;
    for (qsizetype i = 1; i < groups.size(); ++i)
      if (groups[i].size() != 3) return size;
    whole.remove(u'.');
  } else if (fraction.size() == 3 && !whole.isEmpty() && whole.size() <= 3 && whole[0] != u'0') {
    // "1,500": German for one and a half, but written the English way for
    // fifteen hundred.
    size.kind = TNumber::Ambiguous;
    size.asThousands = whole + u'.' + fraction;
    QString decimals = fraction;
    while (decimals.endsWith(u'0')) decimals.chop(1);
    if (decimals.isEmpty())
      size.asDecimal = whole;
    else
      size.asDecimal = whole + u',' + (decimals.size() == 3 ? decimals + u'0' : decimals);
    return size;
  }

  const int64_t factor = kUnitBytes[static_cast<int>(unit)];
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (const QChar ch : whole) {
    const int d = ch.unicode() - u'0';
    if (value > (kLimit - d) / 10) {
      size.kind = TNumber::TooLarge;
      return size;
    }
    value = value * 10 + d;
  }
  if (value > kLimit / factor) {
    size.kind = TNumber::TooLarge;
    return size;
  }
  size.kind = TNumber::Ok;
  // The whole bytes of the fraction, exactly, whatever its number of
  // digits: the digits times the factor, from the last one on; what carries
  // out of the first is the bytes (below the factor).
  int64_t fractionBytes = 0;
  for (auto it = fraction.crbegin(); it != fraction.crend(); ++it)
    fractionBytes = ((it->unicode() - u'0') * factor + fractionBytes) / 10;
  size.bytes = value * factor + fractionBytes;
  return size;
}

// What is wrong with one size field, as the dialog tells it.
std::optional<QString> SizeError(const TSize& size, const QString& text, const char* which) {
  const std::string w = which, t = S(text.trimmed());
  switch (size.kind) {
    case TNumber::Bad:
      return Q(SizeNotANumberText(w));
    case TNumber::NotGerman:
      return Q(SizeNotGermanText(w, t));
    case TNumber::Ambiguous:
      return Q(SizeAmbiguousText(w, t, S(size.asThousands), S(size.asDecimal)));
    case TNumber::TooLarge:
      return Q(SizeTooLargeText(w));
    case TNumber::Ok:
      // The finder reads a bound of 0 as no bound at all.
      if (size.bytes == 0) return QString::fromUtf8(kSizeZeroText);
      break;
    case TNumber::Empty:
      break;
  }
  return std::nullopt;
}

std::string FileNameBytes(const QString& s) { return QFile::encodeName(s).toStdString(); }

std::vector<std::string> Entries(const QString& text) { return SplitEntries(FileNameBytes(text)); }

bool OnlySeparators(const QString& text) {
  return !text.trimmed().isEmpty() && Entries(text).empty();
}

TDateTime DayValue(const QDate& d) { return static_cast<TDateTime>(kDayZero.daysTo(d)); }

QString DateText(const QDate& d) {
  return QString::fromStdString(UserDateTextFormat().Format(d.year(), d.month(), d.day(), 0, 0, 0));
}

QString SizeText(const QString& number, TSizeUnit unit) {
  return number.trimmed() + u' ' + QString::fromLatin1(kUnitNames[static_cast<int>(unit)]);
}

// The checks of each field on its own, in the order the dialog tells them.

std::optional<QString> PhraseError(const QString& phrase) {
  if (!phrase.isEmpty() && phrase.trimmed().isEmpty()) return QString::fromUtf8(kPhraseBlankText);
  if (QString::fromLocal8Bit(phrase.toLocal8Bit()) != phrase)
    return QString::fromUtf8(kPhraseCharsetText);
  if (phrase.size() > kMaxPhraseLength) return Q(PhraseTooLongText(kMaxPhraseLength));
  return std::nullopt;
}

std::optional<QString> DateError(const QDate& d, const char* which) {
  if (d.isNull() || (d >= FirstFileDate() && d <= LastFileDate())) return std::nullopt;
  return Q(DateOutOfRangeText(which, S(DateText(d)), S(DateText(FirstFileDate())),
                              S(DateText(LastFileDate()))));
}

std::optional<QString> ListError(const QString& list, const char* field, bool folders) {
  if (list.size() > kMaxListLength) return Q(ListTooLongText(field, kMaxListLength));
  if (OnlySeparators(list)) return QString::fromUtf8(kListOnlySeparatorsText);
  if (QFile::decodeName(QFile::encodeName(list)) != list)
    return QString::fromUtf8(kListCharsetText);
  if (folders && (list.contains(u'*') || list.contains(u'?')))
    return QString::fromUtf8(kFolderWildcardText);
  return std::nullopt;
}

}  // namespace

QDate FirstFileDate() { return QDate(1901, 12, 14); }
QDate LastFileDate() { return QDate(2446, 5, 10); }

std::optional<int64_t> SizeInBytes(const QString& text, TSizeUnit unit) {
  const TSize size = ParseSize(text, unit);
  if (size.kind != TNumber::Ok) return std::nullopt;
  return size.bytes;
}

std::optional<QString> DateTextError(const QString& text, const QString& which) {
  // Day, month and year by the order the user's dates have; whatever stands
  // between them is the separators.
  const TDateTextSettings& settings = UserDateTextFormat().Settings();
  QList<int> numbers;
  QString digits;
  for (const QChar ch : text + u' ') {
    if (IsDigit(ch)) {
      digits += ch;
    } else if (!digits.isEmpty()) {
      numbers << (digits.size() > 6 ? -1 : digits.toInt());
      digits.clear();
    }
  }
  int day = 0, month = 0, year = 0;
  if (numbers.size() == 3) {
    for (int i = 0; i < 3; ++i) {
      switch (settings.order[i]) {
        case TDateTextSettings::Day:
          day = numbers[i];
          break;
        case TDateTextSettings::Month:
          month = numbers[i];
          break;
        default:
          year = numbers[i];
          break;
      }
    }
  }
  const std::string w = S(which), t = S(text.trimmed());
  if (numbers.size() != 3 || day < 1 || day > 31 || month < 1 || month > 12)
    return Q(DateNotValidText(w, t));
  // A year outside the range is told as such, also where no calendar has it
  // (the year 0).
  if (year < FirstFileDate().year() || year > LastFileDate().year())
    return Q(DateOutOfRangeText(w, t, S(DateText(FirstFileDate())), S(DateText(LastFileDate()))));
  const QDate d(year, month, day);
  if (!d.isValid()) return Q(DateNotValidText(w, t));
  if (d < FirstFileDate() || d > LastFileDate())
    return Q(DateOutOfRangeText(w, t, S(DateText(FirstFileDate())), S(DateText(LastFileDate()))));
  return std::nullopt;
}

std::optional<QString> CriteriaError(const TCriteriaFields& f) {
  if (f.phrase.isEmpty() && (f.caseSensitive || f.wholeWord))
    return QString::fromUtf8(kPhraseOptionsWithoutPhraseText);
  if (auto error = PhraseError(f.phrase)) return error;

  const TSize min = ParseSize(f.sizeMin, f.sizeMinUnit);
  const TSize max = ParseSize(f.sizeMax, f.sizeMaxUnit);
  if (min.kind != TNumber::Ok && min.kind != TNumber::Empty) return SizeError(min, f.sizeMin, kMin);
  if (max.kind != TNumber::Ok && max.kind != TNumber::Empty) return SizeError(max, f.sizeMax, kMax);
  if (auto error = SizeError(min, f.sizeMin, kMin)) return error;
  if (auto error = SizeError(max, f.sizeMax, kMax)) return error;
  if (min.kind == TNumber::Ok && max.kind == TNumber::Ok && min.bytes > max.bytes)
    return QString::fromUtf8(kSizeMinAboveMaxText);

  if (f.after.isValid() && f.before.isValid() && f.before < f.after)
    return QString::fromUtf8(kDateBeforeAheadOfAfterText);
  if (auto error = DateError(f.after, kAfter)) return error;
  if (auto error = DateError(f.before, kBefore)) return error;

  if (auto error = ListError(f.excludedFolders, kExcludedFoldersField, true)) return error;
  if (auto error = ListError(f.excludedFiles, kExcludedFilesField, false)) return error;
  return std::nullopt;
}

std::vector<std::string> ExcludedEntries(const TCriteriaFields& f) {
  std::vector<std::string> entries;
  for (std::string folder : Entries(f.excludedFolders)) {
    while (!folder.empty() && folder.front() == '/') folder.erase(folder.begin());
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (!folder.empty()) entries.push_back('/' + folder + '/');
  }
  for (const std::string& mask : Entries(f.excludedFiles)) entries.push_back(mask);
  return entries;
}

void ApplyCriteria(const TCriteriaFields& f, TSearchCriteria& c) {
  if (const std::optional<QString> error = CriteriaError(f))
    throw EConvertError(error->toStdString());

  // Start from the defaults: an empty field leaves its criterion as a
  // search without the dialog has it.
  c.SetAttribute(TAttributeCriteria());
  TAttributeCriteriaEx attributes;
  if (!f.withHidden) attributes.SetHidden(fsUnset);
  c.SetAttributeEx(attributes);

  TDateTimeCriteria times;
  const TDateTime after = f.after.isValid() ? DayValue(f.after) : 0;
  const TDateTime before = f.before.isValid() ? DayValue(f.before) : 0;
  if (f.dateKind == TDateKind::Created) {
    times.SetCreatedAfter(after);
    times.SetCreatedBefore(before);
  } else {
    times.SetModifiedAfter(after);
    times.SetModifiedBefore(before);
  }
  c.SetTimeStamp(times);

  TSizeCriteria size;
  size.SetMin(SizeInBytes(f.sizeMin, f.sizeMinUnit).value_or(0));
  size.SetMax(SizeInBytes(f.sizeMax, f.sizeMaxUnit).value_or(0));
  c.SetSize(size);

  TContentCriteria content;
  content.SetPhrase(f.phrase.toLocal8Bit().toStdString());
  content.SetIgnoreCase(!f.caseSensitive);
  content.SetWholeWord(f.wholeWord);
  c.SetContent(content);

  c.Files().SetExcluded(ExcludedEntries(f));
}

int CriteriaCount(const TCriteriaFields& f) {
  return !f.phrase.isEmpty() + !f.sizeMin.trimmed().isEmpty() + !f.sizeMax.trimmed().isEmpty() +
         f.after.isValid() + f.before.isValid() + !f.excludedFolders.trimmed().isEmpty() +
         !f.excludedFiles.trimmed().isEmpty() + !f.withHidden;
}

QString CriteriaButtonCaption(const TCriteriaFields& f) {
  const int n = CriteriaCount(f);
  return n == 0 ? QStringLiteral("&Kriterien…") : QStringLiteral("&Kriterien (%1)…").arg(n);
}

QString CriteriaToolTip(const TCriteriaFields& f) {
  QStringList lines;
  if (!f.phrase.isEmpty()) {
    constexpr int kShown = 60;  // a long phrase is cut in the tooltip, never inside a character
    const qsizetype cut =
        f.phrase.size() > kShown && f.phrase[kShown - 1].isHighSurrogate() ? kShown - 1 : kShown;
    const QString shown = f.phrase.size() > kShown ? f.phrase.left(cut) + u'…' : f.phrase;
    QString line = QStringLiteral("Enthält Text: „%1“").arg(shown);
    QStringList options;
    if (f.caseSensitive) options << QStringLiteral("Groß-/Kleinschreibung beachten");
    if (f.wholeWord) options << QStringLiteral("nur ganze Wörter");
    if (!options.isEmpty()) line += QStringLiteral(" (%1)").arg(options.join(QStringLiteral(", ")));
    lines << line;
  }
  if (!f.sizeMin.trimmed().isEmpty())
    lines << QStringLiteral("Größe mindestens: %1").arg(SizeText(f.sizeMin, f.sizeMinUnit));
  if (!f.sizeMax.trimmed().isEmpty())
    lines << QStringLiteral("Größe höchstens: %1").arg(SizeText(f.sizeMax, f.sizeMaxUnit));
  const QString verb =
      f.dateKind == TDateKind::Created ? QStringLiteral("Erstellt") : QStringLiteral("Geändert");
  if (f.after.isValid()) lines << QStringLiteral("%1 nach: %2").arg(verb, DateText(f.after));
  if (f.before.isValid()) lines << QStringLiteral("%1 vor: %2").arg(verb, DateText(f.before));
  if (!f.excludedFolders.trimmed().isEmpty())
    lines << QStringLiteral("Nicht durchsuchen: %1").arg(f.excludedFolders.trimmed());
  if (!f.excludedFiles.trimmed().isEmpty())
    lines << QStringLiteral("Nicht listen: %1").arg(f.excludedFiles.trimmed());
  if (!f.withHidden) lines << QStringLiteral("ohne versteckte Dateien und Ordner");
  if (lines.isEmpty())
    return QStringLiteral("weitere Suchkriterien: Inhalt, Größe, Datum, Ausschlüsse");
  return lines.join(u'\n');
}

// The settings: one key per field, texts as typed, switches as words
// ("ja"/"nein", "mit"/"ohne"), units by their names, dates as yyyy-MM-dd.

namespace {

const char* const kDateKinds[] = {"Aenderung", "Erstellung"};
const char* const kYesNo[] = {"nein", "ja"};
const char* const kHidden[] = {"ohne", "mit"};

// The text after "key=" on the last line of the group that sets key, as it
// stands in the file (blanks around it removed); nothing when no line sets
// it. Lines are those of the settings format: "[group]" heads a group,
// "key=value" sets a key, lines beginning with ";" or "#" are comments.
std::optional<QByteArray> RawValue(const QByteArray& file, const char* group, const char* key) {
  std::optional<QByteArray> value;
  bool inGroup = false;
  for (QByteArray line : file.split('\n')) {
    line = line.trimmed();
    if (line.startsWith('[')) {
      inGroup = line == QByteArray("[") + group + "]";
      continue;
    }
    if (!inGroup) continue;
    const qsizetype eq = line.indexOf('=');
    if (eq > 0 && line.left(eq).trimmed() == key) value = line.mid(eq + 1).trimmed();
  }
  return value;
}

struct TReader {
  QSettings& s;
  const QByteArray& file;
  std::vector<TSettingProblem> problems;
  std::set<std::string> dropped;

  void Drop(const char* key, const QString& reason) { Drop(key, S(reason)); }
  void Drop(const char* key, const char* reason) { Drop(key, std::string(reason)); }
  void Drop(const char* key, const std::string& reason) {
    if (dropped.insert(key).second) problems.push_back({key, reason});
  }

  // The stored text of a key, or nothing when it is missing or no text.
  std::optional<QString> Text(const char* key) {
    // Unquoted, the settings format ends a value at ";" and splits it at
    // ",": a line written by hand is taken as it stands.
    if (const auto raw = RawValue(file, kCriteriaGroup, key))
      if (!raw->startsWith('"') && (raw->contains(';') || raw->contains(',')))
        return QString::fromUtf8(*raw);
    const QVariant v = s.value(QLatin1String(key));
    if (!v.isValid()) return std::nullopt;
    if (v.typeId() != QMetaType::QString) {
      Drop(key, SettingNotTextReason());
      return std::nullopt;
    }
    return v.toString();
  }
  void Read(const char* key, QString& field) {
    if (auto t = Text(key)) field = *t;
  }
  // One of the given words, by its index.
  template <class T, size_t N>
  void Read(const char* key, T& field, const char* const (&words)[N]) {
    const auto t = Text(key);
    if (!t) return;
    for (size_t i = 0; i < N; ++i)
      if (*t == QLatin1String(words[i])) {
        field = static_cast<T>(i);
        return;
      }
    Drop(key, SettingNotOneOfReason(S(*t), std::vector<std::string>(words, words + N)));
  }
  // A switch stored as one of two words, the word for off first.
  void Read(const char* key, bool& field, const char* const (&words)[2]) {
    int v = field;
    Read(key, v, words);
    field = v != 0;
  }
  void Read(const char* key, QDate& field) {
    const auto t = Text(key);
    if (!t || t->isEmpty()) return;
    const QDate d = QDate::fromString(*t, Qt::ISODate);
    if (d.isValid())
      field = d;
    else
      Drop(key, SettingNotADateReason(S(*t)));
  }
};

}  // namespace

std::vector<TSettingProblem> ReadCriteriaSettings(QSettings& s, const QByteArray& file,
                                                  TCriteriaFields& f) {
  TCriteriaFields read;
  s.beginGroup(QLatin1String(kCriteriaGroup));
  TReader r{s, file, {}, {}};
  r.Read("Text", read.phrase);
  r.Read("GrossKlein", read.caseSensitive, kYesNo);
  r.Read("GanzeWoerter", read.wholeWord, kYesNo);
  r.Read("GroesseMindestensEinheit", read.sizeMinUnit, kUnitNames);
  r.Read("GroesseMindestens", read.sizeMin);
  r.Read("GroesseHoechstensEinheit", read.sizeMaxUnit, kUnitNames);
  r.Read("GroesseHoechstens", read.sizeMax);
  r.Read("Nach", read.after);
  r.Read("Vor", read.before);
  r.Read("Zeitpunkt", read.dateKind, kDateKinds);
  r.Read("NichtDurchsuchen", read.excludedFolders);
  r.Read("NichtListen", read.excludedFiles);
  r.Read("Versteckte", read.withHidden, kHidden);
  s.endGroup();

  // Each value that cannot be searched with goes alone.
  if (auto error = PhraseError(read.phrase)) {
    r.Drop("Text", *error);
    read.phrase.clear();
  }
  if (read.phrase.isEmpty()) {
    const QString reason = Q(SettingOptionWithoutPhraseReason());
    if (read.caseSensitive) r.Drop("GrossKlein", reason);
    if (read.wholeWord) r.Drop("GanzeWoerter", reason);
    read.caseSensitive = read.wholeWord = false;
  }
  const TSize min = ParseSize(read.sizeMin, read.sizeMinUnit);
  if (auto error = SizeError(min, read.sizeMin, kMin)) {
    r.Drop("GroesseMindestens", *error);
    read.sizeMin.clear();
  }
  const TSize max = ParseSize(read.sizeMax, read.sizeMaxUnit);
  if (auto error = SizeError(max, read.sizeMax, kMax)) {
    r.Drop("GroesseHoechstens", *error);
    read.sizeMax.clear();
  }
  // Two sizes still standing, neither blank.
  if (!read.sizeMin.isEmpty() && !read.sizeMax.isEmpty() && min.kind == TNumber::Ok &&
      max.kind == TNumber::Ok && min.bytes > max.bytes) {
    r.Drop("GroesseMindestens", kSizeMinAboveMaxText);
    r.Drop("GroesseHoechstens", kSizeMinAboveMaxText);
    read.sizeMin.clear();
    read.sizeMax.clear();
  }
  if (auto error = DateError(read.after, kAfter)) {
    r.Drop("Nach", *error);
    read.after = QDate();
  }
  if (auto error = DateError(read.before, kBefore)) {
    r.Drop("Vor", *error);
    read.before = QDate();
  }
  if (read.after.isValid() && read.before.isValid() && read.before < read.after) {
    r.Drop("Nach", kDateBeforeAheadOfAfterText);
    r.Drop("Vor", kDateBeforeAheadOfAfterText);
    read.after = read.before = QDate();
  }
  if (auto error = ListError(read.excludedFolders, kExcludedFoldersField, true)) {
    r.Drop("NichtDurchsuchen", *error);
    read.excludedFolders.clear();
  }
  if (auto error = ListError(read.excludedFiles, kExcludedFilesField, false)) {
    r.Drop("NichtListen", *error);
    read.excludedFiles.clear();
  }
  // What is left can be searched with; should a rule above miss a case, no
  // criterion is kept rather than one the dialog would refuse.
  if (auto error = CriteriaError(read)) {
    r.Drop(kCriteriaGroup, *error);
    read = TCriteriaFields();
  }
  f = read;
  return r.problems;
}

void WriteCriteriaSettings(QSettings& s, const TCriteriaFields& f) {
  s.remove(QLatin1String(kCriteriaGroup));
  if (f == TCriteriaFields()) return;
  auto yesNo = [](bool b) { return QString::fromLatin1(kYesNo[b]); };
  auto unit = [](TSizeUnit u) { return QString::fromLatin1(kUnitNames[static_cast<int>(u)]); };
  auto date = [](const QDate& d) { return d.isValid() ? d.toString(Qt::ISODate) : QString(); };
  s.beginGroup(QLatin1String(kCriteriaGroup));
  s.setValue("Text", f.phrase);
  s.setValue("GrossKlein", yesNo(f.caseSensitive));
  s.setValue("GanzeWoerter", yesNo(f.wholeWord));
  s.setValue("GroesseMindestens", f.sizeMin);
  s.setValue("GroesseMindestensEinheit", unit(f.sizeMinUnit));
  s.setValue("GroesseHoechstens", f.sizeMax);
  s.setValue("GroesseHoechstensEinheit", unit(f.sizeMaxUnit));
  s.setValue("Nach", date(f.after));
  s.setValue("Vor", date(f.before));
  s.setValue("Zeitpunkt", QString::fromLatin1(kDateKinds[static_cast<int>(f.dateKind)]));
  s.setValue("NichtDurchsuchen", f.excludedFolders);
  s.setValue("NichtListen", f.excludedFiles);
  s.setValue("Versteckte", QString::fromLatin1(kHidden[f.withHidden]));
  s.endGroup();
}

}  // namespace trawlix
