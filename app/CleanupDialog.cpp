/*
 * Reads and writes the cleanup choices (reference folders, keep rules, action) in the settings
 * group, and offers a dialog to edit them with a live preview. ReadCleanupSettings starts from the
 * default choices and replaces each part only when its stored value checks out, reporting each bad
 * one as a TSettingProblem. WriteCleanupSettings writes the same forms the reader accepts, or
 * removes the group when there are no folders, the default action and no rule ahead of ErsteZeile.
 * The dialog shows the rules as a checkable list with ErsteZeile pinned last, the folders as items
 * carrying raw bytes, and one radio button per action. Every change rebuilds the plan through
 * PlanCleanup and redraws the preview, and Choices reads the widgets back in the shape the
 * settings use.
 */
#include "app/CleanupDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Messages.h"

namespace trawlix {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Prefixes the key with kCleanupGroup and a slash, so every cleanup setting lives in that group
// and WriteCleanupSettings can remove it whole.
QString Key(const char* key) {
  return QLatin1String(kCleanupGroup) + QLatin1Char('/') + QLatin1String(key);
}

// A stored list: a list, or one text (a list of one).
std::optional<QStringList> ListValue(QSettings& s, const char* key,
                                     std::vector<TSettingProblem>& problems) {
  const QVariant v = s.value(Key(key));
  // A missing key is no problem: the caller keeps its default.
  if (!v.isValid()) return std::nullopt;
  if (v.typeId() == QMetaType::QStringList) return v.toStringList();
  if (v.typeId() == QMetaType::QString) {
    const QString text = v.toString();
    // An empty text reads as an empty list, not as a list holding one empty key.
    return text.isEmpty() ? QStringList() : QStringList{text};
  }
  // Any other stored type is reported and then treated as absent.
  problems.push_back({key, SettingNotTextReason()});
  return std::nullopt;
}

std::vector<std::string> Words(std::initializer_list<const char*> words) {
  return {words.begin(), words.end()};
}

}  // namespace

std::vector<TSettingProblem> ReadCleanupSettings(QSettings& s, TCleanupChoices& choices) {
  std::vector<TSettingProblem> problems;
  // Starts from the defaults, and each setting replaces its part only when it reads whole, so a
  // bad setting leaves its default while the others still count.
  TCleanupChoices read;
  // Folders are texts, or bytes where a name is no text of the locale.
  const QVariant folders = s.value(Key("Referenzordner"));
  if (folders.isValid()) {
    QVariantList items;
    // Accepts a mixed list of texts and bytes (as WriteCleanupSettings stores them), a text list,
    // or one single value taken as a list of one.
    if (folders.typeId() == QMetaType::QVariantList)
      items = folders.toList();
    else if (folders.typeId() == QMetaType::QStringList)
      for (const QString& f : folders.toStringList()) items << f;
    else
      items << folders;
    for (const QVariant& item : items) {
      std::string bytes;
      if (item.typeId() == QMetaType::QString)
        bytes = QFile::encodeName(item.toString()).toStdString();
      else if (item.typeId() == QMetaType::QByteArray)
        bytes = item.toByteArray().toStdString();
      else {
        // A value that is neither text nor bytes drops every folder read so far and ends the list,
        // so the folders are all or nothing.
        problems.push_back({"Referenzordner", SettingNotTextReason()});
        read.ReferenceFolders.clear();
        break;
      }
      // Empty entries are skipped, not reported.
      if (bytes.empty()) continue;
      // A folder that NormalReferenceFolder rejects is reported with its bytes and likewise
      // empties the list; the bytes kept are the stored ones, not the normal form.
      if (NormalReferenceFolder(bytes).empty()) {
        problems.push_back({"Referenzordner", SettingNotAbsoluteFolderReason(bytes)});
        read.ReferenceFolders.clear();
        break;
      }
      read.ReferenceFolders.push_back(bytes);
    }
  }
  if (const auto rules = ListValue(s, "Regeln", problems)) {
    std::vector<TKeepRule> order;
    bool good = true;
    for (const QString& key : *rules) {
      const auto rule = KeepRuleOfKey(key.trimmed().toStdString());
      // An unknown key is reported along with every valid key, and the default rules stay.
      if (!rule) {
        std::vector<std::string> words;
        for (TKeepRule r : kAllKeepRules) words.push_back(KeepRuleKey(r));
        problems.push_back({"Regeln", SettingNotOneOfReason(key.toStdString(), words)});
        good = false;
        break;
      }
      // A repeated rule keeps its first place.
      if (std::find(order.begin(), order.end(), *rule) == order.end()) order.push_back(*rule);
    }
    if (good) {
      // ErsteZeile moves to the end wherever it stood, so every listed rule is active: [A,
      // ErsteZeile, B] reads as [A, B, ErsteZeile], and an empty list reads as [ErsteZeile] alone.
      std::erase(order, TKeepRule::ErsteZeile);
      order.push_back(TKeepRule::ErsteZeile);
      read.Rules = order;
    }
  }
  const QVariant action = s.value(Key("Aktion"));
  if (action.isValid()) {
    // Only a text is looked up; any other type is reported, showing its text form.
    const auto a = action.typeId() == QMetaType::QString
                       ? CleanupActionOfKey(action.toString().trimmed().toStdString())
                       : std::nullopt;
    if (a) {
      read.Action = *a;
    } else {
      problems.push_back(
          {"Aktion", SettingNotOneOfReason(
                         action.toString().toStdString(),
                         Words({"Papierkorb", "Loeschen", "HarteVerknuepfung", "Reflink"}))});
    }
  }
  // Assigned even when problems were found, so the caller always gets a complete set of choices.
  choices = read;
  return problems;
}

