// The result table and the desktop: opening and showing the highlighted
// file by key and menu, copying and dragging the selected files out,
// dropping a folder in, "Öffnen mit…", and the header's sort.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <numeric>

#include "app/DesktopActions.h"
#include "app/DesktopApps.h"
#include "app/Formatting.h"
#include "app/Messages.h"
#include "app/Tx_main.h"
#include "app/UriList.h"
#include "platform/Paths.h"
#include "results/OpenFile.h"
#include "tree/FileListBox.h"
#include "tree/WaitCursor.h"

namespace trawlix {

namespace {

// Shortens the conversion of std::string texts for messages.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Hands the events of one object to a function; true from the function
// keeps the event from its receiver.
class TDesktopHook : public QObject {
 public:
  // The hook is a child of the object it watches, so it is destroyed together with that object.
  TDesktopHook(QObject* watched, std::function<bool(QEvent*)> fn)
      : QObject(watched), fn_(std::move(fn)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override { return fn_(event); }

 private:
  std::function<bool(QEvent*)> fn_;
};

}  // namespace

// Holds the file and the applications found when the Open-with menu was filled. The menu's entries
// start from this data, so a selection change while the menu is open does not change which file
// opens.
struct TfrmTrawlix::TOpenWith {
  std::string path;
  std::vector<TDesktopApp> apps;
};

// Sorting by extension has no column of its own, so it gives -1.
int SortColumnOf(TSortOrder order) {
  switch (order) {
    case TSortOrder::Folder:
      return TResultTable::colFolder;
    case TSortOrder::Name:
      return TResultTable::colName;
    case TSortOrder::Date:
      return TResultTable::colDate;
    case TSortOrder::Size:
      return TResultTable::colSize;
    case TSortOrder::Extension:
      break;
  }
  return -1;
}

// Only columns that have a sort order give one; the checksum column and -1 give nullopt.
std::optional<TSortOrder> SortOrderOfColumn(int column) {
  for (TSortOrder o : {TSortOrder::Folder, TSortOrder::Name, TSortOrder::Date, TSortOrder::Size})
    if (SortColumnOf(o) == column) return o;
  return std::nullopt;
}

void TfrmTrawlix::CreateDesktopCommands() {
  // The file manager gets kFileManagerTimeoutMs to answer, and done then reports whether it showed
  // the file.
  AskFileManager = [this](const std::string& uri, std::function<void(bool)> done) {
    AskFileManagerToShow(uri, kFileManagerTimeoutMs, this, std::move(done));
  };

  mnuOeffnen = new QAction(QStringLiteral("Öffnen"), this);
  mnuOeffnen->setObjectName(QStringLiteral("mnuOeffnen"));
  mnuImOrdner = new QAction(QStringLiteral("Im Ordner anzeigen"), this);
  mnuImOrdner->setObjectName(QStringLiteral("mnuImOrdner"));
  mnuPfadKopieren = new QAction(QStringLiteral("Pfad kopieren"), this);
  mnuPfadKopieren->setObjectName(QStringLiteral("mnuPfadKopieren"));
  mnuOeffnenMit = new QMenu(QStringLiteral("Öffnen mit…"), this);
  mnuOeffnenMit->setObjectName(QStringLiteral("mnuOeffnenMit"));
  // The same action objects go into both popup menus, so each command is connected only once.
  for (QMenu* menu : {PopupMenu1, PopupMenu2}) {
    menu->addSeparator();
    menu->addAction(mnuOeffnen);
    menu->addAction(mnuImOrdner);
    menu->addAction(mnuPfadKopieren);
    menu->addMenu(mnuOeffnenMit);
  }
  connect(mnuOeffnen, &QAction::triggered, this,
          [this] { RunGuarded(ui_, [this] { StringGrid1DblClick(mnuOeffnen); }); });
  connect(mnuImOrdner, &QAction::triggered, this,
          [this] { RunGuarded(ui_, [this] { StringGrid1ShowInFolder(mnuImOrdner); }); });
  connect(mnuPfadKopieren, &QAction::triggered, this,
          [this] { RunGuarded(ui_, [this] { CopyPathsCommand(mnuPfadKopieren); }); });
  // The Open-with menu is built again each time it opens, from the row highlighted at that moment.
  connect(mnuOeffnenMit, &QMenu::aboutToShow, this,
          [this] { RunGuarded(ui_, [this] { FillOpenWithMenu(); }); });

  // Rows leave the table by dragging as they leave it by Ctrl+C; nothing
  // is dropped on the table itself (the window takes folders).
  StringGrid1->setDragEnabled(true);
  // Rows are dragged only out of the table, and drops go to the window instead, which the hook
  // below handles.
  StringGrid1->setDragDropMode(QAbstractItemView::DragOnly);
  StringGrid1->setDefaultDropAction(Qt::CopyAction);
  setAcceptDrops(true);
  new TDesktopHook(this, [this](QEvent* e) {
    const QEvent::Type t = e->type();
    if (t != QEvent::DragEnter && t != QEvent::DragMove && t != QEvent::Drop) return false;
    // DragEnter, DragMove and Drop events all derive from QDropEvent, so this cast holds for the
    // three types that pass the check above.
    auto* de = static_cast<QDropEvent*>(e);
    // Rows of this window dropped back on it are no folder to go to.
    auto* source = qobject_cast<QWidget*>(de->source());
    // The hook swallows the drags it refuses, so neither the window nor any other handler acts on
    // them.
    if (TableBusy() || !de->mimeData()->hasFormat(QStringLiteral("text/uri-list")) ||
        (source && source->window() == this)) {
      e->ignore();
      return true;
    }
    if (t == QEvent::DragEnter || t == QEvent::DragMove) {
      // Link is asked for first, because the folder is only visited and not copied; copy is used
      // where the source does not offer link.
      de->setDropAction(Qt::LinkAction);
      if (!(de->possibleActions() & Qt::LinkAction)) de->setDropAction(Qt::CopyAction);
      de->accept();
      return true;
    }
    // The URI list is read now, because the mime data is only available while the drop event
    // lasts.
    const QByteArray list = de->mimeData()->data(QStringLiteral("text/uri-list"));
    de->setDropAction(Qt::LinkAction);
    if (!(de->possibleActions() & Qt::LinkAction)) de->setDropAction(Qt::CopyAction);
    de->accept();
    // The source waits for the drop to end: messages and the move come
    // after it.
    QTimer::singleShot(0, this, [this, bytes = list.toStdString()] {
      // DropUriList checks again whether the table is busy, since a search may have started before
      // this queued call runs.
      RunGuarded(ui_, [&] { DropUriList(bytes); });
    });
    return true;
  });

  // A header click sorts once no double-click follows it: a double-click
  // on the header opens the highlighted file, as it always did.
  StringGrid1->horizontalHeader()->setSectionsClickable(true);
  headerClickTimer_ = new QTimer(this);
  headerClickTimer_->setSingleShot(true);
  // The pending column is cleared before the sort runs, so a click during the sort starts a new
  // wait.
  connect(headerClickTimer_, &QTimer::timeout, this, [this] {
    const int column = pendingHeaderColumn_;
    pendingHeaderColumn_ = -1;
    RunGuarded(ui_, [&] { HeaderClick(column); });
  });
  connect(StringGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    // The second release of a double-click also emits sectionClicked, and that release must not
    // start a sort.
    if (std::chrono::steady_clock::now() - headerDoubleClicked_ <
        std::chrono::milliseconds(QApplication::doubleClickInterval()))
      return;  // the release of a double-click
    pendingHeaderColumn_ = column;
    // The sort waits for the double-click interval, which the double-click hook below can cancel.
    headerClickTimer_->start(QApplication::doubleClickInterval());
  });
  // The hook returns false, so the header's double-click still reaches the handler that opens the
  // file.
  new TDesktopHook(StringGrid1->horizontalHeader()->viewport(), [this](QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick) {
      headerClickTimer_->stop();
      pendingHeaderColumn_ = -1;
      headerDoubleClicked_ = std::chrono::steady_clock::now();
    }
    return false;
  });
  ShowSortIndicator();
}

