#include "results/Export.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/FileTime.h"
#include "platform/SaveFile.h"

namespace trawlix {

namespace {

constexpr std::string_view kHeaderUtf8 =
    "Verzeichnis\tDatei\tDatum\tGr\xC3\xB6\xC3\x9F"
    "e in Byte";

// The text in the named character set, or false when it has no room for
// every character.
bool Convert(std::string_view utf8, const char* charset, std::string& out) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in(utf8);
  out.assign(in.size() * 4 + 16, '\0');
  char* src = in.data();
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  const bool ok = rc != static_cast<size_t>(-1) && rc == 0 && srcLeft == 0 &&
                  iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return ok;
}

// The date texts of one export, made once per distinct part and copied
// after that. A packed time is the date (upper 16 bits) and the time of day
// (lower 16 bits). A table holds few distinct dates; the time of day is
// looked up by hour and minute, its seconds put in as two digits. Texts
// too long for the small entries are made in full each time.
class TDateTexts {
 public:
  explicit TDateTexts(const TDateTextFormat& format)
      : format_(format), dates_(65536), times_(2048) {
    const TDateTextSettings& s = format.Settings();
    longest_ = std::max(std::strlen(kInvalidDateText),
                        s.prefix.size() + s.sep1.size() + s.sep2.size() + s.suffix.size() + 8 + 2 +
                            std::max(s.amText.size(), s.pmText.size()) + 2 * s.timeSep.size() + 6);
  }

  // The most bytes Append writes.
  size_t Longest() const { return longest_; }

  // Writes the date text of a packed time at p; returns its end.
  char* Append(char* p, int32_t packed) {
    const uint32_t bits = static_cast<uint32_t>(packed);
    const DateEntry& date = Date(bits >> 16);
    const uint32_t seconds = (bits & 31) * 2;
    const TimeEntry& time = Time((bits & 0xFFFF) >> 5);
    if (date.state == kLong || time.state == kLong) return Slow(p, packed);
    if (date.state != kValid || time.state != kValid || seconds >= 60)
      return Copy(p, kInvalidDateText, std::strlen(kInvalidDateText));
    p = Copy(p, date.text, date.length);
    if (!DateTextHasTime(packed)) return p;
    p = Copy(p, time.head, time.headLength);
    *p++ = static_cast<char>('0' + seconds / 10);
    *p++ = static_cast<char>('0' + seconds % 10);
    return Copy(p, time.tail, time.tailLength);
  }

 private:
  enum : uint8_t { kUnknown = 0, kValid, kInvalid, kLong };
  struct DateEntry {
    uint8_t state = kUnknown;
    uint8_t length = 0;
    char text[14];
  };
  // The time text of one hour and minute: what comes before the seconds
  // (the blank after the date included) and what follows them.
  struct TimeEntry {
    uint8_t state = kUnknown;
    uint8_t headLength = 0, tailLength = 0;
    char head[20];
    char tail[9];
  };
  // A date that is always valid, to test a time of day alone.
  static constexpr uint32_t kFirstDay = (1u << 5) | 1u;  // 1 January 1980

