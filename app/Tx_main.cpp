// The window's handlers and the state they share. Each reads the window's
// state, calls into engine/ or results/, and shows what it reports; the
// sentences come from app/Messages.h. The controls themselves are made,
// wired and placed in app/Tx_layout.cpp.
#include "app/Tx_main.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QModelIndex>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <utility>

#include "app/CleanupDialog.h"
#include "app/CriteriaDialog.h"
#include "app/Formatting.h"
#include "app/Messages.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "results/DeleteFile.h"
#include "results/DuplicateView.h"
#include "results/Export.h"
#include "results/OpenFile.h"
#include "tree/FileListBox.h"
#include "tree/FolderTree.h"
#include "tree/WaitCursor.h"

namespace trawlix {

namespace {

constexpr size_t kUnreadFoldersListed = 10;  // in the note's tooltip
// Progress shown at most about 30 times a second.
constexpr std::chrono::milliseconds kProgressEvery{33};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Clears a flag when the scope ends, however it ends.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

QString FilterMask(QComboBox& filter) {
  if (filter.count() == 0) return QStringLiteral("*.*");
  if (filter.currentIndex() < 0) filter.setCurrentIndex(filter.count() - 1);
  return filter.currentData().toString();
}

TfrmTrawlix::TfrmTrawlix(TUserInteraction& ui, QWidget* parent, std::string startFolder)
    : QWidget(parent), ui_(ui), startFolder_(std::move(startFolder)) {
  CreateControls();
  RunGuarded(ui_, [this] { FormCreate(this); });
}

TfrmTrawlix::~TfrmTrawlix() {
  // The finder goes with the window unless FormClose freed it already. A
  // window destroyed while its walk runs (only possible from inside that
  // walk) leaves the finder to the finder's own rule for a busy destruction.
  finder_.reset();
}

void TfrmTrawlix::FormCreate(QObject*) {
  // The stored settings come first. A size the store did not hold, or one
  // that would hide controls, gives the design size.
  options_ = std::make_unique<TVDOptions>(ui_);
  move(options_->WinMainLeft, options_->WinMainTop);  // replaced by the centring at the first show
  const QScreen* s = screen();
  const QSize available = s ? s->availableGeometry().size() : QSize();
  resize(StartWindowSize(options_->SizeStored(), options_->WinMainWidth, options_->WinMainHeight,
                         available, minimumSize()));
  if (options_->TreeWidth > 0) SetLeftWidth(options_->TreeWidth);
  // The tree shows where a search starts: the folder given on the command
  // line, else the stored folder, when it exists and the file list can
  // enter it (the tree then has the focus), else the folder the file list
  // starts in (the focus goes to the first control).
  startedInFolder_ = !startFolder_.empty() && MoveToFolder(startFolder_, TSelectMode::Move);
  const std::string& last = options_->LastDir;
  const bool stored = startedInFolder_ || (!last.empty() && DirectoryExists(last) &&
                                           MoveToFolder(last, TSelectMode::Move));
  if (!stored) {
    MoveToFolder(FileListBox1->Directory(), TSelectMode::MoveQuietly);
    for (QWidget* w : TabOrder())
      if (w->isEnabled() && !w->isHidden() && (w->focusPolicy() & Qt::TabFocus)) {
        w->setFocus(Qt::OtherFocusReason);
        break;
      }
  }

  SetColumnCaptions();
  finder_ = std::make_unique<TFindFile>();
  finder_->SetThreaded(false);
  finder_->Criteria().Files().SetSubfolders(true);
  UpdateCriteriaButton();
}

void TfrmTrawlix::closeEvent(QCloseEvent* event) {
  if (TableBusy()) {
    // A walk or a scan is still on the call stack below us: ask it to stop
    // and close once its handler has unwound.
    stopRequested_ = true;
    closePending_ = true;
    event->ignore();
    return;
  }
  RunGuarded(ui_, [this] { FormClose(this); });
  event->accept();
}

void TfrmTrawlix::FormClose(QObject*) {
  // Never reached while a walk runs (closeEvent defers the close). The size
  // stored is the one FormCreate gives back to resize(), so it survives any
  // number of starts unchanged.
  if (options_) {
    options_->WinMainTop = y();
    options_->WinMainLeft = x();
    options_->WinMainHeight = height();
    options_->WinMainWidth = width();
    options_->LastDir = VirtualExplorerTreeview1->SelectedPath();
    options_->TreeWidth = leftWidth_ == kDesignLeftWidth ? 0 : leftWidth_;
    options_->SaveSettings();
  }
  finder_.reset();
}

bool TfrmTrawlix::MoveToFolder(const std::string& folder, TSelectMode mode) {
  if (!VirtualExplorerTreeview1->SelectPath(folder, mode)) return false;
  std::string wanted = ExpandFileName(folder);
  while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
  return FileListBox1->Directory() == wanted;
}

void TfrmTrawlix::FollowTree() {
  RunGuarded(ui_,
             [this] { VirtualExplorerTreeview1Change(VirtualExplorerTreeview1, QModelIndex()); });
  // Where the file list did not follow (its error shown by now, or the
  // folder gone), the tree goes back to the folder the list shows, so the
  // tree never names another folder than the search would walk.
  if (returningTree_) return;
  const std::string& listed = FileListBox1->Directory();
  if (VirtualExplorerTreeview1->SelectedPath() == listed) return;
  TFlagScope back(returningTree_);
  if (!VirtualExplorerTreeview1->SelectPath(listed, TSelectMode::Return))
    VirtualExplorerTreeview1->selectionModel()->clear();  // the list has no folder
}

void TfrmTrawlix::VirtualExplorerTreeview1Change(QObject*, const QModelIndex&) {
  const std::string path = VirtualExplorerTreeview1->SelectedPath();
  // No folder (nothing selected, or it vanished meanwhile): the file list
  // and with it the search location stay where they are.
  if (path.empty() || !DirectoryExists(path)) return;
  FileListBox1->SetDirectory(path);
}

void TfrmTrawlix::FilterComboBox1Choose(int index) {
  if (index >= 0 && index < FilterComboBox1->count())
    FileListBox1->SetMask(
        QFile::encodeName(FilterComboBox1->itemData(index).toString()).toStdString());
  FilterComboBox1Change(FilterComboBox1);
}

void TfrmTrawlix::FilterComboBox1Change(QObject*) {
  edtFileMask->setText(FilterMask(*FilterComboBox1));
}

void TfrmTrawlix::btnCriteriaClick(QObject*) {
  if (TableBusy() || !options_) return;
  TCriteriaDialog dialog(options_->Criteria, this);
  if (dialog.exec() != QDialog::Accepted) return;
  options_->Criteria = dialog.Fields();
  UpdateCriteriaButton();
}

void TfrmTrawlix::UpdateCriteriaButton() {
  const TCriteriaFields none;
  const TCriteriaFields& f = options_ ? options_->Criteria : none;
  btnCriteria->setText(CriteriaButtonCaption(f));
  btnCriteria->setToolTip(CriteriaToolTip(f));
}

// The table's file commands: export, opening and deleting.

std::string SaveDialogFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

int TfrmTrawlix::SelectedRow() const {
  // Only a highlighted row counts: the focus frame alone (a cell that is
  // current but not selected) names no row the user chose.
  int top = -1;
  if (const QItemSelectionModel* sel = StringGrid1->selectionModel()) {
    for (const QItemSelectionRange& range : sel->selection())
      if (range.isValid() && (top < 0 || range.top() < top)) top = range.top();
  }
  return top < 0 ? 0 : top + 1;
}

void TfrmTrawlix::ClearHighlight() {
  results_->ClearMarks();
  if (QItemSelectionModel* sel = StringGrid1->selectionModel()) {
    sel->clearSelection();
    sel->clearCurrentIndex();
  }
  sortColumn_ = -1;
  ShowSortIndicator();
}

void TfrmTrawlix::SaveCommand(bool tableFile) {
  if (FileCount() == 0) {
    ui_.ShowMessage(TMsgKind::Warning, Q(NothingToSaveText()));
    return;
  }
  // The dialog opens where the last save of this run went, as long as the
  // file list shows the folder it showed then; else in the file list's
  // folder.
  const std::string listed = SaveDialogFolder(FileListBox1->Directory());
  TSaveDialogRequest request;
  request.initialFolder =
      !lastSaveFolder_.empty() && listed == lastSaveListFolder_ ? lastSaveFolder_ : listed;
  request.filter = QStringLiteral("Textdatei (*.TXT)");
  request.fileName = tableFile ? QStringLiteral("ScanResult.txt") : QStringLiteral("ScanList.txt");
  const std::optional<std::string> path = ui_.SaveDialog1(request);
  if (!path) return;
  // A failure of the system names the file and the real reason; any other
  // throws on to the guard of the handler.
  try {
    if (tableFile)
      ExportTable(results_->Store(), results_->ColCount(), *path);
    else
      ExportList(results_->Store(), *path);
  } catch (const EInOutError& e) {
    if (e.SystemError() == 0) throw;
    ui_.ShowErrorBox(Q(SaveFailedText(ReadableText(*path).toStdString(), e.SystemError())));
    return;
  }
  const size_t slash = path->rfind('/');
  if (slash != std::string::npos) {
    lastSaveFolder_ = SaveDialogFolder(path->substr(0, slash + 1));
    lastSaveListFolder_ = listed;
  }
}

void TfrmTrawlix::btnSaveTabClick(QObject*) { SaveCommand(true); }
void TfrmTrawlix::btnSaveListClick(QObject*) { SaveCommand(false); }

std::optional<std::string> TfrmTrawlix::RowFileToOpen() {
  const int row = SelectedRow();
  const TRowStore& store = results_->Store();
  // Rows beyond FileCount are hidden leftovers of an earlier fill: blank.
  const bool listed = row >= 1 && row <= FileCount();
  std::string path = listed ? store.FullPath(row) : std::string();
  if (PathTooLongToOpen(path)) {
    ui_.ShowMessage(TMsgKind::Error,
                    Q(PathTooLongText(ReadableText(store.Name(row)).toStdString(),
                                      FormatGrouped(static_cast<int64_t>(path.size())))));
    return std::nullopt;
  }
  if (!ListedFileExists(path)) {
    ui_.ShowMessage(TMsgKind::Error, Q(ProgramNotFoundText(ReadableText(path).toStdString())));
    return std::nullopt;
  }
  return path;
}

void TfrmTrawlix::StringGrid1DblClick(QObject*) {
  const int row = SelectedRow();
  const std::optional<std::string> path = RowFileToOpen();
  if (!path) return;
  int code;
  {
    TWaitCursor wait;
    code = ui_.OpenFile(*path);
  }
  if (code > 32) return;
  // The folder of the row that was asked for.
  ui_.ShowMessage(TMsgKind::Error,
                  Q(OpenErrorText(code, ReadableText(*path).toStdString(),
                                  ReadableText(results_->Store().Folder(row)).toStdString())));
}

void TfrmTrawlix::mnuLoeschenClick(QObject*) { RemoveCommand(TRemoval::Delete); }
void TfrmTrawlix::mnuPapierkorbClick(QObject*) {
  // The trash belongs to the duplicate view's menu.
  if (duplicateView_) RemoveCommand(TRemoval::Trash);
}

void TfrmTrawlix::RemoveCommand(TRemoval how) {
  if (TableBusy()) return;
  const int row = SelectedRow();
  if (row < 1 || row > FileCount()) return;
  const TRowStore& store = results_->Store();
  std::string reason;
  const TDeleteOutcome outcome =
      RemoveRowFile(store, row, duplicateView_ ? &lastScan_ : nullptr, how, &reason);
  if (outcome != TDeleteOutcome::Deleted) {
    const std::string text =
        RemovalRefusedText(outcome, ReadableText(store.FullPath(row)).toStdString(), how,
                           ReadableText(reason).toStdString());
    if (!text.empty()) ui_.ShowMessage(TMsgKind::Error, Q(text));
    return;
  }
  const TRowStore::TRemoved removed =
      how == TRemoval::Trash ? TRowStore::TRemoved::Trashed : TRowStore::TRemoved::Deleted;
  for (int r : RowsBlankedByRemoval(store, lastScan_.Groups, row, how))
    results_->ClearRow(r, removed);
  results_->FlushChanges();
}

void TfrmTrawlix::mnuAufraeumenClick(QObject*) {
  if (TableBusy() || !duplicateView_) return;
  RunGuarded(ui_, [this] { CleanUpDuplicates(false); });
  if (closePending_) {
    closePending_ = false;
    close();
  }
}

void TfrmTrawlix::mnuMarkierteClick(QObject*) {
  if (TableBusy() || !duplicateView_) return;
  if (!results_->AnyMarked()) {
    ui_.ShowMessage(TMsgKind::Information, Q(NothingMarkedText()));
    return;
  }
  RunGuarded(ui_, [this] { CleanUpDuplicates(true); });
  if (closePending_) {
    closePending_ = false;
    close();
  }
}

void TfrmTrawlix::CleanUpDuplicates(bool markedOnly) {
  // Nothing any choice could act on: no group with two copies outside a trash.
  if (PlanKeepFirst(results_->Store(), lastScan_.Groups).items.empty()) {
    ui_.ShowMessage(TMsgKind::Information, Q(NoCopiesToMoveText()));
    return;
  }
  const TCleanupChoices stored = options_ ? options_->Cleanup : TCleanupChoices{};
  const std::vector<bool> marks = results_->Marks();
  const std::vector<bool>* marked = markedOnly ? &marks : nullptr;
  TCleanupDialog dialog(
      stored, results_->Store(), lastScan_.Groups,
      [](std::string_view bytes) { return ReadableText(bytes); }, this, marked);
  if (dialog.exec() != QDialog::Accepted) return;
  if (options_) options_->Cleanup = dialog.Choices();
  // Planned afresh: the files may have changed while the dialog was open.
  const TCleanupPlan plan =
      PlanCleanup(results_->Store(), lastScan_.Groups, dialog.Choices(), marked);
  // What the rows of the planned files hold, to bring them back with an undo.
  struct TSavedRow {
    int row;
    std::string folder, name;
    int32_t time;
    TFileIdentity id;
    std::optional<int32_t> checksum;
  };
  std::map<int, std::vector<TSavedRow>> saved;
  if (plan.Choices.Action == TCleanupAction::Papierkorb) {
    const TRowStore& store = results_->Store();
    for (const TCleanupGroup& g : plan.Groups)
      for (const TCleanupEntry& e : g.Entries) {
        if (e.Fate != TCleanupFate::Act) continue;
        std::vector<int> rows = e.SameEntry;
        rows.push_back(e.Row);
        for (int r : rows) {
          TSavedRow s{r,
                      std::string(store.Folder(r)),
                      std::string(store.Name(r)),
                      store.Time(r),
                      {},
                      std::nullopt};
          store.Identity(r, s.id);
          if (store.HasChecksum(r)) s.checksum = store.Checksum(r);
          saved[e.Row].push_back(std::move(s));
        }
      }
  }
  stopRequested_ = false;
  TCleanupResult done;
  {
    TWaitCursor wait;
    TFlagScope running(cleaning_);
    struct Repaint {  // the rows changed so far show also after a failure
      TResultTable* t;
      ~Repaint() { t->RowsChanged(1, t->Store().FileCount()); }
    } repaint{results_};
    TKeepFirstEvents events;
    events.IdleEvery = CleanupIdleEvery;
    events.OnIdle = [this] {
      results_->RowsChanged(1, FileCount());
      QCoreApplication::processEvents();
      return stopRequested_;
    };
    done = CarryOutCleanup(results_->Store(), lastScan_, plan, events);
    // The rows of the files removed are drawn as removed.
    const TCleanupAction action = plan.Choices.Action;
    if (action == TCleanupAction::Papierkorb || action == TCleanupAction::Loeschen) {
      const auto how = action == TCleanupAction::Papierkorb ? TRowStore::TRemoved::Trashed
                                                            : TRowStore::TRemoved::Deleted;
      std::map<int, const TCleanupEntry*> entries;
      for (const TCleanupGroup& g : plan.Groups)
        for (const TCleanupEntry& e : g.Entries) entries[e.Row] = &e;
      for (const TCleanupDone& d : done.Outcomes) {
        if (d.Outcome != TCleanupOutcome::Done) continue;
        results_->Store().MarkRemoved(d.Row, how);
        for (int r : entries[d.Row]->SameEntry) results_->Store().MarkRemoved(r, how);
      }
    }
  }
  if (closePending_) return;  // the window closes: nobody is left to read a message
  const QString summary = Q(CleanupSummaryText(
      done, plan,
      [this](int row) { return ReadableText(results_->Store().FullPath(row)).toStdString(); },
      [](std::string_view bytes) { return ReadableText(bytes).toStdString(); }));
  if (plan.Choices.Action != TCleanupAction::Papierkorb || done.Done == 0) {
    ui_.ShowMessage(TMsgKind::Information, summary);
    return;
  }
  // A batch moved to the trash can go back at once.
  if (!ui_.Question(summary, Q(kUndoButtonText), QStringLiteral("OK"))) return;
  uint64_t restored = 0;
  std::vector<std::pair<std::string, TRestoreOutcome>> refused;
  for (const TCleanupDone& d : done.Outcomes) {
    if (d.Outcome != TCleanupOutcome::Done || !d.Trashed) continue;
    const TRestoreOutcome back = RestoreFromTrash(d.From, *d.Trashed);
    if (back != TRestoreOutcome::Restored) {
      refused.emplace_back(ReadableText(d.From).toStdString(), back);
      continue;
    }
    ++restored;
    for (const TSavedRow& r : saved[d.Row]) {
      TRowStore& store = results_->Store();
      store.SetRow(r.row, r.folder, r.name, r.time, r.id);
      store.MarkRemoved(r.row, TRowStore::TRemoved::No);
      if (r.checksum) store.SetChecksum(r.row, *r.checksum);
    }
  }
  results_->RowsChanged(1, FileCount());
  ui_.ShowMessage(TMsgKind::Information, Q(UndoSummaryText(restored, refused)));
}

void TfrmTrawlix::StringGrid1KeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) {
  if (Key == Qt::Key_Delete) {
    mnuLoeschenClick(Sender);
  } else if (DesktopKeyDown(Key, Shift)) {
    Key = 0;
  } else if (Key == Qt::Key_Space && duplicateView_ && !TableBusy()) {
    const int row = SelectedRow();
    if (row >= 1 && row <= FileCount() && !results_->Store().IsBlank(row))
      results_->ToggleMark(row);
  }
}

int32_t TfrmTrawlix::FileCount() const { return results_->Store().FileCount(); }

void TfrmTrawlix::btnCloseClick(QObject*) { close(); }

void TfrmTrawlix::SortCommand(TSortOrder order) {
  if (TableBusy()) return;
  if (FileCount() <= 1) {
    ui_.ShowMessage(TMsgKind::Warning, Q(NothingToSortText()));
    return;
  }
  TWaitCursor wait;
  SortRows(results_->Store(), order);
  ClearHighlight();
  sortColumn_ = SortColumnOf(order);
  sortDescending_ = false;
  ShowSortIndicator();
  results_->RowsChanged(1, FileCount());
}

void TfrmTrawlix::mnuDirSortClick(QObject*) { SortCommand(TSortOrder::Folder); }
void TfrmTrawlix::mnuNameSortClick(QObject*) { SortCommand(TSortOrder::Name); }
void TfrmTrawlix::mnuExtensionSortClick(QObject*) { SortCommand(TSortOrder::Extension); }
void TfrmTrawlix::mnuDateSortClick(QObject*) { SortCommand(TSortOrder::Date); }
void TfrmTrawlix::mnuSizeSortClick(QObject*) { SortCommand(TSortOrder::Size); }

void TfrmTrawlix::btnStopClick(QObject*) { stopRequested_ = true; }

void TfrmTrawlix::UpdateFileCountLabel() {
  fileLabelStale_ = false;
  lblFileCount->setText(Q(FileCountLabelText(FileCount(), totalBytes_)));
}

void TfrmTrawlix::btnSearchClick(QObject*) {
  // A press during a running search or scan (possible while they let input
  // through) must not reset the counters of the command in progress.
  if (TableBusy() || !finder_) return;
  // A mask longer than the field takes is refused whole, before anything
  // of the last result goes.
  if (edtFileMask->text().size() > kMaxListLength) {
    ui_.ShowMessage(TMsgKind::Error, Q(MaskTooLongText(kMaxListLength)));
    return;
  }
  bool showMessages = false;
  RunGuarded(ui_, [this, &showMessages] {
    folderCount_ = 0;
    results_->Store().SetFileCount(0);
    totalBytes_ = 0;
    largestSize_ = 0;
    stopRequested_ = false;
    shownFolderCount_ = -1;
    fileLabelStale_ = true;
    pacer_.Start();
    unreadFolders_.clear();
    ShowUnreadableNote(0);
    duplicateView_ = false;
    lastScan_ = TDuplicateScanResult();
    results_->SetGroups({});
    ClearHighlight();
    {
      TWaitCursor wait;
      TFlagScope running(searching_);
      finder_->OnFileMatch = [this](TFindFile* s, const std::string& folder,
                                    const TSearchRec& rec) { FinderFileMatch(s, folder, rec); };
      finder_->OnFolderChange = [this](TFindFile* s, const std::string& folder,
                                       TFolderIgnore& ignore) {
        FinderFolderChange(s, folder, ignore);
      };
      finder_->OnFolderError = [this](TFindFile* s, const std::string& folder, int code) {
        FinderFolderError(s, folder, code);
      };
      // Between folder events too, wherever the time goes (a huge folder, a
      // huge file), the window lets input through.
      finder_->OnProgress = [this](TFindFile* s) { FinderProgress(s); };
      // Exactly the file list's folder, whatever bytes its name holds (";",
      // blanks at either end, "<"); an empty one (no current folder) names
      // no folder. A name picked in the list and still shown in the field
      // is searched as exactly that name; typed text is mask text.
      // Reached through a symbolic link, it is searched where it is: the
      // rows name their files by paths without links, which the duplicate
      // scan and the deletion (following no link on the way) can reach.
      TFileCriteria& files = finder_->Criteria().Files();
      files.SetLocation(std::string());
      const std::string& listed = FileListBox1->Directory();
      files.ExactFolders() = {listed.empty() ? listed : RealFolderPath(listed)};
      if (FileListBox1->FileEditIsPickedName()) {
        files.SetFileName(std::string());
        files.ExactNames() = {FileListBox1->FileEditBytes()};
      } else {
        files.SetFileName(FileListBox1->FileEditBytes());
        files.ExactNames().clear();
      }
      ApplyCriteria(options_->Criteria, finder_->Criteria());
      // A content search shows the files it has read while it runs.
      readingContent_ = finder_->Criteria().Content().PhraseLength() > 0;
      shownFilesRead_ = 0;
      results_->Store().BeginFill();
      struct Flush {  // the counters and rows as they are also after a failure
        TfrmTrawlix* w;
        ~Flush() {
          w->readingContent_ = false;
          w->ShowSearchProgress();
        }
      } flush{this};
      finder_->Execute();
      readingContent_ = false;
      results_->SetColCount(4);
      results_->SetRowCount(FileCount() + 1);
      FitColumns();
      gridMenu_ = PopupMenu1;
      UpdateFileCountLabel();
      lblDirCount->setText(Q(DirCountLabelText(folderCount_)));
      // Holes in a result the user cut short are no news.
      ShowUnreadableNote(stopRequested_ ? 0 : finder_->UnreadableFolders());
      btnFindIdentical->setEnabled(true);
    }
    showMessages = true;
  });
  if (closePending_) {
    closePending_ = false;
    close();
    return;
  }
  if (!showMessages) return;
  RunGuarded(ui_, [this] {
    if (FileCount() == 0)
      ui_.ShowMessage(TMsgKind::Information, Q(NothingFoundText()));
    else if (stopRequested_)
      ui_.ShowMessage(TMsgKind::Error, Q(SearchStoppedText(FileCount())));
  });
}

int32_t TfrmTrawlix::FileChecksum(const std::string& path) { return trawlix::FileChecksum(path); }

void TfrmTrawlix::btnFindIdenticalClick(QObject*) {
  if (TableBusy()) return;
  RunGuarded(ui_, [this] { ScanForDuplicates(); });
  if (closePending_) {
    closePending_ = false;
    close();
  }
}

void TfrmTrawlix::ScanForDuplicates() {
  if (FileCount() <= 1) {
    ui_.ShowMessage(TMsgKind::Warning, Q(NothingToFilterText()));
    return;
  }
  stopRequested_ = false;
  mnuSizeSortClick(this);
  // These stay even when the scan fails.
  results_->SetColCount(5);
  results_->SetHeaderText(TResultTable::colCrc, QStringLiteral("CRC"));
  gridMenu_ = PopupMenu2;

  TWaitCursor wait;
  TDuplicateScanResult found;
  {
    TFlagScope running(scanning_);
    struct Repaint {  // the checksums and the progress so far show also after a failure
      TfrmTrawlix* w;
      ~Repaint() {
        w->ShowScanProgress();
        w->results_->RowsChanged(1, w->results_->RowCount() - 1);
      }
    } repaint{this};
    scanRow_ = shownScanRow_ = 0;
    scanTotal_ = FileCount();
    pacer_.Start();
    // How far the scan is shows in the window title, paced like the
    // counters, and goes when the scan ends.
    struct Title {
      TfrmTrawlix* w;
      QString plain;
      int shown = -1;
      std::chrono::steady_clock::time_point last{};
      void Show(const TDuplicateProgress& p) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last < kProgressEvery || p.Total == 0) return;
        last = now;
        const uint64_t done = std::min(p.Done, p.Total);
        const int percent = static_cast<int>(p.Total > UINT64_MAX / 100 ? done / (p.Total / 100)
                                                                        : done * 100 / p.Total);
        if (percent == shown) return;
        shown = percent;
        w->setWindowTitle(QStringLiteral("%1 % – %2").arg(percent).arg(plain));
      }
      ~Title() { w->setWindowTitle(plain); }
    } title{this, windowTitle()};
    TDuplicateProgress progress;
    TDuplicateScanEvents events;
    events.Progress = &progress;
    events.IdleEvery = kProgressEvery;
    events.Readers = ScanReaders;
    events.OnPair = [this, &title, &progress](int row) {
      scanRow_ = row;
      if (pacer_.Due()) ShowScanProgress();
      title.Show(progress);
      QCoreApplication::processEvents();
      return stopRequested_;
    };
    events.OnIdle = [this, &title, &progress] {
      title.Show(progress);
      QCoreApplication::processEvents();
      return stopRequested_;
    };
    found = FindDuplicates(results_->Store(), events);
    lastScan_ = found;
    duplicateView_ = true;
    results_->SetGroups(found.Groups);
    ClearHighlight();
    results_->SetRowCount(found.Lines + 1);
  }
  FitColumns();
  btnFindIdentical->setEnabled(false);
  if (closePending_) return;  // the window closes: nobody is left to read a message
  // Files that could not be compared are told in the counter, not in a box.
  if (found.Lines > 0 || found.PassedOver > 0)
    lblFileCount->setText(
        Q(DuplicateCountLabelText(found.Lines, found.PassedOver, stopRequested_)));
  if (found.Lines == 0) ui_.ShowMessage(TMsgKind::Information, Q(NoDuplicatesFoundText()));
}

