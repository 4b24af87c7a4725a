// The content scan (engine/ContentSearch.h, engine/ScanKernels.h) against a
// naive search written here from the rules: at every byte position of the
// file, the phrase compared character by character (Unicode simple case
// folding of decoded UTF-8 when letter case is ignored under a UTF-8
// locale, the locale's byte tables otherwise), and for whole words the
// character before and after tested with the locale's letter-or-digit test.
// Every kernel the processor has, both letter-case modes, with and without
// whole words: the same answer. A second mode holds each kernel's candidate
// search against a plain loop over exactly sized buffers.
//
// Input: one flag byte, then the phrase, a NUL byte and the file's bytes.
//   bits 0-1  locale: C, C.UTF-8, de_DE.UTF-8, de_DE.ISO-8859-1
//   bit 2     kernel mode: the rest of the input is a candidate filter and
//             a buffer (see CheckKernels)
//   bit 3     the file's bytes start just before the end of the scan's
//             first buffer, behind filler (bits 4-5 the filler byte, bits
//             6-7 and the phrase's length how far before)
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/ContentSearch.h"
#include "engine/ScanKernels.h"
#include "platform/CaseFold.h"
#include "platform/Utf8.h"

using namespace trawlix;

namespace {

const char* const kLocales[] = {"C", "C.UTF-8", "de_DE.UTF-8", "de_DE.ISO-8859-1"};

struct TRules {
  bool utf8;          // the tables were made for a UTF-8 locale
  bool asciiClasses;  // the locale classifies ASCII only
};

FUZZ_NO_COVERAGE bool WordChar(char32_t c, const TRules& r) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
  if (c >= kInvalidByteBase) return true;
  if (r.asciiClasses) return true;
  return std::iswalnum(static_cast<wint_t>(c)) != 0;
}

// The file read once for every search of one input: at each byte position
// the character that starts there (folded), its length, and whether a word
// may begin or end there.
struct TReferenceFile {
  FUZZ_NO_COVERAGE TReferenceFile(std::string_view text, const TRules& r)
      : s(text),
        folded(text.size(), 0),
        length(text.size()),
        startsWord(text.size() + 1),
        endsWord(text.size() + 1) {
    const char* end = s.data() + s.size();
    for (size_t p = 0; p <= s.size(); ++p) {
      if (p < s.size()) {
        const char* q = s.data() + p;
        const char32_t c = r.utf8 ? DecodeUtf8(q, end) : static_cast<unsigned char>(*q++);
        folded[p] = r.utf8 ? FoldChar(c) : LocaleLowerTable()[static_cast<uint8_t>(c)];
        length[p] = static_cast<uint8_t>(q - (s.data() + p));
        endsWord[p] = r.utf8 ? !WordChar(c, r) : !std::isalnum(static_cast<unsigned char>(s[p]));
      } else {
        endsWord[p] = true;  // the end of the file
      }
      if (p == 0)
        startsWord[p] = true;  // the start of the file
      else if (!r.utf8)
        startsWord[p] = !std::isalnum(static_cast<unsigned char>(s[p - 1]));
      else
        startsWord[p] = !WordChar(DecodeUtf8Before(s.data(), s.data() + p), r);
    }
  }
  std::string_view s;
  std::u32string folded;
  std::vector<uint8_t> length;
  std::vector<uint8_t> startsWord;  // the character before p is no letter or digit
  std::vector<uint8_t> endsWord;    // the character at p is none
};

// The phrase's characters, each folded, as a search without regard to case
// compares them.
std::u32string FoldedUnits(std::string_view phrase, const TRules& r) {
  std::u32string units;
  const char* p = phrase.data();
  const char* end = p + phrase.size();
  while (p < end)
    units.push_back(r.utf8 ? FoldChar(DecodeUtf8(p, end))
                           : LocaleLowerTable()[static_cast<uint8_t>(*p++)]);
  return units;
}

// The end of the phrase when it lies at p, else npos: the folded units
// character by character, or the phrase's bytes as they are.
FUZZ_NO_COVERAGE size_t MatchEnd(const TReferenceFile& f, size_t p, std::string_view phrase,
                                 bool ignoreCase, const std::u32string& units) {
  const size_t n = f.s.size();
  if (ignoreCase) {
    const char32_t* folded = f.folded.data();
    const uint8_t* length = f.length.data();
    size_t q = p;
    for (char32_t u : units) {
      if (q >= n || folded[q] != u) return std::string_view::npos;
      q += length[q];
    }
    return q;
  }
  if (n - p < phrase.size()) return std::string_view::npos;
  const char* at = f.s.data() + p;
  for (size_t i = 0; i < phrase.size(); ++i)
    if (at[i] != phrase[i]) return std::string_view::npos;
  return p + phrase.size();
}

