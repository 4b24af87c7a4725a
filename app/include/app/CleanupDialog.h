// TCleanupDialog: the dialog "Duplikate aufräumen", opened from the
// duplicate view's menu. The user orders the rules that choose the copy
// each group keeps (each switched on or off; "erste Zeile der Tabelle"
// always last), names reference folders (added with a folder dialog or
// typed), and chooses what becomes of the other copies. A preview shows
// each group with what happens to each row, and the total, afresh at every
// change. "&Ausführen" accepts, "Abbrechen" and Escape change nothing.
//
// The choices are kept in the settings group [Aufraeumen]: Referenzordner
// (the folders), Regeln (the rules switched on, in order, by their keys),
// Aktion (the action's key). A value that cannot be used is dropped, with
// its reason, and the default stands.
//
// User-interface thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/CriteriaFields.h"
#include "results/Cleanup.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSettings;
class QTreeWidget;

namespace trawlix {

inline constexpr const char* kCleanupGroup = "Aufraeumen";
std::vector<TSettingProblem> ReadCleanupSettings(QSettings& s, TCleanupChoices& choices);
void WriteCleanupSettings(QSettings& s, const TCleanupChoices& choices);

class TCleanupDialog : public QDialog {
  Q_OBJECT
 public:
  // store and groups: the duplicate view the preview shows. shown draws
  // the bytes of a path.
  // marked: only the marked rows are acted on (marked[row - 1]); null for
  // every copy but the kept one.
  TCleanupDialog(const TCleanupChoices& choices, const TRowStore& store,
                 const std::vector<uint32_t>& groups,
                 std::function<QString(std::string_view)> shown, QWidget* parent = nullptr,
                 const std::vector<bool>* marked = nullptr);

  // The choices as the controls show them now, and their plan.
  TCleanupChoices Choices() const;
  const TCleanupPlan& Plan() const { return plan_; }

  // Adds a reference folder (bytes) unless it is listed already.
  void AddReferenceFolder(const std::string& folder);

  // Controls, named as their object names.
  QListWidget* lstRules = nullptr;
  QPushButton* btnRuleUp = nullptr;
  QPushButton* btnRuleDown = nullptr;
  QListWidget* lstReference = nullptr;
  QLineEdit* edtReference = nullptr;
  QPushButton* btnAddReference = nullptr;
  QPushButton* btnChooseReference = nullptr;
  QPushButton* btnRemoveReference = nullptr;
  std::vector<QRadioButton*> rbActions;  // in the order of kAllCleanupActions
  QTreeWidget* treePreview = nullptr;
  QLabel* lblTotal = nullptr;
  QPushButton* btnRun = nullptr;
  QPushButton* btnCancel = nullptr;

  // The most groups the preview lists (the total counts all).
  static constexpr int kPreviewGroups = 500;

 private:
  void MoveRule(int by);
  void UpdatePreview();

  const TRowStore& store_;
  const std::vector<uint32_t>& groups_;
  std::function<QString(std::string_view)> shown_;
  const std::vector<bool>* marked_;
  TCleanupPlan plan_;
};

}  // namespace trawlix