void TfrmTrawlix::ShowSearchProgress() {
  // Only what changed since it was last shown: an unchanged text costs no
  // repaint.
  if (folderCount_ != shownFolderCount_) {
    shownFolderCount_ = folderCount_;
    lblDirCount->setText(Q(DirCountLabelText(folderCount_)));
  }
  if (readingContent_ && finder_) {
    // The files read so far, with the ones found; the count of bytes comes
    // back with the final text.
    const uint32_t read = finder_->ContentFilesRead();
    if (read != shownFilesRead_ || fileLabelStale_) {
      shownFilesRead_ = read;
      lblFileCount->setText(Q(ContentProgressLabelText(read, FileCount())));
      fileLabelStale_ = true;  // until the final text is shown
    }
  } else if (fileLabelStale_) {
    UpdateFileCountLabel();
  }
  FitSizeColumn(largestSize_);
  results_->FlushChanges();
}

void TfrmTrawlix::ShowScanProgress() {
  if (scanRow_ == shownScanRow_) return;
  shownScanRow_ = scanRow_;
  lblFileCount->setText(Q(ScanProgressText(scanRow_, scanTotal_)));
}

void TfrmTrawlix::FinderFolderChange(TFindFile* Sender, const std::string&, TFolderIgnore&) {
  // Folders the criteria leave out never get here: the finder does not
  // enter them.
  ++folderCount_;
  // Input is let through at every folder; the counters and rows are drawn
  // at the pacer's rate only.
  if (pacer_.Due()) ShowSearchProgress();
  QCoreApplication::processEvents();
  if (stopRequested_ && Sender) Sender->Abort();
}