// Whether the phrase lies anywhere in the file (first), and anywhere as a
// whole word (second).
FUZZ_NO_COVERAGE std::pair<bool, bool> ReferenceHolds(const TReferenceFile& f,
                                                      std::string_view phrase, bool ignoreCase,
                                                      const TRules& r) {
  const std::u32string units = FoldedUnits(phrase, r);
  bool any = false, whole = false;
  for (size_t p = 0; p < f.s.size() && !(any && whole); ++p) {
    const size_t e = MatchEnd(f, p, phrase, ignoreCase, units);
    if (e == std::string_view::npos) continue;
    any = true;
    whole = whole || (f.startsWord[p] && f.endsWord[e]);
  }
  return {any, whole};
}

std::string ScanPath() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/trawlix-fuzz-scan-" + std::to_string(getpid());
}

void WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fuzz::Fail("cannot write the scan's file", path);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) fuzz::Fail("cannot write the scan's file", path);
    done += static_cast<size_t>(w);
  }
  ::close(fd);
}

void CheckScan(uint8_t flags, std::string_view phrase, std::string_view bytes) {
  if (phrase.empty() || phrase.size() > 200) return;
  std::string file;
  if (flags & 8) {
    // The phrase's region straddles the end of the scan's first buffer (a
    // block for phrases this short), so its carry-over runs.
    static const char kFiller[] = {' ', 'a', '\xC3', '\n'};
    const size_t before = ((flags >> 6) & 3) * 3 + phrase.size() % 7;
    file.assign(kContentBlockSize - before, kFiller[(flags >> 4) & 3]);
  }
  file.append(bytes);
  const std::string path = ScanPath();
  WriteFile(path, file);

  const TRules rules{ContentTablesUtf8(), [] {
                       const char* cs = nl_langinfo(CODESET);
                       return !cs || std::strcmp(cs, "UTF-8") != 0;
                     }()};
  const TReferenceFile reference(file, rules);
  const std::vector<TScanKernel> kernels = AvailableScanKernels();
  for (const bool ignoreCase : {false, true}) {
    const std::string compare = ignoreCase ? LowerCasePhrase(phrase) : std::string(phrase);
    const uint8_t* table = ignoreCase ? LowerCaseTable() : IdentityTable();
    const auto [any, whole] = ReferenceHolds(reference, phrase, ignoreCase, rules);
    for (const bool wholeWord : {false, true}) {
      const bool expected = wholeWord ? whole : any;
      for (TScanKernel k : kernels) {
        SetScanKernel(k);
        const bool got = ScanFileForPhrase(path, compare.data(), compare.size(), wholeWord, table);
        if (got != expected) {
          std::fprintf(stderr, "kernel %s, ignoreCase %d, wholeWord %d: scan %d, reference %d\n",
                       ScanKernelName(k), ignoreCase, wholeWord, got, expected);
          fuzz::Fail("the scan and the naive search disagree", phrase);
        }
      }
    }
  }
  SetScanKernel(kernels.back());
}

// Kernel mode: two anchors (offset below 64, up to six byte values each),
// a range, and a buffer of exactly the bytes the range may look at.
void CheckKernels(std::string_view in) {
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < in.size() ? static_cast<uint8_t>(in[at++]) : 0; };
  TCandidateFilter f;
  for (TAnchor* a : {&f.first, &f.second}) {
    const uint8_t head = next();
    a->offset = head & 63;
    const int values = (head >> 6) + (next() & 3);  // 0 to 6
    for (int i = 0; i < values; ++i) a->Add(next());
  }
  const size_t span = std::max(f.first.offset, f.second.offset);
  const std::string_view rest = in.substr(std::min(at + 2, in.size()));
  const uint8_t fromByte = next(), toByte = next();
  if (rest.size() <= span) return;
  const size_t room = rest.size() - span;  // starts whose bytes are all there
  const size_t to = room - toByte % (room < 8 ? room + 1 : 8);
  const size_t from = to == 0 ? 0 : fromByte % (to + 1);
  const std::vector<uint8_t> buf(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(to + span));
  for (size_t p = from;; ++p) {
    size_t want = to;
    for (size_t q = p; q < to; ++q)
      if (f.first.member[buf[q + f.first.offset]] && f.second.member[buf[q + f.second.offset]]) {
        want = q;
        break;
      }
    for (TScanKernel k : AvailableScanKernels()) {
      const size_t got = ScanKernelFunction(k)(f, buf.data(), p, to);
      if (got != want) {
        std::fprintf(stderr, "kernel %s from %zu to %zu: %zu, plain loop %zu\n", ScanKernelName(k),
                     p, to, got, want);
        fuzz::Fail("a kernel and the plain loop disagree", in);
      }
    }
    if (want >= to) break;
    p = want;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint8_t flags = data[0];
  switch (fuzz::UseLocale(kLocales[flags & 3])) {
    case fuzz::TLocaleSwitch::Missing:
      return 0;
    case fuzz::TLocaleSwitch::Changed:
      ReloadContentTables();
      break;
    case fuzz::TLocaleSwitch::Same:
      break;
  }
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  if (flags & 4) {
    CheckKernels(in);
    return 0;
  }
  const auto parts = fuzz::SplitInput(data + 1, size - 1, 2);
  CheckScan(flags, parts[0], parts[1]);
  return 0;
}
