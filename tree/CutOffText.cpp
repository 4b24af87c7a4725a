/*
 * Shows an item's full display text as a tooltip only when that text does not fit, either cut
 * short in its cell or running past the visible part of the viewport. The needed width comes from
 * the view's own style, measured with a style option built like the view's items: font, text and
 * an icon if there is one. ShowCutOffTexts installs a filter on the viewport that passes each
 * tooltip event to CutOffToolTipAt. When the result is empty, the event goes on to the view's
 * usual tooltip handling.
 */
#include "tree/CutOffText.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolTip>

namespace trawlix {

namespace {

// Builds the style option for the view's font and state; when the view's icon size is invalid, the
// style's small icon size is used instead.
QStyleOptionViewItem OptionFor(const QAbstractItemView& view, const QString& text, bool withIcon) {
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.font = view.font();
  option.fontMetrics = QFontMetrics(view.font());
  option.text = text;
  option.features = QStyleOptionViewItem::HasDisplay;
  if (withIcon) {
    option.features |= QStyleOptionViewItem::HasDecoration;
    const int small = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
    option.decorationSize = view.iconSize().isValid() ? view.iconSize() : QSize(small, small);
  }
  return option;
}

// Hands tooltip events of a view's viewport to CutOffToolTipAt.
class TCutOffFilter : public QObject {
 public:
  explicit TCutOffFilter(QAbstractItemView* view) : QObject(view), view_(view) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = CutOffToolTipAt(*view_, help->pos());
    // Empty means no item at that point or its text fits, so returning false leaves the view's
    // usual tooltip in place.
    if (text.isEmpty()) return false;
    // Passing the item's rectangle hides the tip once the mouse leaves that item.
    QToolTip::showText(help->globalPos(), text, view_->viewport(),
                       view_->visualRect(view_->indexAt(help->pos())));
    return true;
  }

 private:
  QAbstractItemView* view_;
};

}  // namespace

int ItemWidthFor(const QAbstractItemView& view, const QString& text, bool withIcon) {
  const QStyleOptionViewItem option = OptionFor(view, text, withIcon);
  // An empty size means no constraint; only the width is used.
  return view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &view).width();
}

bool ItemTextCut(const QAbstractItemView& view, const QModelIndex& index) {
  if (!index.isValid()) return false;
  const QString text = index.data(Qt::DisplayRole).toString();
  if (text.isEmpty()) return false;
  const bool icon = !index.data(Qt::DecorationRole).isNull();
  const QRect place = view.visualRect(index);
  // For example, if 120 pixels are needed in a 100-wide cell, the text is cut; with a cell at left
  // 50 in a 150-wide viewport, 50 + 120 = 170 runs out.
  const int needed = ItemWidthFor(view, text, icon);
  // Cut in its cell, or running out of the view's visible part.
  return needed > place.width() || place.left() < 0 ||
         place.left() + needed > view.viewport()->width();
}

QString CutOffToolTipAt(const QAbstractItemView& view, const QPoint& pos) {
  const QModelIndex index = view.indexAt(pos);
  return ItemTextCut(view, index) ? index.data(Qt::DisplayRole).toString() : QString();
}

void ShowCutOffTexts(QAbstractItemView* view) {
  // The filter's parent is the view, so it is destroyed with it.
  view->viewport()->installEventFilter(new TCutOffFilter(view));
}

}  // namespace trawlix