void TfrmTrawlix::FinderProgress(TFindFile* Sender) {
  if (pacer_.Due()) ShowSearchProgress();
  QCoreApplication::processEvents();
  if (stopRequested_ && Sender) Sender->Abort();
}

void TfrmTrawlix::FinderFolderError(TFindFile*, const std::string& Folder, int ErrorCode) {
  if (unreadFolders_.size() < kUnreadFoldersListed) unreadFolders_.emplace_back(Folder, ErrorCode);
}

void TfrmTrawlix::ShowUnreadableNote(uint32_t folders) {
  const bool wasShown = !lblUnreadFolders->isHidden();
  if (folders == 0) {
    lblUnreadFolders->hide();
    lblUnreadFolders->clear();
    lblUnreadFolders->setToolTip(QString());
  } else {
    lblUnreadFolders->setText(Q(UnreadableNoteText(folders)));
    std::vector<std::pair<std::string, int>> listed;
    for (const auto& [folder, code] : unreadFolders_) {
      // A path of thousands of bytes is shown by its ends.
      QString shown = ReadableText(folder);
      if (shown.size() > 120) {
        qsizetype head = 40, tail = shown.size() - 77;
        if (shown[head - 1].isHighSurrogate()) --head;
        if (shown[tail].isLowSurrogate()) ++tail;
        shown = shown.left(head) + QChar(0x2026) + shown.mid(tail);
      }
      listed.emplace_back(shown.toStdString(), code);
    }
    lblUnreadFolders->setToolTip(Q(UnreadFoldersTipText(listed, folders)));
    lblUnreadFolders->show();
  }
  if (wasShown != !lblUnreadFolders->isHidden()) LayoutControls();
}

