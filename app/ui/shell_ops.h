// The desktop's file operations: open with the associated program, show in
// the file manager, files on the clipboard.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QMimeData;

namespace kestrane {

// The grid's paths may hold bytes of a name that is not UTF-8 (as the
// engine's paths do); Qt's own file calls cannot reach such a name, these do.
bool IsExistingFile(const QString& path);
bool RemoveFileAt(const QString& path);
QUrl LocalFileUrl(const QString& path);
// The path as shown in messages: undecodable bytes as U+FFFD.
QString ShownPath(const QString& path);

bool OpenWithAssociatedProgram(const QString& path);
// Asks the file manager to show the file selected, else opens its folder.
bool ShowInFileManager(const QString& path);
// The clipboard data for files: text/uri-list and the GNOME copy form.
QMimeData* MakeFilesMimeData(const QStringList& paths);
// Puts the existing files among paths on the clipboard; copied receives
// them. False when none exists or the clipboard is unavailable.
bool CopyFilesToClipboard(const QStringList& paths, QStringList& copied);

}  // namespace kestrane