void WriteCleanupSettings(QSettings& s, const TCleanupChoices& choices) {
  // The defaults need no group: a store without it reads as them.
  const TCleanupChoices defaults;
  // No folders, the default action and no active rule: the group is removed instead of written,
  // and reading it back gives the defaults.
  if (choices.ReferenceFolders.empty() && choices.Action == defaults.Action &&
      (choices.Rules.empty() || choices.Rules.front() == TKeepRule::ErsteZeile)) {
    s.remove(QLatin1String(kCleanupGroup));
    return;
  }
  // Texts where every folder is one; else bytes for those that are not.
  QVariantList folders;
  QStringList texts;
  for (const std::string& f : choices.ReferenceFolders) {
    const QByteArray bytes = QByteArray::fromStdString(f);
    const QString text = QFile::decodeName(bytes);
    // A folder is stored as text only when decoding and encoding it again gives back the same
    // bytes; any other name goes as raw bytes.
    const bool isText = QFile::encodeName(text) == bytes;
    folders << (isText ? QVariant(text) : QVariant(bytes));
    if (isText) texts << text;
  }
  // If every folder is text, one folder is stored as a plain text and several as a text list. Any
  // byte folder makes the whole list a mixed variant list. These are the three forms
  // ReadCleanupSettings accepts.
  if (folders.isEmpty())
    s.remove(Key("Referenzordner"));
  else if (texts.size() == folders.size())
    s.setValue(Key("Referenzordner"),
               texts.size() == 1 ? QVariant(texts.front()) : QVariant(texts));
  else
    s.setValue(Key("Referenzordner"), folders);
  QStringList rules;
  for (TKeepRule rule : choices.Rules) {
    // Rules after ErsteZeile are off and are not stored. ErsteZeile is appended once at the end,
    // and a lone rule is stored as plain text.
    if (rule == TKeepRule::ErsteZeile) break;
    rules << QLatin1String(KeepRuleKey(rule));
  }
  rules << QLatin1String(KeepRuleKey(TKeepRule::ErsteZeile));
  s.setValue(Key("Regeln"), rules.size() == 1 ? QVariant(rules.front()) : QVariant(rules));
  s.setValue(Key("Aktion"), QLatin1String(CleanupActionKey(choices.Action)));
}