void TfrmTrawlix::FinderFileMatch(TFindFile*, const std::string& Folder,
                                  const TSearchRec& FileInfo) {
  // The date text is made from the stored time when the cell is drawn or
  // read; an invalid time then gives the fallback text.
  const int32_t row = FileCount() + 1;
  const TFindData& fd = FileInfo.FindData;
  results_->SetRow(row, Folder, FileInfo.Name, FileInfo.Time,
                   TFileIdentity{fd.Device, fd.Inode, FileInfo.Size, fd.ftLastWriteTime});
  results_->Store().SetFileCount(row);
  // Sparse files can claim sizes near the limit: the sum stops there
  // instead of wrapping to a negative count.
  const uint64_t room = static_cast<uint64_t>(INT64_MAX - totalBytes_);
  totalBytes_ =
      FileInfo.Size >= room ? INT64_MAX : totalBytes_ + static_cast<int64_t>(FileInfo.Size);
  largestSize_ = std::max(largestSize_, FileInfo.Size);
  fileLabelStale_ = true;
  // A folder of very many files would keep the counters still until its
  // end: they are painted from here too. Only the window's pending repaint
  // is delivered; input waits for the next folder.
  if (pacer_.Due()) {
    ShowSearchProgress();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  }
}

}  // namespace trawlix
