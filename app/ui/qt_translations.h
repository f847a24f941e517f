// Qt's own dialogs (message-box buttons, file and folder dialogs) in Chinese.
#pragma once

class QCoreApplication;
class QFileDialog;
class QString;
class QWidget;

namespace kestrane {

// Makes Chinese (China) the default locale and installs Qt's Chinese
// translations on the application; false when they are not installed on this
// machine (the dialogs then keep Qt's own texts).
bool InstallQtChineseTranslations(QCoreApplication& app);

// Qt's file list formats sizes and dates in the system's locale, not the
// default one: the dialog's list shows them in the program's language.
void UseChineseFileList(QFileDialog& dialog);

// Runs a file dialog with that list: the chosen path, or empty.
QString ChosenPath(QFileDialog& dialog);

// The folder chooser of the windows, starting at start.
QString ChooseFolder(QWidget* parent, const QString& start);

}  // namespace kestrane