// The store and groups feed PlanCleanup on every change. shown_, when set, turns raw path bytes
// into display text, and marked_ is passed to PlanCleanup as given.
TCleanupDialog::TCleanupDialog(const TCleanupChoices& choices, const TRowStore& store,
                               const std::vector<uint32_t>& groups,
                               std::function<QString(std::string_view)> shown, QWidget* parent,
                               const std::vector<bool>* marked)
    : QDialog(parent), store_(store), groups_(groups), shown_(std::move(shown)), marked_(marked) {
  setObjectName(QStringLiteral("frmCleanup"));
  setWindowTitle(QStringLiteral("Duplikate aufräumen"));
  auto* layout = new QVBoxLayout(this);

  // Which copy stays.
  auto* rulesBox = new QGroupBox(QStringLiteral("Welche Kopie jeder Gruppe bleibt"), this);
  auto* rulesLayout = new QHBoxLayout(rulesBox);
  lstRules = new QListWidget(rulesBox);
  lstRules->setObjectName(QStringLiteral("lstRules"));
  // Rows are the active rules in stored order, then the remaining rules in kAllKeepRules order,
  // then ErsteZeile. With stored [R2, ErsteZeile] and rules R1, R2, R3, the rows are R2, R1, R3,
  // ErsteZeile.
  std::vector<TKeepRule> order;
  for (TKeepRule rule : choices.Rules) {
    if (rule == TKeepRule::ErsteZeile) break;
    order.push_back(rule);
  }
  for (TKeepRule rule : kAllKeepRules)
    if (rule != TKeepRule::ErsteZeile && std::find(order.begin(), order.end(), rule) == order.end())
      order.push_back(rule);
  order.push_back(TKeepRule::ErsteZeile);
  // The number of active rules: the index of ErsteZeile, or the list's size when it is absent. The
  // first switchedOn rows are checked; in the example that is 1, so R2 is checked and R1 and R3
  // are not.
  const size_t switchedOn =
      std::find(choices.Rules.begin(), choices.Rules.end(), TKeepRule::ErsteZeile) -
      choices.Rules.begin();
  for (size_t i = 0; i < order.size(); ++i) {
    auto* item = new QListWidgetItem(Q(KeepRuleText(order[i])), lstRules);
    item->setData(Qt::UserRole, static_cast<int>(order[i]));
    const bool last = order[i] == TKeepRule::ErsteZeile;
    // The ErsteZeile row cannot be unchecked or selected, so it always stays on; MoveRule also
    // refuses to move it.
    item->setFlags(last ? Qt::ItemIsEnabled
                        : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(last || i < switchedOn ? Qt::Checked : Qt::Unchecked);
  }
  // Every rule in sight at once, without scrolling.
  lstRules->setMinimumHeight(lstRules->sizeHintForRow(0) * lstRules->count() +
                             2 * lstRules->frameWidth() + 4);
  rulesLayout->addWidget(lstRules);
  auto* moveButtons = new QVBoxLayout;
  btnRuleUp = new QPushButton(QStringLiteral("Nach &oben"), rulesBox);
  btnRuleUp->setObjectName(QStringLiteral("btnRuleUp"));
  btnRuleDown = new QPushButton(QStringLiteral("Nach &unten"), rulesBox);
  btnRuleDown->setObjectName(QStringLiteral("btnRuleDown"));
  moveButtons->addWidget(btnRuleUp);
  moveButtons->addWidget(btnRuleDown);
  moveButtons->addStretch();
  rulesLayout->addLayout(moveButtons);
  layout->addWidget(rulesBox);

  // Reference folders.
  auto* refBox = new QGroupBox(QStringLiteral("Referenzordner"), this);
  auto* refLayout = new QVBoxLayout(refBox);
  lstReference = new QListWidget(refBox);
  lstReference->setObjectName(QStringLiteral("lstReference"));
  lstReference->setMaximumHeight(90);
  refLayout->addWidget(lstReference);
  auto* refRow = new QHBoxLayout;
  edtReference = new QLineEdit(refBox);
  edtReference->setObjectName(QStringLiteral("edtReference"));
  btnAddReference = new QPushButton(QStringLiteral("&Hinzufügen"), refBox);
  btnAddReference->setObjectName(QStringLiteral("btnAddReference"));
  btnChooseReference = new QPushButton(QStringLiteral("Ordner &wählen…"), refBox);
  btnChooseReference->setObjectName(QStringLiteral("btnChooseReference"));
  btnRemoveReference = new QPushButton(QStringLiteral("&Entfernen"), refBox);
  btnRemoveReference->setObjectName(QStringLiteral("btnRemoveReference"));
  refRow->addWidget(edtReference, 1);
  refRow->addWidget(btnAddReference);
  refRow->addWidget(btnChooseReference);
  refRow->addWidget(btnRemoveReference);
  refLayout->addLayout(refRow);
  layout->addWidget(refBox);

  // The action.
  auto* actionBox = new QGroupBox(QStringLiteral("Was mit den anderen Kopien geschieht"), this);
  auto* actionLayout = new QVBoxLayout(actionBox);
  for (TCleanupAction action : kAllCleanupActions) {
    auto* rb = new QRadioButton(Q(CleanupActionText(action)), actionBox);
    rb->setObjectName(QStringLiteral("rbAction") + QLatin1String(CleanupActionKey(action)));
    rb->setChecked(action == choices.Action);
    actionLayout->addWidget(rb);
    // rbActions follows kAllCleanupActions index by index, and Choices relies on this to map the
    // checked button back to its action.
    rbActions.push_back(rb);
  }
  layout->addWidget(actionBox);

  // The preview.
  treePreview = new QTreeWidget(this);
  treePreview->setObjectName(QStringLiteral("treePreview"));
  treePreview->setColumnCount(2);
  treePreview->setHeaderLabels({QStringLiteral("Datei"), QStringLiteral("Was geschieht")});
  // The path takes the room the fate leaves it; the fate is read whole.
  treePreview->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  treePreview->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  treePreview->header()->setStretchLastSection(false);
  treePreview->setMinimumHeight(180);
  layout->addWidget(treePreview, 1);
  lblTotal = new QLabel(this);
  lblTotal->setObjectName(QStringLiteral("lblTotal"));
  layout->addWidget(lblTotal);

  auto* buttons = new QDialogButtonBox(this);
  btnRun = buttons->addButton(QStringLiteral("&Ausführen"), QDialogButtonBox::AcceptRole);
  btnRun->setObjectName(QStringLiteral("btnRun"));
  btnCancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnRun->setDefault(true);
  layout->addWidget(buttons);
  resize(760, 760);

  // Goes through AddReferenceFolder, so empty and duplicate folders are dropped just as when
  // typed.
  for (const std::string& folder : choices.ReferenceFolders) AddReferenceFolder(folder);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(btnRuleUp, &QPushButton::clicked, this, [this] { MoveRule(-1); });
  connect(btnRuleDown, &QPushButton::clicked, this, [this] { MoveRule(1); });
  // Checking or unchecking any rule changes the plan, so the preview is rebuilt.
  connect(lstRules, &QListWidget::itemChanged, this, [this] { UpdatePreview(); });
  connect(btnAddReference, &QPushButton::clicked, this, [this] {
    // The typed text is trimmed and turned into file-name bytes; an empty field adds nothing.
    AddReferenceFolder(QFile::encodeName(edtReference->text().trimmed()).toStdString());
    edtReference->clear();
  });
  // Pressing Enter in the field acts as the Add button.
  connect(edtReference, &QLineEdit::returnPressed, btnAddReference, &QPushButton::click);
  connect(btnChooseReference, &QPushButton::clicked, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Referenzordner wählen"), QString(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!folder.isEmpty()) AddReferenceFolder(QFile::encodeName(folder).toStdString());
  });
  connect(btnRemoveReference, &QPushButton::clicked, this, [this] {
    // Deleting a null current item does nothing, so the button has no effect when no folder is
    // selected.
    delete lstReference->currentItem();
    UpdatePreview();
  });
  for (QRadioButton* rb : rbActions)
    connect(rb, &QRadioButton::toggled, this, [this](bool on) {
      // Only the button being turned on triggers a redraw, so switching the action builds the
      // preview once, not twice.
      if (on) UpdatePreview();
    });
  // The first preview, built once every widget and connection is in place.
  UpdatePreview();
}

