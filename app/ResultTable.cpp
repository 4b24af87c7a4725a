/*
 * Serves the search results to a Qt table view. The row store and the marks number rows from 1,
 * and each model row is that number less one, so rowCount_ counts one row more than the view sees.
 * Setters that change a row's contents only widen a dirty range, and FlushChanges later sends one
 * dataChanged for the whole range, so a long search does not signal once per row. A cell's
 * background comes first from its mark, then from the group stripes set by SetGroups, and a
 * removed row shows only a note in its folder cell. Listed rows can be dragged out as files, built
 * by the same FilesMimeData call that the copy command uses.
 */
#include "app/ResultTable.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>
#include <algorithm>

#include "app/DateText.h"
#include "app/DesktopActions.h"
#include "app/Messages.h"
#include "tree/ReadableName.h"

namespace trawlix {

// Turns stored name bytes into display text through ReadableName; the folder and name cells use
// it, and so do the messages that show paths.
QString ReadableText(std::string_view bytes) { return ReadableName(bytes); }

// The store formats dates with the user's format until SetDateFormat chooses another.
TResultTable::TResultTable(QObject* parent) : QAbstractTableModel(parent) {
  store_.SetDateFormat(&UserDateTextFormat());
}

TResultTable::~TResultTable() = default;

void TResultTable::SetDateFormat(const TDateTextFormat* format) {
  // A null format falls back to the user's format, so the store always has one.
  store_.SetDateFormat(format ? format : &UserDateTextFormat());
}

void TResultTable::SetRowCount(int rows) {
  // The lowest count is 1, which is an empty view. Pending changes are flushed before the count
  // changes, so no dataChanged refers to rows that are being removed.
  rows = std::max(rows, 1);
  if (rows == rowCount_) return;
  FlushChanges();
  if (rows < rowCount_) {
    // View rows run from 0 to rowCount_ - 2. Going from 10 to 5 removes view rows 4..8 and leaves
    // 4 rows.
    beginRemoveRows(QModelIndex(), rows - 1, rowCount_ - 2);
    rowCount_ = rows;
    endRemoveRows();
  } else {
    beginInsertRows(QModelIndex(), rowCount_ - 1, rows - 2);
    rowCount_ = rows;
    endInsertRows();
  }
}

void TResultTable::SetColCount(int cols) {
  // The table has either four columns or a fifth checksum column; any other request is clamped to
  // these.
  cols = std::clamp(cols, 4, 5);
  if (cols == colCount_) return;
  if (cols > colCount_) {
    beginInsertColumns(QModelIndex(), colCount_, cols - 1);
    colCount_ = cols;
    endInsertColumns();
  } else {
    beginRemoveColumns(QModelIndex(), cols, colCount_ - 1);
    colCount_ = cols;
    endRemoveColumns();
  }
}

QString TResultTable::HeaderText(int col) const {
  // Captions are kept for all five columns, even while only four are shown.
  return col >= 0 && col < 5 ? header_[col] : QString();
}

void TResultTable::SetHeaderText(int col, const QString& text) {
  if (col < 0 || col >= 5) return;
  header_[col] = text;
  // A caption for the hidden fifth column is stored without any signal, and it appears once
  // SetColCount(5) inserts the column.
  if (col < colCount_) emit headerDataChanged(Qt::Horizontal, col, col);
}

void TResultTable::MarkDirty(int row) {
  // The range is empty whenever first is greater than last, which FlushChanges restores with 0 and
  // -1. The first row marked after that starts a new range, and later rows only widen it.
  if (dirtyFirst_ > dirtyLast_) {
    dirtyFirst_ = dirtyLast_ = row;
  } else {
    dirtyFirst_ = std::min(dirtyFirst_, row);
    dirtyLast_ = std::max(dirtyLast_, row);
  }
}

void TResultTable::SetRow(int row, std::string_view folder, std::string_view name, int32_t time,
                          const TFileIdentity& identity) {
  store_.SetRow(row, folder, name, time, identity);
  MarkDirty(row);
}

void TResultTable::ClearRow(int row, TRowStore::TRemoved removed) {
  store_.ClearRow(row);
  store_.MarkRemoved(row, removed);
  MarkDirty(row);
}

void TResultTable::SetChecksum(int row, int32_t checksum) {
  store_.SetChecksum(row, checksum);
  MarkDirty(row);
}

void TResultTable::SetGroups(const std::vector<uint32_t>& groups) {
  // The stripe flips at each change of group id. For example, groups {7,7,9,9,9,3} give
  // false,false,true,true,true,false.
  std::vector<bool> alternate(groups.size());
  bool odd = false;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i > 0 && groups[i] != groups[i - 1]) odd = !odd;
    alternate[i] = odd;
  }
  // A repaint is needed if either the old or the new list has entries; when both are empty, no
  // signal is sent.
  const size_t changed = std::max(alternate.size(), alternate_.size());
  alternate_ = std::move(alternate);
  if (changed > 0 && rowCount_ > 1)
    emit dataChanged(index(0, 0), index(rowCount_ - 2, colCount_ - 1), {Qt::BackgroundRole});
}

