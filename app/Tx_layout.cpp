// The window's controls: their creation (names, captions, hints, places),
// the wiring of their signals and events to the handlers, the tab order, and
// where each control goes at any window size. The handlers themselves:
// app/Tx_main.cpp.
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QModelIndex>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "app/CriteriaFields.h"
#include "app/Tx_main.h"
#include "tree/CutOffText.h"
#include "tree/FileListBox.h"
#include "tree/FolderTree.h"

namespace trawlix {

namespace {

constexpr int kPanel2Height = 37;
constexpr int kMargin = 7;  // of the first controls from the panels' left edge
// The button row of Panel2: its lowest edge and the right edge of its last
// button.
constexpr int kButtonsBottom = 30;
constexpr int kButtonsRight = 665;
// The counter lines: at the right of the buttons, or below them with this
// gap where the window is narrower than the counters' right edge.
constexpr int kCounterLeft = 671;
constexpr int kCounterTop = 5;
constexpr int kCounterWidth = 256;
constexpr int kCounterLineHeight = 13;
constexpr int kCounterGap = 5;
constexpr int kPanel2BottomMargin = 6;
// The file list over Panel1: its designed top and height, the gap it keeps
// above Panel2, and its height at the least (four entries).
constexpr int kFileListTop = 472;
constexpr int kFileListHeight = 249;
constexpr int kFileListGap = 10;
constexpr int kFileListMinHeight = 4 * 16 + 4;
// What grows with the left side: the tree, the fields and the file list
// (their designed widths), the criteria button at their right end (its
// designed left edge), and the bar at the side's right edge, over Panel1's
// margin.
constexpr int kTreeWidth = 193;
constexpr int kFieldWidth = 196;
constexpr int kCriteriaLeft = 104;
constexpr int kSplitterWidth = 5;

template <class W>
W* Make(QWidget* parent, const char* name, const QRect& geometry = QRect()) {
  auto* w = new W(parent);
  w->setObjectName(QString::fromLatin1(name));
  if (geometry.isValid()) w->setGeometry(geometry);
  return w;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  auto* l = Make<QLabel>(parent, name, geometry);
  l->setText(text);
  l->setFixedSize(geometry.size());
  return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        const QString& hint, const QRect& geometry) {
  auto* b = Make<QPushButton>(parent, name, geometry);
  b->setText(caption);
  if (!hint.isEmpty()) b->setToolTip(hint);
  b->setAutoDefault(false);
  return b;
}

QAction* MakeAction(QMenu* menu, const char* name, const QString& caption) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(QString::fromLatin1(name));
  return a;
}

// Hands the events of one object to a function; true from the function
// keeps the event from its receiver.
class TEventHook : public QObject {
 public:
  TEventHook(QObject* watched, std::function<bool(QEvent*)> fn)
      : QObject(watched), fn_(std::move(fn)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override { return fn_(event); }

 private:
  std::function<bool(QEvent*)> fn_;
};

// The bar between the left side and the grid: a drag hands the pointer's
// place in the window to onDrag.
class TSplitBar : public QWidget {
 public:
  TSplitBar(QWidget* parent, std::function<void(int)> onDrag)
      : QWidget(parent), onDrag_(std::move(onDrag)) {
    setCursor(Qt::SplitHCursor);
    setToolTip(QStringLiteral("ziehen, um den Verzeichnisbaum zu verbreitern"));
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) grab_ = e->position().toPoint().x();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (grab_ < 0 || !(e->buttons() & Qt::LeftButton)) return;
    // The bar's right edge is the left side's width.
    onDrag_(mapTo(window(), e->position().toPoint()).x() - grab_ + width());
  }
  void mouseReleaseEvent(QMouseEvent*) override { grab_ = -1; }

 private:
  std::function<void(int)> onDrag_;
  int grab_ = -1;
};

// Where the counter lines go at a window width: their left edge, the top of
// the first, and the height Panel2 needs for n of them.
struct TCounterPlace {
  int left, top, panelHeight;
};

TCounterPlace CounterPlace(int windowWidth, int lines) {
  const bool besideButtons = windowWidth >= kCounterLeft + kCounterWidth;
  const int left = besideButtons ? kCounterLeft : kMargin;
  const int top = besideButtons ? kCounterTop : kButtonsBottom + kCounterGap;
  return {left, top,
          std::max(kPanel2Height, top + lines * kCounterLineHeight + kPanel2BottomMargin)};
}

}  // namespace

