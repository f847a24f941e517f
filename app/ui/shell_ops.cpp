/*
 * Wraps desktop file actions for paths that may carry bytes of a name that is not UTF-8. Existence
 * checks and deletion go through the platform's native path conversion. Every URL handed to Qt
 * comes from LocalFileUrl, which percent-encodes the raw bytes when the name holds escaped bytes.
 * Opening a file, showing it in the file manager and putting files on the clipboard all build on
 * that URL.
 */
#include "app/ui/shell_ops.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QUrl>
#include <unistd.h>

#include "app/ui/qt_text.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

bool IsExistingFile(const QString& path) {
  FileFacts facts;
  return GetFileFacts(FromQ(path), facts) && facts.IsRegular;
}

// unlink works on the native byte path, so a name Qt cannot spell is still removed; any failure, a
// missing file included, gives false.
bool RemoveFileAt(const QString& path) { return unlink(ToNativePath(FromQ(path)).c_str()) == 0; }

QUrl LocalFileUrl(const QString& path) {
  const std::u16string p = FromQ(path);
  // A name without escaped bytes keeps Qt's own conversion.
  if (!HasEscapedBytes(p)) return QUrl::fromLocalFile(path);
  // The URL carries the name's own bytes, percent-encoded.
  const QByteArray native = QByteArray::fromStdString(ToNativePath(p));
  // Slashes are left unencoded so the path keeps its separators.
  return QUrl::fromEncoded("file://" + native.toPercentEncoding("/"), QUrl::StrictMode);
}

QString ShownPath(const QString& path) { return ToQ(PathForDisplay(FromQ(path))); }

bool OpenWithAssociatedProgram(const QString& path) {
  return QDesktopServices::openUrl(LocalFileUrl(path));
}

bool ShowInFileManager(const QString& path) {
  QString uri = LocalFileUrl(path).toString(QUrl::FullyEncoded);
  // The freedesktop call selects the file; without a session bus or a file
  // manager that answers it, the folder is opened instead.
  QProcess dbus;
  dbus.start(QStringLiteral("dbus-send"),
             {QStringLiteral("--session"), QStringLiteral("--print-reply"),
              QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("--type=method_call"),
              QStringLiteral("/org/freedesktop/FileManager1"),
              QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
              QStringLiteral("array:string:") + uri, QStringLiteral("string:")});
  // Success needs the call to end within three seconds with exit code 0; a timeout, a crash or an
  // error reply falls through to opening the folder.
  if (dbus.waitForFinished(3000) && dbus.exitStatus() == QProcess::NormalExit && dbus.exitCode() == 0)
    return true;
  // A dbus-send still running after the wait is killed and reaped before the QProcess goes out of
  // scope.
  if (dbus.state() != QProcess::NotRunning) {
    dbus.kill();
    dbus.waitForFinished(1000);
  }
  return QDesktopServices::openUrl(LocalFileUrl(ToQ(ExtractFileDir(FromQ(path)))));
}

QMimeData* MakeFilesMimeData(const QStringList& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  QByteArray gnome = "copy";
  for (const auto& p : paths) {
    QUrl url = LocalFileUrl(p);
    urls.push_back(url);
    // Each file's encoded URL goes on its own line after the copy verb.
    gnome += '\n' + url.toEncoded();
  }
  data->setUrls(urls);
  data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
  return data;
}

bool CopyFilesToClipboard(const QStringList& paths, QStringList& copied) {
  copied.clear();
  for (const auto& p : paths)
    if (IsExistingFile(p)) copied.push_back(p);
  if (copied.isEmpty()) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setMimeData(MakeFilesMimeData(copied));
  return true;
}

}  // namespace kestrane
