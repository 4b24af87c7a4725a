// Whole texts for the cells of item views that cut them: a cell, tree entry
// or list entry whose text does not fit in its place (it is drawn with "…",
// or runs out of the view) shows the whole text as its tooltip.
//
// User-interface thread only.
#pragma once

#include <QPoint>
#include <QString>

class QAbstractItemView;
class QModelIndex;

namespace trawlix {

// The width the view's items need to draw text whole (with a picture of
// the view's icon size before it, when withIcon).
int ItemWidthFor(const QAbstractItemView& view, const QString& text, bool withIcon = false);

// True when the text of the item at index does not fit in its place in the
// view as drawn now.
bool ItemTextCut(const QAbstractItemView& view, const QModelIndex& index);

// The tooltip the view shows at pos of its viewport: the item's whole text
// where it is cut, else nothing (the view's own tooltip applies).
QString CutOffToolTipAt(const QAbstractItemView& view, const QPoint& pos);

// Makes the view show CutOffToolTipAt as tooltips; where nothing is cut the
// viewport's own tooltip shows as before.
void ShowCutOffTexts(QAbstractItemView* view);

}  // namespace trawlix
