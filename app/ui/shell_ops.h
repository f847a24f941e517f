// The desktop's file operations: open with the associated program, show in
// the file manager, files on the clipboard.
#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

namespace kestrane {

bool OpenWithAssociatedProgram(const QString& path);
// Asks the file manager to show the file selected, else opens its folder.
bool ShowInFileManager(const QString& path);
// The clipboard data for files: text/uri-list and the GNOME copy form.
QMimeData* MakeFilesMimeData(const QStringList& paths);
// Puts the existing files among paths on the clipboard; copied receives
// them. False when none exists or the clipboard is unavailable.
bool CopyFilesToClipboard(const QStringList& paths, QStringList& copied);

}  // namespace kestrane
