// Export (results/Export.h) of rows whose folders and names hold any bytes,
// with date texts of any locale settings: both files written to a
// temporary folder and read back. The list file holds each listed row's
// folder and name bytes exactly as they were stored, with CR LF; the table
// file holds the header line and each row's cells as the grid shows them
// (TRowStore::CellText, which formats dates the slow way), joined by tabs.
//
// Input, read front to back (missing bytes read as 0):
//   flags (bit 0: five fields; bit 1: Latin-1 locale; bit 2: the rows
//     reversed through PermuteRows before the export),
//   the date settings: order (0-5), clock flags (bit 0 leading zero, bit 1
//     twelve hours, bit 2 AM/PM first), then prefix, sep1, sep2, suffix,
//     time separator, AM and PM texts (each a length byte and its bytes),
//   the listed row count, then rows until the input ends: kind (bit 0
//     blank, bit 1 with checksum), folder and name texts, time (4 bytes),
//     size (8 bytes), checksum (4 bytes).
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "DateTextInput.h"
#include "FuzzSupport.h"
#include "platform/Errors.h"
#include "results/Export.h"
#include "results/RowStore.h"

using namespace trawlix;

namespace {

struct TModelRow {
  std::string folder, name;
  int32_t time = 0;
  uint64_t size = 0;
  std::optional<int32_t> checksum;
};

std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fuzz::Fail("the exported file cannot be read", path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string TempPath(const char* what) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/trawlix-fuzz-" + what + "-" +
         std::to_string(getpid());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  fuzz::TReader in(data, size);
  const uint8_t flags = in.Byte();
  if (fuzz::UseLocale((flags & 2) ? "de_DE.ISO-8859-1" : "C.UTF-8") == fuzz::TLocaleSwitch::Missing)
    return 0;

  const TDateTextSettings settings = fuzz::ReadDateTextSettings(in);
  const TDateTextFormat format(settings);

  TRowStore store;
  store.SetDateFormat(&format);
  const int listed = in.Byte();
  std::vector<std::optional<TModelRow>> model;  // model[i] is row i + 1
  while (!in.AtEnd() && model.size() < 200) {
    const uint8_t kind = in.Byte();
    TModelRow r;
    r.folder = in.Text();
    r.name = in.Text();
    r.time = in.Number<int32_t>();
    r.size = in.Number<uint64_t>();
    const auto checksum = in.Number<int32_t>();
    const int row = static_cast<int>(model.size()) + 1;
    store.SetRow(row, r.folder, r.name, r.time, TFileIdentity{1, 2, r.size, 3});
    if (kind & 2) {
      store.SetChecksum(row, checksum);
      r.checksum = checksum;
    }
    if (kind & 1) {
      store.ClearRow(row);
      model.emplace_back();
    } else {
      model.emplace_back(std::move(r));
    }
  }
  store.SetFileCount(listed);
  if (flags & 4 && !model.empty()) {
    std::vector<int> reversed;
    for (int r = static_cast<int>(model.size()); r >= 1; --r) reversed.push_back(r);
    store.PermuteRows(1, reversed);
    std::reverse(model.begin(), model.end());
  }

  // What the two files must hold, made from the model, not from the store.
  const bool five = flags & 1;
  std::string list, table = TableHeaderLine();
  for (int r = 1; r <= listed; ++r) {
    const size_t i = static_cast<size_t>(r - 1);
    const std::optional<TModelRow>& m = i < model.size() ? model[i] : std::nullopt;
    if (m) list += m->folder + m->name;
    list += "\r\n";
    if (m) {
      table += m->folder + '\t' + m->name + '\t' + format.Format(m->time) + '\t' +
               std::to_string(m->size);
      if (five) table += '\t' + (m->checksum ? std::to_string(*m->checksum) : std::string());
    } else {
      table += five ? "\t\t\t\t" : "\t\t\t";
    }
    table += "\r\n";
    // The grid's cells say the same.
    if (m) {
      FUZZ_CHECK(store.FullPath(r) == m->folder + m->name, m->folder + m->name);
      FUZZ_CHECK(store.CellText(r, TRowStore::colDate) == format.Format(m->time), m->name);
    }
  }

  const std::string listPath = TempPath("list"), tablePath = TempPath("table");
  try {
    ExportList(store, listPath);
    ExportTable(store, five ? 5 : 4, tablePath);
  } catch (const EInOutError& e) {
    fuzz::Fail("the export failed", e.what());
  }
  const std::string listBack = ReadBack(listPath), tableBack = ReadBack(tablePath);
  FUZZ_CHECK(listBack == list, listBack);
  if (tableBack != table) {
    size_t at = 0;
    while (at < table.size() && at < tableBack.size() && table[at] == tableBack[at]) ++at;
    fuzz::Fail("the table file differs from the cells",
               tableBack.substr(at > 40 ? at - 40 : 0, 80));
  }
  return 0;
}