QSize StartWindowSize(bool stored, int width, int height, const QSize& available,
                      const QSize& minimum) {
  auto pick = [stored](int value, int designed, int screen, int least) {
    if (screen <= 0) screen = designed;
    const int v = stored && value > 0 && value >= least ? std::min(value, screen)
                                                        : std::min(designed, screen);
    return std::max(v, least);
  };
  return QSize(pick(width, kDesignClientWidth, available.width(), minimum.width()),
               pick(height, kDesignClientHeight, available.height(), minimum.height()));
}

QPoint CentredTopLeft(const QRect& screen, const QSize& window) {
  // C++ division truncates toward zero, as the centring wants.
  return QPoint(screen.x() + (screen.width() - window.width()) / 2,
                screen.y() + (screen.height() - window.height()) / 2);
}

void TfrmTrawlix::CreateControls() {
  setObjectName(QStringLiteral("frmTrawlix"));
  setWindowTitle(QStringLiteral("Vendrel-Tools: Dateien suchen"));
  // The control sizes are laid out for a small dialog font (about 8 points).
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);

  // Creation order is stacking order: the file list lies over Panel1 and
  // under Panel2.
  StringGrid1 = Make<QTableView>(this, "StringGrid1");
  results_ = new TResultTable(this);
  results_->setObjectName(QStringLiteral("StringGrid1Model"));
  StringGrid1->setModel(results_);
  results_->SetRowCount(65535);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setShowGrid(true);
  StringGrid1->setWordWrap(false);
  StringGrid1->setCornerButtonEnabled(false);
  StringGrid1->verticalHeader()->hide();
  StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->verticalHeader()->setMinimumSectionSize(1);
  StringGrid1->verticalHeader()->setDefaultSectionSize(16);
  StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  StringGrid1->horizontalHeader()->setHighlightSections(false);
  StringGrid1->horizontalHeader()->setStretchLastSection(false);
  StringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  StringGrid1->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  StringGrid1->setToolTip(QStringLiteral("rechte Maustaste zum Sortieren..."));
  StringGrid1->viewport()->setToolTip(StringGrid1->toolTip());
  StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  // A cell too narrow for its text shows the whole text as its tooltip;
  // elsewhere the grid's hint shows.
  ShowCutOffTexts(StringGrid1);
  // Tab leaves the grid, as for every other control.
  StringGrid1->setTabKeyNavigation(false);
  const int widths[] = {314, 190, 141, 64};
  for (int c = 0; c < 4; ++c) StringGrid1->setColumnWidth(c, widths[c]);
  connect(StringGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (gridMenu_) gridMenu_->popup(StringGrid1->viewport()->mapToGlobal(pos));
  });

  Panel1 = Make<QWidget>(this, "Panel1");
  Label1 = MakeLabel(Panel1, "Label1", QStringLiteral("Suchen in: "), QRect(7, 7, 117, 12));
  Label2 = MakeLabel(Panel1, "Label2", QStringLiteral("Filter:"), QRect(6, 397, 117, 13));
  FilterComboBox1 = Make<QComboBox>(Panel1, "FilterComboBox1", QRect(7, 437, 196, 21));
  const QStringList filter = QString::fromUtf8(kFilterText).split(u'|');
  for (qsizetype i = 0; i + 1 < filter.size(); i += 2)
    FilterComboBox1->addItem(filter[i], filter[i + 1]);
  edtFileMask = Make<QLineEdit>(Panel1, "edtFileMask", QRect(7, 414, 196, 21));
  edtFileMask->setText(QStringLiteral("*.*"));
  // A long paste is refused whole at the search, never cut.
  edtFileMask->setMaxLength(std::numeric_limits<int>::max());
  VirtualExplorerTreeview1 =
      Make<TFolderTree>(Panel1, "VirtualExplorerTreeview1", QRect(8, 24, 193, 361));
  // Right of the text "Filter:", over the empty rest of its label, between
  // the tree and the mask field.
  btnCriteria = MakeButton(Panel1, "btnCriteria", CriteriaButtonCaption({}), CriteriaToolTip({}),
                           QRect(104, 389, 99, 22));

  Splitter1 = new TSplitBar(Panel1, [this](int width) { SetLeftWidth(width); });
  Splitter1->setObjectName(QStringLiteral("Splitter1"));

  FileListBox1 = Make<TFileListBox>(this, "FileListBox1", QRect(7, 472, 196, 249));
  FileListBox1->SetFileEdit(edtFileMask);
  // Its hint is kept but not shown as a tooltip.
  FileListBox1->setAccessibleDescription(QStringLiteral("Dateien im aktuellen Verzeichnis"));

  Panel2 = Make<QWidget>(this, "Panel2");
  // The counters before the first search.
  lblFileCount =
      MakeLabel(Panel2, "lblFileCount", QStringLiteral("  0 Dateien in"), QRect(671, 5, 256, 13));
  lblDirCount =
      MakeLabel(Panel2, "lblDirCount", QStringLiteral("  0 Unterverzeichnissen gefunden."),
                QRect(671, 18, 256, 13));
  // The note of folders a search could not read: a third counter line,
  // shown only after such a search.
  lblUnreadFolders = MakeLabel(Panel2, "lblUnreadFolders", QString(), QRect(671, 31, 256, 13));
  {
    QPalette pal = lblUnreadFolders->palette();
    pal.setColor(QPalette::WindowText, Qt::darkRed);
    lblUnreadFolders->setPalette(pal);
    lblUnreadFolders->hide();
  }
  counterLines_ = {lblFileCount, lblDirCount, lblUnreadFolders};
  for (QLabel* l : {lblFileCount, lblDirCount}) {
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, Qt::white);
    l->setPalette(pal);
  }
  btnSearch = MakeButton(Panel2, "btnSearch", QStringLiteral("Suche &starten"),
                         QStringLiteral("sucht alle Dateien in allen Unterverzeichnissen"),
                         QRect(106, 8, 85, 22));
  btnSaveTab =
      MakeButton(Panel2, "btnSaveTab", QStringLiteral("&Tabelle speichern"),
                 QStringLiteral("speichert die Tabelle in eine Textdatei"), QRect(304, 8, 110, 22));
  btnClose = MakeButton(Panel2, "btnClose", QStringLiteral("&Beenden"),
                        QStringLiteral("beendet das Programm"), QRect(7, 8, 85, 22));
  btnStop = MakeButton(Panel2, "btnStop", QStringLiteral("Suche &abbrechen"),
                       QStringLiteral("bricht die Suche ab"), QRect(192, 8, 97, 22));
  btnFindIdentical = MakeButton(Panel2, "btnFindIdentical", QStringLiteral("&zeige Duplikate"),
                                QString(), QRect(541, 8, 124, 22));
  btnSaveList =
      MakeButton(Panel2, "btnSaveList", QStringLiteral("&Dateiliste speichern"),
                 QStringLiteral("speichert die Liste in eine Textdatei"), QRect(416, 8, 110, 22));

  // A button's accelerator clicks it at once: the pressed look Qt shows
  // first would hold every command back by a tenth of a second, Stop too.
  // The keyboard focus stays where it is, as with Qt's own handling.
  for (QPushButton* b : {btnSearch, btnSaveTab, btnClose, btnStop, btnFindIdentical, btnSaveList})
    new TEventHook(b, [b](QEvent* e) {
      if (e->type() != QEvent::Shortcut || static_cast<QShortcutEvent*>(e)->isAmbiguous())
        return false;
      b->click();
      return true;
    });

  PopupMenu1 = Make<QMenu>(this, "PopupMenu1");
  mnuDirSort = MakeAction(PopupMenu1, "mnuDirSort", QStringLiteral("nach Verzeichnis sortieren"));
  mnuNameSort = MakeAction(PopupMenu1, "mnuNameSort", QStringLiteral("nach Dateinamen sortieren"));
  mnuExtSort = MakeAction(PopupMenu1, "mnuExtSort", QStringLiteral("nach Dateiendung sortieren"));
  mnuDateSort = MakeAction(PopupMenu1, "mnuDateSort", QStringLiteral("nach Datum sortieren"));
  mnuSizeSort = MakeAction(PopupMenu1, "mnuSizeSort", QStringLiteral("nach Größe sortieren"));
  PopupMenu2 = Make<QMenu>(this, "PopupMenu2");
  mnuLoeschen = MakeAction(PopupMenu2, "mnuLoeschen", QStringLiteral("Löschen"));
  mnuPapierkorb =
      MakeAction(PopupMenu2, "mnuPapierkorb", QStringLiteral("In den Papierkorb verschieben"));
  PopupMenu2->addSeparator();
  mnuAufraeumen = MakeAction(PopupMenu2, "mnuAufraeumen", QStringLiteral("Duplikate aufräumen…"));
  mnuMarkierte = MakeAction(PopupMenu2, "mnuMarkierte", QStringLiteral("Markierte Dateien …"));
  gridMenu_ = PopupMenu1;

  const std::vector<QWidget*> order = TabOrder();
  for (size_t i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
  // Shift+F10 and the Menu key open the grid's context menu. (Under X the
  // platform turns the Menu key into a context menu event itself; the
  // popup then has the keyboard and this filter never sees the key.)
  new TEventHook(StringGrid1, [this](QEvent* e) {
    if (e->type() != QEvent::KeyPress) return false;
    const auto* ke = static_cast<QKeyEvent*>(e);
    const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
    const bool menuKey = ke->key() == Qt::Key_Menu && mods == Qt::NoModifier;
    const bool shiftF10 = ke->key() == Qt::Key_F10 && mods == Qt::ShiftModifier;
    if (!menuKey && !shiftF10) return false;
    OpenGridMenuByKeyboard();
    return true;
  });

  // The tree raises its change event synchronously, also while FormCreate
  // moves it to the stored folder.
  connect(VirtualExplorerTreeview1, &TFolderTree::Change, this, [this] { FollowTree(); });
  // activated, not currentIndexChanged: choosing the entry that is already
  // shown puts its mask back into the mask field as well.
  connect(FilterComboBox1, &QComboBox::activated, this,
          [this](int index) { RunGuarded(ui_, [this, index] { FilterComboBox1Choose(index); }); });
  connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(btnSearch); });
  connect(btnCriteria, &QPushButton::clicked, this,
          [this] { RunGuarded(ui_, [this] { btnCriteriaClick(btnCriteria); }); });
  connect(btnStop, &QPushButton::clicked, this,
          [this] { RunGuarded(ui_, [this] { btnStopClick(btnStop); }); });
  connect(btnFindIdentical, &QPushButton::clicked, this,
          [this] { btnFindIdenticalClick(btnFindIdentical); });
  connect(btnClose, &QPushButton::clicked, this,
          [this] { RunGuarded(ui_, [this] { btnCloseClick(btnClose); }); });
  const std::pair<QAction*, void (TfrmTrawlix::*)(QObject*)> sorts[] = {
      {mnuDirSort, &TfrmTrawlix::mnuDirSortClick},
      {mnuNameSort, &TfrmTrawlix::mnuNameSortClick},
      {mnuExtSort, &TfrmTrawlix::mnuExtensionSortClick},
      {mnuDateSort, &TfrmTrawlix::mnuDateSortClick},
      {mnuSizeSort, &TfrmTrawlix::mnuSizeSortClick},
  };
  for (const auto& [action, handler] : sorts)
    connect(action, &QAction::triggered, this, [this, action = action, handler = handler] {
      RunGuarded(ui_, [&] { (this->*handler)(action); });
    });
  ConnectFileCommands();
  CreateDesktopCommands();
  LayoutControls();
  setMinimumSize(MinimumClientSize());
  resize(kDesignClientWidth, kDesignClientHeight);
}