void TCleanupDialog::AddReferenceFolder(const std::string& folder) {
  // Ignores an empty folder and any folder already listed, compared on the raw bytes kept in
  // UserRole; the visible text comes from shown_ when it is set.
  if (folder.empty()) return;
  const QByteArray bytes = QByteArray::fromStdString(folder);
  for (int i = 0; i < lstReference->count(); ++i)
    if (lstReference->item(i)->data(Qt::UserRole).toByteArray() == bytes) return;
  auto* item =
      new QListWidgetItem(shown_ ? shown_(folder) : QString::fromStdString(folder), lstReference);
  item->setData(Qt::UserRole, bytes);
  UpdatePreview();
}

TCleanupChoices TCleanupDialog::Choices() const {
  TCleanupChoices c;
  // Cleared because the rows alone define the rules: the checked ones, top to bottom. The list
  // always ends with ErsteZeile, since its row is checked and last.
  c.Rules.clear();
  for (int i = 0; i < lstRules->count(); ++i) {
    const QListWidgetItem* item = lstRules->item(i);
    if (item->checkState() == Qt::Checked)
      c.Rules.push_back(static_cast<TKeepRule>(item->data(Qt::UserRole).toInt()));
  }
  for (int i = 0; i < lstReference->count(); ++i)
    c.ReferenceFolders.push_back(
        lstReference->item(i)->data(Qt::UserRole).toByteArray().toStdString());
  for (size_t i = 0; i < rbActions.size(); ++i)
    if (rbActions[i]->isChecked()) c.Action = kAllCleanupActions[i];
  return c;
}

