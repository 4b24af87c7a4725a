// Stand-ins for the parts of a desktop the end-to-end tests meet:
//
//   stand_in_desktop file-manager OUT [mute]
//     owns org.freedesktop.FileManager1 on the session bus and appends the
//     URIs of every ShowItems call, one a line, to OUT (rewritten whole
//     under a temporary name, then renamed); with "mute" it takes the calls
//     and never answers them.
//   stand_in_desktop drop-target OUT
//     a small window titled "Ablage" (at the screen's top left corner, where
//     the centred main window leaves room) that takes every drop and writes, for
//     each format dropped, a line "format<TAB>length" followed by the bytes
//     and a newline, to OUT (whole, then renamed).
//   stand_in_desktop drag-source LIST
//     a small window titled "Quelle" that starts a drag of the uri-list in
//     the file LIST when the pointer is pressed and moved on it.
//
// Each prints "ready" when it can be used.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>
#include <cstdio>

namespace {

void WriteWhole(const QString& path, const QByteArray& bytes) {
  QFile tmp(path + QStringLiteral(".tmp"));
  if (!tmp.open(QIODevice::WriteOnly)) return;
  tmp.write(bytes);
  tmp.close();
  QFile::remove(path);
  tmp.rename(path);
}

void Ready() {
  std::printf("ready\n");
  std::fflush(stdout);
}

}  // namespace

class TFileManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  TFileManager(QString out, bool mute) : out_(std::move(out)), mute_(mute) {}

 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId) {
    Q_UNUSED(startupId);
    if (mute_) setDelayedReply(true);
    calls_ += uris.join(QLatin1Char('\n')).toUtf8() + '\n';
    WriteWhole(out_, calls_);
  }

 private:
  QString out_;
  bool mute_;
  QByteArray calls_;
};

class TDropTarget : public QWidget {
 public:
  explicit TDropTarget(QString out) : out_(std::move(out)) {
    setWindowTitle(QStringLiteral("Ablage"));
    setAcceptDrops(true);
    setGeometry(0, 0, 140, 140);
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
  void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
  void dropEvent(QDropEvent* e) override {
    QByteArray record;
    for (const QString& f : e->mimeData()->formats()) {
      const QByteArray bytes = e->mimeData()->data(f);
      record += f.toUtf8() + '\t' + QByteArray::number(bytes.size()) + '\n' + bytes + '\n';
    }
    e->acceptProposedAction();
    WriteWhole(out_, record);
  }

 private:
  QString out_;
};

class TDragSource : public QWidget {
 public:
  explicit TDragSource(QByteArray list) : list_(std::move(list)) {
    setWindowTitle(QStringLiteral("Quelle"));
    setGeometry(0, 0, 140, 140);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override { pressed_ = true; }
  void mouseMoveEvent(QMouseEvent*) override {
    if (!pressed_) return;
    pressed_ = false;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"), list_);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::LinkAction);
  }

 private:
  QByteArray list_;
  bool pressed_ = false;
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
  if (argc < 3) return 2;
  const QString arg = QString::fromLocal8Bit(argv[2]);
  if (mode == "file-manager") {
    TFileManager fm(arg, argc > 3 && QByteArray(argv[3]) == "mute");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fm,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))) {
      std::fprintf(stderr, "cannot own org.freedesktop.FileManager1\n");
      return 1;
    }
    Ready();
    return app.exec();
  }
  if (mode == "drop-target") {
    TDropTarget w(arg);
    w.show();
    Ready();
    return app.exec();
  }
  if (mode == "drag-source") {
    QFile f(arg);
    if (!f.open(QIODevice::ReadOnly)) return 1;
    TDragSource w(f.readAll());
    w.show();
    Ready();
    return app.exec();
  }
  return 2;
}

#include "stand_in_desktop.moc"