void TfrmTrawlix::SetColumnCaptions() {
  results_->SetHeaderText(TResultTable::colFolder, QStringLiteral("Verzeichnis"));
  results_->SetHeaderText(TResultTable::colName, QStringLiteral("Datei"));
  results_->SetHeaderText(TResultTable::colDate, QStringLiteral("Datum"));
  results_->SetHeaderText(TResultTable::colSize, QStringLiteral("Größe"));
  results_->SetHeaderText(TResultTable::colCrc, QStringLiteral("CRC"));
}

void TfrmTrawlix::ConnectFileCommands() {
  connect(btnSaveTab, &QPushButton::clicked, this,
          [this] { RunGuarded(ui_, [this] { btnSaveTabClick(btnSaveTab); }); });
  connect(btnSaveList, &QPushButton::clicked, this,
          [this] { RunGuarded(ui_, [this] { btnSaveListClick(btnSaveList); }); });
  connect(mnuLoeschen, &QAction::triggered, this,
          [this] { RunGuarded(ui_, [this] { mnuLoeschenClick(mnuLoeschen); }); });
  connect(mnuPapierkorb, &QAction::triggered, this,
          [this] { RunGuarded(ui_, [this] { mnuPapierkorbClick(mnuPapierkorb); }); });
  connect(mnuAufraeumen, &QAction::triggered, this, [this] { mnuAufraeumenClick(mnuAufraeumen); });
  connect(mnuMarkierte, &QAction::triggered, this, [this] { mnuMarkierteClick(mnuMarkierte); });
  // Keys reach the grid itself; the Delete key is also left to the grid.
  new TEventHook(StringGrid1, [this](QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
      auto* ke = static_cast<QKeyEvent*>(e);
      int key = ke->key();
      RunGuarded(ui_, [&] { StringGrid1KeyDown(StringGrid1, key, ke->modifiers()); });
      return key == 0;  // a command of the desktop took it
    }
    return false;
  });
  // A double-click anywhere on the grid opens the selected row's file,
  // whichever cell, header or empty space it lands on. A press on the space
  // below the rows keeps the selection, as a grid does.
  new TEventHook(StringGrid1->viewport(), [this](QEvent* e) {
    const QEvent::Type t = e->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick) return false;
    const bool onRow =
        StringGrid1->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint()).isValid();
    if (t == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
      RunGuarded(ui_, [this] { StringGrid1DblClick(StringGrid1); });
    return !onRow;
  });
  new TEventHook(StringGrid1->horizontalHeader()->viewport(), [this](QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
      RunGuarded(ui_, [this] { StringGrid1DblClick(StringGrid1); });
    return false;
  });
}