  static char* Copy(char* p, const char* s, size_t n) {
    std::memcpy(p, s, n);
    return p + n;
  }
  char* Slow(char* p, int32_t packed) {
    slow_.clear();
    format_.AppendFormat(slow_, packed);
    return Copy(p, slow_.data(), std::min(slow_.size(), longest_));
  }
  const DateEntry& Date(uint32_t half) {
    DateEntry& e = dates_[half];
    if (e.state != kUnknown) return e;
    TDateTimeFields f;
    if (!DecodeDosDateTime(static_cast<int32_t>(half << 16), f)) {
      e.state = kInvalid;
      return e;
    }
    const std::string text = format_.Format(f.Year, f.Month, f.Day, 0, 0, 0);
    if (text.size() > sizeof e.text) {
      e.state = kLong;
      return e;
    }
    std::memcpy(e.text, text.data(), text.size());
    e.length = static_cast<uint8_t>(text.size());
    e.state = kValid;
    return e;
  }
  const TimeEntry& Time(uint32_t hourMinute) {
    TimeEntry& e = times_[hourMinute];
    if (e.state != kUnknown) return e;
    TDateTimeFields f;
    if (!DecodeDosDateTime(static_cast<int32_t>((kFirstDay << 16) | (hourMinute << 5)), f)) {
      e.state = kInvalid;
      return e;
    }
    // The seconds are where the texts for 0 and 1 second differ.
    std::string zero(1, ' '), one(1, ' ');
    zero += format_.TimeText(f.Hour, f.Minute, 0);
    one += format_.TimeText(f.Hour, f.Minute, 1);
    size_t at = 0;
    while (at < zero.size() && at < one.size() && zero[at] == one[at]) ++at;
    if (at == 0 || at >= zero.size() || zero.size() != one.size() || at - 1 > sizeof e.head ||
        zero.size() - at - 1 > sizeof e.tail) {
      e.state = kLong;
      return e;
    }
    e.headLength = static_cast<uint8_t>(at - 1);
    std::memcpy(e.head, zero.data(), e.headLength);
    e.tailLength = static_cast<uint8_t>(zero.size() - at - 1);
    std::memcpy(e.tail, zero.data() + at + 1, e.tailLength);
    e.state = kValid;
    return e;
  }

  const TDateTextFormat& format_;
  std::vector<DateEntry> dates_;
  std::vector<TimeEntry> times_;
  size_t longest_;
  std::string slow_;
};

// Writes the table file's row lines straight into the file's buffer: the
// cells as CellText gives them, made without a string operation per cell.
class TTableLineWriter {
 public:
  TTableLineWriter(const TRowStore& store, bool fiveFields)
      : store_(store), fiveFields_(fiveFields), dates_(store.DateFormat()) {}

  void Append(TSaveFile& file, int row) {
    const std::string_view folder = store_.Folder(row), name = store_.Name(row);
    char* p = file.Reserve(folder.size() + name.size() + dates_.Longest() + 64);
    p = std::copy(folder.begin(), folder.end(), p);  // a blank row's view has no data
    *p++ = '\t';
    p = std::copy(name.begin(), name.end(), p);  // a blank row's view has no data
    *p++ = '\t';
    if (store_.HasTime(row)) p = dates_.Append(p, store_.Time(row));
    *p++ = '\t';
    if (store_.HasSize(row)) p = std::to_chars(p, p + 24, store_.Size(row)).ptr;
    if (fiveFields_) {
      *p++ = '\t';
      if (store_.HasChecksum(row)) p = std::to_chars(p, p + 24, store_.Checksum(row)).ptr;
    }
    *p++ = '\r';
    *p++ = '\n';
    file.Commit(p);
  }

 private:
  const TRowStore& store_;
  const bool fiveFields_;
  TDateTexts dates_;
};

}  // namespace

std::string TableHeaderLine() {
  std::string line;
  const char* charset = nl_langinfo(CODESET);
  if (!charset || !*charset || std::strcmp(charset, "UTF-8") == 0 ||
      !Convert(kHeaderUtf8, charset, line))
    line.assign(kHeaderUtf8);
  line += "\r\n";
  return line;
}

void ExportTable(const TRowStore& store, int colCount, const std::string& path) {
  TSaveFile file(path);
  file.Append(TableHeaderLine());
  TTableLineWriter lines(store, colCount == 5);
  const int32_t rows = store.FileCount();
  for (int32_t r = 1; r <= rows; ++r) lines.Append(file, r);
  file.Close();
}

void ExportList(const TRowStore& store, const std::string& path) {
  TSaveFile file(path);
  const int32_t rows = store.FileCount();
  for (int32_t r = 1; r <= rows; ++r) {
    const std::string_view folder = store.Folder(r), name = store.Name(r);
    char* p = file.Reserve(folder.size() + name.size() + 2);
    p = std::copy(folder.begin(), folder.end(), p);  // a blank row's view has no data
    p = std::copy(name.begin(), name.end(), p);      // a blank row's view has no data
    *p++ = '\r';
    *p++ = '\n';
    file.Commit(p);
  }
  file.Close();
}

}  // namespace trawlix