void TCleanupDialog::MoveRule(int by) {
  const int row = lstRules->currentRow();
  const int to = row + by;
  // The first row of the table stays last.
  if (row < 0 || to < 0 || row >= lstRules->count() - 1 || to >= lstRules->count() - 1) return;
  QListWidgetItem* item = lstRules->takeItem(row);
  lstRules->insertItem(to, item);
  // The moved row stays current, so repeated clicks keep moving it.
  lstRules->setCurrentRow(to);
  UpdatePreview();
}

void TCleanupDialog::UpdatePreview() {
  if (!lblTotal) return;  // still being built
  // The whole plan is rebuilt from the widgets on every change and kept in plan_.
  plan_ = PlanCleanup(store_, groups_, Choices(), marked_);
  treePreview->clear();
  int shownGroups = 0;
  for (const TCleanupGroup& group : plan_.Groups) {
    if (shownGroups == kPreviewGroups) break;
    // At most kPreviewGroups groups are listed. A group with fewer than two entries is neither
    // shown nor counted, so the group numbers run without gaps.
    if (group.Entries.size() < 2) continue;
    ++shownGroups;
    auto* top = new QTreeWidgetItem(treePreview);
    top->setText(0, QStringLiteral("Gruppe %1").arg(shownGroups));
    for (const TCleanupEntry& entry : group.Entries) {
      auto* child = new QTreeWidgetItem(top);
      const std::string path = store_.FullPath(entry.Row);
      child->setText(0, shown_ ? shown_(path) : QString::fromStdString(path));
      // The fate text also depends on the planned action.
      child->setText(1, Q(CleanupFateText(entry.Fate, plan_.Choices.Action)));
      // The kept copy is shown in bold in both columns.
      if (entry.Row == group.KeptRow) {
        QFont bold = child->font(0);
        bold.setBold(true);
        child->setFont(0, bold);
        child->setFont(1, bold);
      }
    }
  }
  treePreview->expandAll();
  // The totals come from the plan, not from the rows shown; each reference folder the plan reports
  // as missing adds one line.
  std::string total = CleanupTotalText(plan_.Files, plan_.Bytes);
  for (const std::string& folder : plan_.MissingReferenceFolders)
    total += "\n" + MissingReferenceFolderText(shown_ ? shown_(folder).toStdString() : folder);
  lblTotal->setText(Q(total));
}

}  // namespace trawlix