std::vector<QWidget*> TfrmTrawlix::TabOrder() const {
  // The window's children: the grid, Panel1, the file list, Panel2.
  return {StringGrid1,      FilterComboBox1, edtFileMask, btnCriteria, VirtualExplorerTreeview1,
          FileListBox1,     btnSearch,       btnSaveTab,  btnClose,    btnStop,
          btnFindIdentical, btnSaveList};
}

QSize TfrmTrawlix::MinimumClientSize() const {
  // The buttons whole, the counters below them, and the file list with a
  // few entries above them.
  const int width = kButtonsRight + kMargin;
  const int lines = static_cast<int>(counterLines_.size());
  return QSize(width, kFileListTop + kFileListMinHeight + kFileListGap +
                          CounterPlace(width, lines).panelHeight);
}

void TfrmTrawlix::LayoutControls() {
  // Panel1 keeps its width at the left, Panel2 its height at the bottom; the
  // grid takes the rest. Controls inside the panels keep their positions,
  // but for the counters of a narrow window; the file list keeps its place
  // and ends above Panel2.
  const int w = width(), h = height();
  int lines = 0;
  for (QLabel* l : counterLines_)
    if (!l->isHidden()) ++lines;
  const TCounterPlace counters = CounterPlace(w, lines);
  int y = counters.top;
  for (QLabel* l : counterLines_) {
    if (l->isHidden()) continue;
    l->setGeometry(counters.left, y, kCounterWidth, kCounterLineHeight);
    y += kCounterLineHeight;
  }
  const int top = std::max(0, h - counters.panelHeight);
  Panel2->setGeometry(0, top, w, counters.panelHeight);
  // The left side at its width (the controls on it grow with it), the bar
  // at its right edge, the grid beside it.
  leftWidth_ =
      std::clamp(leftWidth_, kDesignLeftWidth, std::max(kDesignLeftWidth, w - kMinGridWidth));
  const int grown = leftWidth_ - kDesignLeftWidth;
  Panel1->setGeometry(0, 0, leftWidth_, top);
  StringGrid1->setGeometry(leftWidth_, 0, std::max(0, w - leftWidth_), top);
  VirtualExplorerTreeview1->resize(kTreeWidth + grown, VirtualExplorerTreeview1->height());
  for (QWidget* field :
       {static_cast<QWidget*>(edtFileMask), static_cast<QWidget*>(FilterComboBox1)})
    field->resize(kFieldWidth + grown, field->height());
  btnCriteria->move(kCriteriaLeft + grown, btnCriteria->y());
  Splitter1->setGeometry(leftWidth_ - kSplitterWidth, 0, kSplitterWidth, top);
  const int listHeight = std::clamp(top - kFileListGap - kFileListTop, 0, kFileListHeight);
  FileListBox1->setGeometry(FileListBox1->x(), kFileListTop, kFieldWidth + grown, listHeight);
}