bool TfrmTrawlix::DesktopKeyDown(int key, Qt::KeyboardModifiers shift) {
  // The keypad flag is removed, so the keypad's Enter key acts like Return.
  const Qt::KeyboardModifiers mods = shift & ~Qt::KeypadModifier;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (mods == Qt::NoModifier) {
      StringGrid1DblClick(StringGrid1);
      return true;
    }
    if (mods == Qt::ControlModifier) {
      StringGrid1ShowInFolder(StringGrid1);
      return true;
    }
    // Return with any other modifier is left to the caller.
    return false;
  }
  if (key == Qt::Key_C && mods == Qt::ControlModifier) {
    CopyFilesCommand(StringGrid1);
    return true;
  }
  if (key == Qt::Key_C && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
    CopyPathsCommand(StringGrid1);
    return true;
  }
  return false;
}

// Turns the view's selection into sorted, unique store rows. Rows past FileCount and blank rows
// are left out. For example, ranges 0..2 and 2..4 with four files give rows 1..4.
std::vector<int> TfrmTrawlix::SelectedRows() const {
  std::vector<int> rows;
  const QItemSelectionModel* sel = StringGrid1->selectionModel();
  if (!sel) return rows;
  const TRowStore& store = results_->Store();
  for (const QItemSelectionRange& range : sel->selection()) {
    if (!range.isValid()) continue;
    for (int r = range.top() + 1; r <= range.bottom() + 1 && r <= FileCount(); ++r)
      if (!store.IsBlank(r)) rows.push_back(r);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void TfrmTrawlix::CopyFilesCommand(QObject*) {
  std::vector<std::string> paths;
  for (int r : SelectedRows()) paths.push_back(results_->Store().FullPath(r));
  // With nothing selected, the clipboard keeps its contents.
  if (paths.empty()) return;
  // The clipboard takes ownership of the mime data.
  QGuiApplication::clipboard()->setMimeData(FilesMimeData(paths).release());
}

void TfrmTrawlix::CopyPathsCommand(QObject*) {
  std::vector<std::string> paths;
  for (int r : SelectedRows()) paths.push_back(results_->Store().FullPath(r));
  if (paths.empty()) return;
  QGuiApplication::clipboard()->setMimeData(PathsMimeData(paths).release());
}

void TfrmTrawlix::StringGrid1ShowInFolder(QObject*) {
  // The checks and messages of the double-click.
  const std::optional<std::string> path = RowFileToOpen();
  if (!path) return;
  // The folder is copied into the callback, because the answer comes later, when the selection may
  // have changed.
  const std::string folder(results_->Store().Folder(SelectedRow()));
  AskFileManager(FileUri(*path), [this, folder](bool shown) {
    if (shown) return;
    // No file manager answered: its folder, opened as a file is.
    RunGuarded(ui_, [&] {
      int code;
      {
        TWaitCursor wait;
        // The wait cursor lasts only while the folder opens, so it is gone before any error
        // message appears.
        code = ui_.OpenFile(folder);
      }
      // A code above 32 counts as opened; any lower code is reported with the readable folder
      // name.
      if (code > 32) return;
      const std::string shownFolder = ReadableText(folder).toStdString();
      ui_.ShowMessage(TMsgKind::Error, Q(OpenErrorText(code, shownFolder, shownFolder)));
    });
  });
}

void TfrmTrawlix::FillOpenWithMenu() {
  mnuOeffnenMit->clear();
  // The data from the last time the menu opened is dropped first, so an entry can never start a
  // file that is no longer chosen.
  openWith_.reset();
  const int row = SelectedRow();
  const TRowStore& store = results_->Store();
  // A row outside the listed files gives an empty path.
  const std::string path = row >= 1 && row <= FileCount() ? store.FullPath(row) : std::string();
  if (!ListedFileExists(path)) {
    mnuOeffnenMit->addAction(NoFileChosenText())->setEnabled(false);
    return;
  }
  auto openWith = std::make_shared<TOpenWith>();
  openWith->path = path;
  const QString type = MimeTypeOfFile(path);
  openWith->apps = ApplicationsForType(type);
  openWith_ = openWith;
  if (openWith->apps.empty()) {
    mnuOeffnenMit->addAction(NoApplicationText(type))->setEnabled(false);
    return;
  }
  for (size_t i = 0; i < openWith->apps.size(); ++i) {
    const TDesktopApp& app = openWith->apps[i];
    QAction* a = mnuOeffnenMit->addAction(app.Icon.isEmpty() ? QIcon() : QIcon::fromTheme(app.Icon),
                                          app.Name);
    // Each entry carries its index into openWith->apps, and StartWithApplication checks that index
    // against the current list.
    a->setData(static_cast<int>(i));
    connect(a, &QAction::triggered, this,
            [this, i] { RunGuarded(ui_, [&] { StartWithApplication(static_cast<int>(i)); }); });
  }
}

void TfrmTrawlix::StartWithApplication(int index) {
  // The index is checked against the list filled with the menu, so a stale or out-of-range index
  // does nothing.
  if (!openWith_ || index < 0 || static_cast<size_t>(index) >= openWith_->apps.size()) return;
  const TDesktopApp& app = openWith_->apps[static_cast<size_t>(index)];
  const std::string& path = openWith_->path;
  // The file may have gone while the menu was open.
  if (!ListedFileExists(path)) {
    ui_.ShowMessage(TMsgKind::Error, Q(ProgramNotFoundText(ReadableText(path).toStdString())));
    return;
  }
  const std::optional<std::vector<std::string>> argv = ExecArguments(app, path);
  // When no command line can be built for the application, the failure is reported as ENOEXEC.
  // StartDetached returns 0 on success.
  const int error = argv ? StartDetached(*argv) : ENOEXEC;
  if (error != 0) ui_.ShowMessage(TMsgKind::Error, StartFailedText(app.Name, error));
}

void TfrmTrawlix::DropUriList(const std::string& list) {
  if (TableBusy()) return;
  const std::vector<std::string> uris = UrisOfList(list);
  if (uris.empty()) return;
  // Exactly one dropped item is accepted; several items bring a warning and nothing moves.
  if (uris.size() > 1) {
    ui_.ShowMessage(TMsgKind::Warning, DropSeveralText());
    return;
  }
  // Only a local file URI gives a path; any other URI is rejected with a warning.
  const std::optional<std::string> path = PathOfFileUri(uris.front());
  if (!path) {
    ui_.ShowMessage(TMsgKind::Warning, DropNotLocalText());
    return;
  }
  if (!DirectoryExists(*path)) {
    ui_.ShowMessage(TMsgKind::Warning, DropNotFolderText(ReadableText(*path)));
    return;
  }
  // As the command line's folder: the tree moves there and the file list
  // follows it; where the list cannot enter the folder it has told why and
  // the tree went back.
  if (!VirtualExplorerTreeview1->SelectPath(*path, TSelectMode::Move))
    ui_.ShowMessage(TMsgKind::Warning, DropFolderNotShownText(ReadableText(*path)));
}

void TfrmTrawlix::HeaderClick(int column) {
  // In the duplicate view, or while the table is busy, header clicks do nothing, and so does the
  // checksum column, which has no sort order.
  if (duplicateView_ || TableBusy()) return;
  const std::optional<TSortOrder> order = SortOrderOfColumn(column);
  if (!order) return;
  // A new column, or a list of at most one file, gets a full sort through SortCommand.
  if (column != sortColumn_ || FileCount() <= 1) {
    SortCommand(*order);
    return;
  }
  // The same column again: the rows the other way round.
  const bool descending = !sortDescending_;
  std::vector<int> reversed(static_cast<size_t>(FileCount()));
  // Counting down from FileCount fills the list; for four files it is {4,3,2,1}.
  std::iota(reversed.rbegin(), reversed.rend(), 1);
  results_->Store().PermuteRows(1, reversed);
  // The highlight is cleared, because rows moved under it.
  ClearHighlight();
  sortColumn_ = column;
  sortDescending_ = descending;
  ShowSortIndicator();
  // Every file row is repainted in its new place.
  results_->RowsChanged(1, FileCount());
}

void TfrmTrawlix::ShowSortIndicator() {
  QHeaderView* header = StringGrid1->horizontalHeader();
  // The arrow is hidden while no column is sorted, and in the duplicate view.
  const bool shown = sortColumn_ >= 0 && !duplicateView_;
  header->setSortIndicatorShown(shown);
  if (shown)
    header->setSortIndicator(sortColumn_,
                             sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
}

}  // namespace trawlix
