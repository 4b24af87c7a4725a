/*
 * A dialog for the further search criteria: a content phrase with case and whole-word options,
 * size bounds with units, an optional after/before date pair with the kind of date, excluded
 * folder and file patterns, and the hidden-files choice. SetFields loads a TCriteriaFields into
 * the widgets and Fields reads them back, with the combo box indices cast straight to the
 * TSizeUnit and TDateKind enums. OK goes through accept, which checks the typed dates and then
 * CriteriaError, and shows the first error in a red label instead of closing; Reset loads default
 * fields.
 */
#include "app/CriteriaDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <limits>
#include <utility>

#include "app/DateText.h"

namespace trawlix {

namespace {

// Sets the object name and returns the widget, so it can be named where it is created.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// A date in the order and with the separators of the user's dates, the
// year with four digits, as the result table writes them.
QString DateEditFormat() {
  // Builds a QDateEdit display format from the user's date settings. Separators and affixes become
  // quoted literals with inner quotes doubled, and the fields become dd, MM and yyyy. For example,
  // Day, Month, Year with both separators "." and no affixes gives dd'.'MM'.'yyyy.
  const TDateTextSettings& s = UserDateTextFormat().Settings();
  auto literal = [](const std::string& text) {
    // An empty part adds nothing, rather than an empty quoted pair.
    if (text.empty()) return QString();
    QString t = QString::fromStdString(text);
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
  };
  auto field = [](TDateTextSettings::Field f) {
    switch (f) {
      case TDateTextSettings::Day:
        return QStringLiteral("dd");
      case TDateTextSettings::Month:
        return QStringLiteral("MM");
      // Any field that is neither day nor month is the four-digit year.
      default:
        return QStringLiteral("yyyy");
    }
  };
  return literal(s.prefix) + field(s.order[0]) + literal(s.sep1) + field(s.order[1]) +
         literal(s.sep2) + field(s.order[2]) + literal(s.suffix);
}

// The units are in index order. Fields and SetFields cast the index straight to and from
// TSizeUnit, so this order must follow that enum.
QComboBox* UnitBox(QWidget* parent, const char* name) {
  auto* box = Named(new QComboBox(parent), name);
  box->addItems(
      {QStringLiteral("Bytes"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
  return box;
}

QDateEdit* DateBox(QWidget* parent, const char* name, const QString& format) {
  auto* edit = Named(new QDateEdit(parent), name);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(format);
  // Only dates from FirstFileDate to LastFileDate can be picked. The field starts at today and
  // stays disabled until its check box enables it.
  edit->setDateRange(FirstFileDate(), LastFileDate());
  edit->setDate(QDate::currentDate());
  edit->setEnabled(false);
  return edit;
}

}  // namespace

TCriteriaDialog::TCriteriaDialog(const TCriteriaFields& fields, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgCriteria"));
  setWindowTitle(QStringLiteral("Weitere Suchkriterien"));
  auto* layout = new QVBoxLayout(this);

  auto* content = new QGroupBox(QStringLiteral("Inhalt"), this);
  auto* contentForm = new QFormLayout(content);
  edtPhrase = Named(new QLineEdit(content), "edtPhrase");
  // No field cuts what is typed or pasted: too much is told on OK, and the
  // text stays as it was for the user to shorten.
  edtPhrase->setMaxLength(std::numeric_limits<int>::max());
  contentForm->addRow(QStringLiteral("&Enthält Text:"), edtPhrase);
  chkCaseSensitive =
      Named(new QCheckBox(QStringLiteral("&Groß-/Kleinschreibung beachten"), content),
            "chkCaseSensitive");
  chkWholeWord = Named(new QCheckBox(QStringLiteral("nur ganze &Wörter"), content), "chkWholeWord");
  auto* options = new QHBoxLayout;
  options->addWidget(chkCaseSensitive);
  options->addWidget(chkWholeWord);
  options->addStretch();
  contentForm->addRow(QString(), options);
  layout->addWidget(content);

  auto* size = new QGroupBox(QStringLiteral("Größe"), this);
  auto* sizeRow = new QHBoxLayout(size);
  edtSizeMin = Named(new QLineEdit(size), "edtSizeMin");
  cmbSizeMinUnit = UnitBox(size, "cmbSizeMinUnit");
  edtSizeMax = Named(new QLineEdit(size), "edtSizeMax");
  cmbSizeMaxUnit = UnitBox(size, "cmbSizeMaxUnit");
  auto* minLabel = new QLabel(QStringLiteral("&mindestens:"), size);
  minLabel->setBuddy(edtSizeMin);
  auto* maxLabel = new QLabel(QStringLiteral("hö&chstens:"), size);
  maxLabel->setBuddy(edtSizeMax);
  for (QWidget* w : {static_cast<QWidget*>(minLabel), static_cast<QWidget*>(edtSizeMin),
                     static_cast<QWidget*>(cmbSizeMinUnit), static_cast<QWidget*>(maxLabel),
                     static_cast<QWidget*>(edtSizeMax), static_cast<QWidget*>(cmbSizeMaxUnit)})
    sizeRow->addWidget(w);
  edtSizeMin->setMaxLength(std::numeric_limits<int>::max());
  edtSizeMax->setMaxLength(std::numeric_limits<int>::max());
  edtSizeMin->setToolTip(
      QStringLiteral("leer: keine Grenze; 1 KB = 1024 Bytes; Tausender mit Punkt (1.000), "
                     "Nachkommastellen mit Komma (1,5)"));
  edtSizeMax->setToolTip(edtSizeMin->toolTip());
  layout->addWidget(size);

  auto* dates = new QGroupBox(QStringLiteral("Datum"), this);
  auto* dateGrid = new QHBoxLayout(dates);
  // One format for both date fields, built once from the user settings.
  const QString format = DateEditFormat();
  chkAfter = Named(new QCheckBox(QStringLiteral("Geändert &nach"), dates), "chkAfter");
  dtpAfter = DateBox(dates, "dtpAfter", format);
  chkBefore = Named(new QCheckBox(QStringLiteral("&vor"), dates), "chkBefore");
  dtpBefore = DateBox(dates, "dtpBefore", format);
  cmbDateKind = Named(new QComboBox(dates), "cmbDateKind");
  // The index order matters, because Fields and SetFields cast it to and from TDateKind.
  cmbDateKind->addItems({QStringLiteral("letzte Änderung"), QStringLiteral("Erstellung")});
  cmbDateKind->setToolTip(
      QStringLiteral("welcher Zeitpunkt der Datei zählt; wo das Dateisystem keine Erstellung "
                     "kennt, die letzte Änderung"));
  for (QWidget* w : {static_cast<QWidget*>(chkAfter), static_cast<QWidget*>(dtpAfter),
                     static_cast<QWidget*>(chkBefore), static_cast<QWidget*>(dtpBefore),
                     static_cast<QWidget*>(cmbDateKind)})
    dateGrid->addWidget(w);
  // A date field is editable only while its check box is ticked.
  connect(chkAfter, &QCheckBox::toggled, dtpAfter, &QWidget::setEnabled);
  connect(chkBefore, &QCheckBox::toggled, dtpBefore, &QWidget::setEnabled);
  layout->addWidget(dates);

  auto* excluded = new QGroupBox(QStringLiteral("Nicht durchsuchen / nicht listen"), this);
  auto* excludedForm = new QFormLayout(excluded);
  edtExcludedFolders = Named(new QLineEdit(excluded), "edtExcludedFolders");
  edtExcludedFolders->setPlaceholderText(QStringLiteral("z. B. .git; node_modules; Archiv/alt"));
  edtExcludedFiles = Named(new QLineEdit(excluded), "edtExcludedFiles");
  edtExcludedFiles->setPlaceholderText(QStringLiteral("z. B. *.bak; *.tmp"));
  edtExcludedFolders->setMaxLength(std::numeric_limits<int>::max());
  edtExcludedFiles->setMaxLength(std::numeric_limits<int>::max());
  excludedForm->addRow(QStringLiteral("&Ordner:"), edtExcludedFolders);
  excludedForm->addRow(QStringLiteral("&Dateien:"), edtExcludedFiles);
  layout->addWidget(excluded);

  auto* hidden = new QGroupBox(QStringLiteral("Versteckte Dateien und Ordner"), this);
  auto* hiddenRow = new QHBoxLayout(hidden);
  rbWithHidden = Named(new QRadioButton(QStringLiteral("m&it"), hidden), "rbWithHidden");
  rbWithoutHidden = Named(new QRadioButton(QStringLiteral("o&hne"), hidden), "rbWithoutHidden");
  hiddenRow->addWidget(rbWithHidden);
  hiddenRow->addWidget(rbWithoutHidden);
  hiddenRow->addStretch();
  layout->addWidget(hidden);

  // Hidden until accept finds an error, which it then shows in dark red.
  lblError = Named(new QLabel(this), "lblError");
  lblError->setWordWrap(true);
  QPalette pal = lblError->palette();
  pal.setColor(QPalette::WindowText, QColor(0xb0, 0, 0));
  lblError->setPalette(pal);
  lblError->hide();
  layout->addWidget(lblError);

  buttons =
      Named(new QDialogButtonBox(
                QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset, this),
            "buttons");
  buttons->button(QDialogButtonBox::Reset)->setText(QStringLiteral("&Zurücksetzen"));
  // Reset must not take Enter; OK is the default button.
  buttons->button(QDialogButtonBox::Reset)->setAutoDefault(false);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &TCriteriaDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TCriteriaDialog::reject);
  // Loads a default-built TCriteriaFields through SetFields, which also hides any shown error.
  connect(buttons->button(QDialogButtonBox::Reset), &QPushButton::clicked, this,
          [this] { SetFields(TCriteriaFields()); });
  layout->addWidget(buttons);

  // Filled last, once every widget that SetFields touches exists.
  SetFields(fields);
}

TCriteriaFields TCriteriaDialog::Fields() const {
  TCriteriaFields f;
  f.phrase = edtPhrase->text();
  f.caseSensitive = chkCaseSensitive->isChecked();
  f.wholeWord = chkWholeWord->isChecked();
  f.sizeMin = edtSizeMin->text();
  f.sizeMinUnit = static_cast<TSizeUnit>(cmbSizeMinUnit->currentIndex());
  f.sizeMax = edtSizeMax->text();
  f.sizeMaxUnit = static_cast<TSizeUnit>(cmbSizeMaxUnit->currentIndex());
  // A date is taken only while its box is ticked; otherwise it keeps the value a default
  // TCriteriaFields has.
  if (chkAfter->isChecked()) f.after = dtpAfter->date();
  if (chkBefore->isChecked()) f.before = dtpBefore->date();
  f.dateKind = static_cast<TDateKind>(cmbDateKind->currentIndex());
  f.excludedFolders = edtExcludedFolders->text();
  f.excludedFiles = edtExcludedFiles->text();
  // If neither hidden option is checked, hidden files count as included.
  f.withHidden = !rbWithoutHidden->isChecked();
  return f;
}

void TCriteriaDialog::SetFields(const TCriteriaFields& f) {
  edtPhrase->setText(f.phrase);
  chkCaseSensitive->setChecked(f.caseSensitive);
  chkWholeWord->setChecked(f.wholeWord);
  edtSizeMin->setText(f.sizeMin);
  cmbSizeMinUnit->setCurrentIndex(static_cast<int>(f.sizeMinUnit));
  edtSizeMax->setText(f.sizeMax);
  cmbSizeMaxUnit->setCurrentIndex(static_cast<int>(f.sizeMaxUnit));
  // The tick mirrors whether the date is valid, and the toggled signal enables or disables the
  // edit. An invalid date leaves the edit's earlier date in place, unticked.
  chkAfter->setChecked(f.after.isValid());
  if (f.after.isValid()) dtpAfter->setDate(f.after);
  chkBefore->setChecked(f.before.isValid());
  if (f.before.isValid()) dtpBefore->setDate(f.before);
  cmbDateKind->setCurrentIndex(static_cast<int>(f.dateKind));
  edtExcludedFolders->setText(f.excludedFolders);
  edtExcludedFiles->setText(f.excludedFiles);
  (f.withHidden ? rbWithHidden : rbWithoutHidden)->setChecked(true);
  // Loading new fields clears any error shown for the earlier ones.
  lblError->hide();
}

std::optional<QString> TCriteriaDialog::TypedDateError() const {
  // A date field keeps its last good date while its text is no date it
  // takes (a year it cannot hold, a day the month lacks); what is shown is
  // what counts, so such a text is told, never replaced.
  const std::pair<QCheckBox*, QDateEdit*> fields[] = {{chkAfter, dtpAfter}, {chkBefore, dtpBefore}};
  const QString names[] = {QStringLiteral("nach"), QStringLiteral("vor")};
  for (int i = 0; i < 2; ++i) {
    const auto [check, edit] = fields[i];
    // Skips a date that is unticked, or whose text matches its held date in the display format;
    // only a text the edit could not take is checked.
    if (!check->isChecked() || edit->text() == edit->date().toString(edit->displayFormat()))
      continue;
    // The first error wins; a text in which DateTextError finds no fault is passed over.
    if (auto error = DateTextError(edit->text(), names[i])) return error;
  }
  return std::nullopt;
}

void TCriteriaDialog::accept() {
  // Typed dates are checked first, because Fields reads each edit's held date, which may differ
  // from the one on screen; CriteriaError then checks the whole set.
  std::optional<QString> error = TypedDateError();
  if (!error) error = CriteriaError(Fields());
  // On an error the dialog stays open with the message shown.
  if (error) {
    lblError->setText(*error);
    lblError->show();
    return;
  }
  QDialog::accept();
}

void TCriteriaDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs after the base showEvent; the phrase gets focus with its text selected, so typing
  // replaces it.
  edtPhrase->setFocus(Qt::OtherFocusReason);
  edtPhrase->selectAll();
}

}  // namespace trawlix