void TfrmTrawlix::SetLeftWidth(int width) {
  leftWidth_ = width;
  LayoutControls();
}

void TfrmTrawlix::FitSizeColumn(uint64_t largest) {
  const int needed = ItemWidthFor(*StringGrid1, QString::number(largest)) + 1;  // and the grid line
  if (StringGrid1->columnWidth(TResultTable::colSize) < needed)
    StringGrid1->setColumnWidth(TResultTable::colSize, needed);
}

void TfrmTrawlix::FitColumns() {
  const TRowStore& store = results_->Store();
  uint64_t largest = 0;
  for (int r = 1; r <= store.FileCount(); ++r)
    if (store.HasSize(r)) largest = std::max(largest, store.Size(r));
  FitSizeColumn(largest);
  if (results_->ColCount() < 5) return;
  // The widest checksum there is.
  const int crc = ItemWidthFor(*StringGrid1, QStringLiteral("-2147483648")) + 1;
  if (StringGrid1->columnWidth(TResultTable::colCrc) != crc)
    StringGrid1->setColumnWidth(TResultTable::colCrc, crc);
  // All five in sight: the folder column, whose paths are cut anyway (the
  // tooltip shows them), gives up the rest.
  int total = 0;
  for (int c = 0; c < 5; ++c) total += StringGrid1->columnWidth(c);
  const int room = StringGrid1->width() - 2 * StringGrid1->frameWidth() -
                   StringGrid1->verticalScrollBar()->sizeHint().width();
  constexpr int kLeastFolderWidth = 120;
  if (total > room)
    StringGrid1->setColumnWidth(
        TResultTable::colFolder,
        std::max(kLeastFolderWidth,
                 StringGrid1->columnWidth(TResultTable::colFolder) - (total - room)));
}

