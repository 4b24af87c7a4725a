#include "app/UserInteraction.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <new>

#include "app/Messages.h"
#include "app/VD_Options.h"
#include "platform/Paths.h"
#include "results/OpenFile.h"
#include "results/RowStore.h"

namespace trawlix {

QString MessageTitle(TMsgKind kind) {
  switch (kind) {
    case TMsgKind::Error:
      return QStringLiteral("Fehler");
    case TMsgKind::Warning:
      return QStringLiteral("Warnung");
    case TMsgKind::Information:
      break;
  }
  return QStringLiteral("Informationen");
}

void TDialogInteraction::ShowMessage(TMsgKind kind, const QString& text) {
  QMessageBox::Icon icon = QMessageBox::Information;
  if (kind == TMsgKind::Error) icon = QMessageBox::Critical;
  if (kind == TMsgKind::Warning) icon = QMessageBox::Warning;
  QMessageBox box(icon, MessageTitle(kind), text, QMessageBox::Ok, parent_);
  box.exec();
}

void TDialogInteraction::ShowErrorBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Trawlix"), text, QMessageBox::Ok, parent_);
  box.exec();
}

bool TDialogInteraction::Question(const QString& text, const QString& accept,
                                  const QString& cancel) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Bestätigung"), text, QMessageBox::NoButton,
                  parent_);
  QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
  QPushButton* no = box.addButton(cancel, QMessageBox::RejectRole);
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

namespace {

// While it lives, Qt's own per-user settings (those of its file dialog:
// folders visited, sizes) go nowhere: QFileDialog reads and writes them in
// a file QtProject.conf beside the program's settings, a file the program
// never asked for. The folder of the per-user settings is set back at the
// end, so the program's own store stays where it was.
class TNoQtDialogSettings {
 public:
  TNoQtDialogSettings() : folder_(UserSettingsFolder()) {
    // A path below a device: no folder can be made there, nothing is read.
    for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(f, QSettings::UserScope, QStringLiteral("/dev/null"));
  }
  ~TNoQtDialogSettings() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_);
  }
  TNoQtDialogSettings(const TNoQtDialogSettings&) = delete;
  TNoQtDialogSettings& operator=(const TNoQtDialogSettings&) = delete;

 private:
  QString folder_;
};

}  // namespace

std::optional<std::string> TDialogInteraction::SaveDialog1(const TSaveDialogRequest& request) {
  // A folder whose name is no text (bytes that are not UTF-8) cannot be
  // named to the dialog: it is shown through the descriptor's path in /proc
  // instead, and a path chosen below it is given back with the folder's
  // own bytes.
  const QByteArray folderBytes = QByteArray::fromStdString(request.initialFolder);
  QString folder = QFile::decodeName(folderBytes);
  QString alias;
  TUniqueFd held;
  if (QFile::encodeName(folder) != folderBytes) {
    held = OpenFolder(request.initialFolder);
    if (held.Valid()) folder = alias = QStringLiteral("/proc/self/fd/%1").arg(held.Get());
  }
  TNoQtDialogSettings noQtSettings;
  QFileDialog dialog(parent_);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QString());
  dialog.setNameFilter(request.filter);
  dialog.setDirectory(folder);
  dialog.selectFile(request.fileName);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
  const QString& chosen = files.first();
  if (!alias.isEmpty() && chosen.startsWith(alias + u'/'))
    return request.initialFolder + QFile::encodeName(chosen.mid(alias.size())).toStdString();
  return QFile::encodeName(chosen).toStdString();
}

int TDialogInteraction::OpenFile(const std::string& path) {
  return OpenWithDefaultApplication(path);
}

QString ExceptionDisplayText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e))
    return QString::fromStdString(GeneralErrorText(kOutOfMemoryText));
  if (const auto* full = dynamic_cast<const ERowStoreLimit*>(&e))
    return QString::fromStdString(GeneralErrorText(RowStoreLimitText(full->Limit())));
  return QString::fromStdString(GeneralErrorText(e.what()));
}

void ShowCurrentException(TUserInteraction& ui) {
  QString text;
  try {
    throw;
  } catch (const std::exception& e) {
    text = ExceptionDisplayText(e);
  } catch (...) {
    text = QString::fromStdString(GeneralErrorText(kUnknownErrorText));
  }
  try {
    ui.ShowErrorBox(text);
  } catch (...) {
    // Showing the error failed as well; there is nothing left to tell.
  }
}

}  // namespace trawlix