void TResultTable::RowsChanged(int first, int last) {
  if (first > last) return;
  // Marking both ends is enough, because the dirty range is a single span that covers everything
  // between them.
  MarkDirty(first);
  MarkDirty(last);
  FlushChanges();
}

void TResultTable::FlushChanges() {
  if (dirtyFirst_ > dirtyLast_) return;
  // The range is clamped to store rows 1..rowCount_-1. For example, dirty rows 0..12 with
  // rowCount_ 10 become 1..9, and that is view rows 0..8. The range is reset before the empty
  // check, so dirty rows that fall outside the table are dropped.
  const int first = std::max(dirtyFirst_, 1), last = std::min(dirtyLast_, rowCount_ - 1);
  dirtyFirst_ = 0;
  dirtyLast_ = -1;
  if (first > last) return;
  emit dataChanged(index(first - 1, 0), index(last - 1, colCount_ - 1), {Qt::DisplayRole});
}

int TResultTable::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rowCount_ - 1;
}

int TResultTable::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : colCount_;
}

// A marked row stands out from both group backgrounds, in light and dark
// palettes alike (its text is drawn black on it).
const QColor kMarkColour(255, 200, 80);

void TResultTable::ToggleMark(int row) {
  if (row < 1) return;
  // marked_ grows only as far as the highest row ever toggled; rows past its end count as
  // unmarked.
  if (marked_.size() < static_cast<size_t>(row)) marked_.resize(row);
  marked_[row - 1] = !marked_[row - 1];
  emit dataChanged(index(row - 1, 0), index(row - 1, colCount_ - 1),
                   {Qt::BackgroundRole, Qt::FontRole, Qt::ForegroundRole});
}

void TResultTable::ClearMarks() {
  // With nothing marked, no repaint is needed, but the vector is still emptied.
  if (!AnyMarked()) {
    marked_.clear();
    return;
  }
  marked_.clear();
  if (rowCount_ > 1)
    emit dataChanged(index(0, 0), index(rowCount_ - 2, colCount_ - 1),
                     {Qt::BackgroundRole, Qt::FontRole, Qt::ForegroundRole});
}

bool TResultTable::AnyMarked() const {
  return std::find(marked_.begin(), marked_.end(), true) != marked_.end();
}

QVariant TResultTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row() + 1;
  if (role == Qt::BackgroundRole) {
    // A mark wins over the group stripe. Rows past the stripe list get no brush, so the view draws
    // its default.
    if (IsMarked(row)) return QBrush(kMarkColour);
    if (static_cast<size_t>(row) > alternate_.size()) return {};
    const QPalette palette = QGuiApplication::palette();
    return AlternateGroup(row) ? palette.alternateBase() : palette.base();
  }
  // A row whose file the program removed says so in its first cell, drawn
  // apart from the listed files; its cells stay empty for all else.
  const TRowStore::TRemoved removed = store_.Removed(row);
  if (removed != TRowStore::TRemoved::No) {
    if (index.column() != colFolder) return {};
    if (role == Qt::DisplayRole)
      return QString::fromStdString(RemovedRowText(removed == TRowStore::TRemoved::Trashed));
    if (role == Qt::ForegroundRole)
      return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    if (role == Qt::FontRole) {
      QFont italic;
      italic.setItalic(true);
      return italic;
    }
    return {};
  }
  // Marked rows are drawn bold and black on the mark colour, whatever the palette's text colour.
  if (role == Qt::FontRole && IsMarked(row)) {
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  if (role == Qt::ForegroundRole && IsMarked(row)) return QBrush(Qt::black);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case colFolder:
      return ReadableText(store_.Folder(row));
    case colName:
      return ReadableText(store_.Name(row));
    default: {
      // Date, size and checksum are made in one buffer the model keeps, so
      // drawing a cell allocates nothing but its QString.
      cellText_.clear();
      // AppendCellText fills the buffer for the date, size and checksum columns.
      store_.AppendCellText(cellText_, row, index.column());
      return QString::fromUtf8(cellText_.data(), static_cast<qsizetype>(cellText_.size()));
    }
  }
}

QVariant TResultTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return HeaderText(section);
  return {};
}

Qt::ItemFlags TResultTable::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const int row = index.row() + 1;
  const Qt::ItemFlags listed =
      row <= store_.FileCount() && !store_.IsBlank(row) ? Qt::ItemIsDragEnabled : Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | listed;
}

QStringList TResultTable::mimeTypes() const { return FilesMimeTypes(); }

QMimeData* TResultTable::mimeData(const QModelIndexList& indexes) const {
  std::vector<int> rows;
  // With whole rows selected, each row arrives once per column, and the sort and unique steps
  // below reduce the rows to one path each.
  for (const QModelIndex& i : indexes) {
    const int row = i.row() + 1;
    if (i.isValid() && row <= store_.FileCount() && !store_.IsBlank(row)) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // When no listed row remains, there is no drag data.
  if (rows.empty()) return nullptr;
  std::vector<std::string> paths;
  for (int row : rows) paths.push_back(store_.FullPath(row));
  // Ownership of the mime data passes to the caller.
  return FilesMimeData(paths).release();
}

Qt::DropActions TResultTable::supportedDragActions() const {
  return Qt::CopyAction | Qt::LinkAction;
}

}  // namespace trawlix