void TfrmTrawlix::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls();
}

void TfrmTrawlix::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  QScreen* s = screen();
  if (!s) return;
  QSize outer = frameGeometry().size();
  if (!outer.isValid() || outer.width() < width()) outer = size();
  const QPoint topLeft = CentredTopLeft(s->geometry(), outer);
  move(topLeft);
  // The tree was moved before it had its final size.
  const QModelIndex folder = VirtualExplorerTreeview1->currentIndex();
  if (folder.isValid())
    VirtualExplorerTreeview1->scrollTo(folder, QAbstractItemView::PositionAtCenter);
}

void TfrmTrawlix::OpenGridMenuByKeyboard() {
  // At the current cell, as Qt places a menu opened by the Menu key, held
  // inside the visible part of the grid.
  const QRect cell = StringGrid1->visualRect(StringGrid1->currentIndex());
  const QRect view = StringGrid1->viewport()->rect();
  QPoint at = cell.isValid() ? cell.center() : view.topLeft();
  at.setX(std::clamp(at.x(), view.left(), view.right()));
  at.setY(std::clamp(at.y(), view.top(), view.bottom()));
  QContextMenuEvent event(QContextMenuEvent::Keyboard, at,
                          StringGrid1->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(StringGrid1, &event);
}

}  // namespace trawlix
